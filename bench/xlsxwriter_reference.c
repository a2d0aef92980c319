/* The reference of bench_export: libxlsxwriter writes the text cells of a
 * file (rows separated by line feeds, cells by tabs) into a new workbook and
 * prints the milliseconds of writing and saving. A process of its own:
 * libxlsxwriter's minizip and QuaZip's copy of it export the same symbols.
 *
 *   xlsxwriter_reference CELLS OUT.xlsx
 */
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    if (!in)
        return 1;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    char *text = malloc((size_t)size + 1);
    if (!text || fread(text, 1, (size_t)size, in) != (size_t)size)
        return 1;
    text[size] = '\0';
    fclose(in);

    const double start = nowMs();
    lxw_workbook *workbook = workbook_new(argv[2]);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, NULL);
    lxw_row_t row = 0;
    lxw_col_t col = 0;
    char *cell = text;
    for (char *p = text;; ++p) {
        if (*p == '\t' || *p == '\n' || *p == '\0') {
            const char end = *p;
            *p = '\0';
            if (*cell)
                worksheet_write_string(sheet, row, col, cell, NULL);
            cell = p + 1;
            if (end == '\t') {
                ++col;
            } else {
                ++row;
                col = 0;
            }
            if (end == '\0')
                break;
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return 1;
    printf("%.0f\n", nowMs() - start);
    free(text);
    return 0;
}
