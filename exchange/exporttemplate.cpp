/*
 * Derives the template's workbook file path, and a first data row of at least 2.
 */
#include "exchange/exporttemplate.h"

#include "app/programfolder.h"

QString ExportTemplate::templateFile() const
{
    return programFilePath(templatePath);
}

int ExportTemplate::firstDataRow() const
{
    return qMax(2, fromRow);
}
