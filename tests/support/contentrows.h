#pragma once

#include <QString>
#include <QTableWidget>

// The row of a document's content table that holds the field of that tag
// (its first column's Qt::UserRole); -1 when none does.
inline int rowOfTag(QTableWidget *table, const QString &tag)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->data(Qt::UserRole).toString() == tag)
            return row;
    }
    return -1;
}
