#pragma once

#include "core/exchange/exportfields.h"

#include <QString>
#include <QVariant>

// One row of table export as the export reads it; ExportStore::read builds it.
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

    // The template workbook's file; empty when no path is stored.
    QString templateFile() const;
    // The row of the first document: FROM_ROW, but never the title row or above.
    int firstDataRow() const;
};
