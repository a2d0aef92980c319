/*
 * Resolves the stored template path and keeps the first data row at 2 or below it.
 */
#include "core/exchange/exporttemplate.h"

#include "core/base/programfolder.h"

QString ExportTemplate::templateFile() const
{
    return programFilePath(templatePath);
}

int ExportTemplate::firstDataRow() const
{
    return qMax(2, fromRow);
}
