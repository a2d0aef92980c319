// Importing 10,000 rows × 31 columns of a workbook into the register, through
// the import below the export dialog, against openpyxl (read-only mode)
// reading every cell of the same file.
//
//   bench_import [rows]      (default 10000)
//
// openpyxl makes the workbook: text, numbers and dates as the columns hold
// them. The import's time runs from opening the workbook to freeing it and
// the rows read. Prints the best of three runs of each and their ratio.

#include "bench/benchdatabase.h"
#include "core/documents/formfields.h"
#include "core/exchange/docsimport.h"
#include "core/exchange/exportfields.h"
#include "core/xlsx/xlsxdocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char makeScript[] = R"PY(
import sys, datetime, openpyxl
path, rows = sys.argv[1], int(sys.argv[2])
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Данные")
ws.append(["Заголовок %d" % c for c in range(31)])
for r in range(rows):
    row = ["Фамилия-%d" % r, "Имя", "Отчество", "05.03.2001", "ТМ-%d" % (r % 40), "12.06.2024",
           "Оригинал" if r % 3 else "Дубликат", "1158", 100000 + r, r % 100]
    row += ["Значение %d-%d" % (r, c) for c in range(10, 30)]
    row.append(datetime.date(2024, 6, 12))
    ws.append(row)
wb.save(path)
)PY";

const char readScript[] = R"PY(
import sys, time, openpyxl
start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    for value in row:
        cells += 1
print("%.3f %d" % (time.perf_counter() - start, cells))
)PY";

// python3 started by posix_spawn, which shares this process's memory until
// the exec instead of copying it: after a fork every page of the heap the
// import reuses would be copy-on-write, and the next import would pay a
// page fault for each page it writes, an import after an import never does.
bool python(const char *script, const QStringList &arguments, QByteArray *output)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    QList<QByteArray> words{"/usr/bin/python3", "-c", script};
    for (const QString &argument : arguments)
        words << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    QByteArray text;
    char buffer[4096];
    while (spawned == 0) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, int(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (spawned == 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "python3 failed (its errors above)\n");
        return false;
    }
    *output = text;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("import.xlsx"));
    QByteArray output;
    if (!python(makeScript, {book, QString::number(rows)}, &output))
        return 1;

    QSqlDatabase db = openBenchDatabase(dir.filePath(QStringLiteral("docs.db")));
    if (!db.isOpen())
        return 1;

    // Nine fixed tags and 22 fields: 20 strings, a counter and a date.
    const QStringList fixedTags = {"#LNAME", "#FNAME", "#MNAME", "#BIRTH_DATE", "#DOC_GROUP",
                                   "#ISSUE_DATE", "#DUPLICATE", "#BLANK_SER", "#BLANK_NO"};
    FormFields fields;
    ExportFields items;
    for (int c = 0; c < 31; ++c) {
        ExportItem item;
        item.col = XlsxDocument::columnName(c + 1);
        if (c < fixedTags.size()) {
            item.tag = fixedTags.at(c);
        } else {
            FieldDef field;
            field.setTag(QStringLiteral("#F%1").arg(c));
            field.setName(QStringLiteral("Поле %1").arg(c));
            field.setType(c == 9 ? 2 : c == 30 ? 3 : 0);
            if (c == 30)
                field.setFormat(QStringLiteral("dd.MM.yyyy"));
            fields.append(field);
            item.tag = field.tag();
        }
        items.append(item);
    }

    // Three runs of the import and of openpyxl, taking turns so that both
    // meet the same load of the machine; the best of each. Each import
    // starts from an empty register. Its timer runs until the workbook and
    // the rows read are freed, as the dialog frees them when the import ends.
    double ours = -1, opened = 0, reference = -1;
    QByteArray cells;
    for (int run = 0; run < 3; ++run) {
        if (!runBenchStatement(db, QStringLiteral("DELETE FROM docs")))
            return 1;
        QElapsedTimer clock;
        clock.start();
        double openedNow = 0;
        {
            const XlsxDocument workbook(book);
            openedNow = clock.elapsed() / 1000.0;
            if (!workbook.isLoaded()) {
                std::fprintf(stderr, "import failed: %s\n", qPrintable(workbook.errorString()));
                return 1;
            }
            DocsImport import(items, fields, 1, QStringLiteral("dd.MM.yyyy"));
            const bool ok = import.run(workbook, 2, rows + 1);
            const int imported = import.importedCount();
            if (!ok || imported != rows) {
                std::fprintf(stderr, "import failed: %s (%d of %d rows)\n", qPrintable(import.errorString()),
                             imported, rows);
                return 1;
            }
        }
        const double seconds = clock.elapsed() / 1000.0;
        if (ours < 0 || seconds < ours) {
            ours = seconds;
            opened = openedNow;
        }

        if (!python(readScript, {book}, &output))
            return 1;
        const double theirs = output.split(' ').value(0).toDouble();
        if (reference < 0 || theirs < reference)
            reference = theirs;
        cells = output.split(' ').value(1).trimmed();
    }
    std::printf("import of %d rows x 31 columns: %.3f s (workbook opened in %.3f s)\n", rows, ours, opened);
    std::printf("openpyxl read-only, every cell:  %.3f s (%s cells)\n", reference, cells.constData());
    std::printf("ratio openpyxl / import: %.1f\n", reference / ours);
    return 0;
}
