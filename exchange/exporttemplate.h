#pragma once

#include "exchange/exportfields.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlError;

// One row of table export as the export reads it.
class ExportTemplate
{
public:
    QVariant id;
    QString name;
    ExportFields fields;
    QString templatePath; // as stored: absolute, or relative to the program folder
    int fromRow = 0;
    int toRow = 0;
    QString dateFormat;

    // The row of id; a missing row gives empty values. False, with the
    // driver's error in error, when the statement fails.
    static bool read(const QVariant &id, ExportTemplate *result, QSqlError *error);

    // The template workbook's file; empty when no path is stored.
    QString templateFile() const;
    // The row of the first document: FROM_ROW, but never the title row or above.
    int firstDataRow() const;

    // The workbook files of every stored template (an export must never be
    // saved over one). False, with the driver's error, when the statement fails.
    static bool storedTemplateFiles(QStringList *files, QSqlError *error);
};
