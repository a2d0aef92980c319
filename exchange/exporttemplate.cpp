#include "exchange/exporttemplate.h"

#include "app/programfolder.h"

#include <QSqlError>
#include <QSqlQuery>

bool ExportTemplate::read(const QVariant &id, ExportTemplate *result, QSqlError *error)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "SELECT FIELDS, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT, NAME FROM export WHERE ID = :Id"));
    query.bindValue(QStringLiteral(":Id"), id);
    if (!query.exec()) {
        if (error)
            *error = query.lastError();
        return false;
    }
    *result = ExportTemplate();
    result->id = id;
    if (query.next()) {
        result->fields = ExportFields::fromStored(query.value(0));
        result->templatePath = query.value(1).toString();
        result->fromRow = query.value(2).toInt();
        result->toRow = query.value(3).toInt();
        result->dateFormat = query.value(4).toString();
        result->name = query.value(5).toString();
    }
    return true;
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
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT TEMPLATE FROM export"))) {
        if (error)
            *error = query.lastError();
        return false;
    }
    files->clear();
    while (query.next()) {
        const QString file = programFilePath(query.value(0).toString());
        if (!file.isEmpty())
            *files << file;
    }
    return true;
}
