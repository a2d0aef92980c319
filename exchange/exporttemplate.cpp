#include "exchange/exporttemplate.h"

#include "app/programfolder.h"
#include "exchange/exportstore.h"

bool ExportTemplate::read(const QVariant &id, ExportTemplate *result, QSqlError *error)
{
    return ExportStore().read(id, result, error);
}

QString ExportTemplate::templateFile() const
{
    return programFilePath(templatePath);
}

int ExportTemplate::firstDataRow() const
{
    return qMax(2, fromRow);
}

bool ExportTemplate::storedTemplateFiles(QStringList *files, QSqlError *error)
{
    QStringList paths;
    if (!ExportStore().templatePaths(&paths, error))
        return false;
    files->clear();
    for (const QString &path : qAsConst(paths)) {
        const QString file = programFilePath(path);
        if (!file.isEmpty())
            *files << file;
    }
    return true;
}
