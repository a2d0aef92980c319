#pragma once

#include "core/base/tablestore.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class BlankRecord;
class QSqlError;
class QSqlRecord;

// One blank offered for a document.
struct BlankEntry
{
    QString name;
    QVariant id;
};

// Every statement on table blanks. Each method returns false, with the
// driver's error in error, when its statement fails; "no such row" is told
// apart through found and is never reported as a failure or as a success.
class BlankStore : public TableStore
{
public:
    explicit BlankStore(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false));

    // Table blanks and its columns, in the schema's order.
    static const TableSchema &schema();

    // Every blank, in the order the database returns them.
    bool list(QList<BlankEntry> *blanks, QSqlError *error = nullptr);
    // The blanks of one form, in the order the database returns them.
    bool listForForm(const QVariant &formId, QList<BlankEntry> *blanks, QSqlError *error = nullptr);

    // The whole row of id.
    bool read(const QVariant &id, BlankRecord *blank, bool *found, QSqlError *error = nullptr);
    // The columns of id the blank list's info pane shows, as stored; an
    // empty record when there is no such row.
    bool readSummary(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error = nullptr);
    // Whether the row of id exists.
    bool contains(const QVariant &id, bool *found, QSqlError *error = nullptr);

    // The columns the blank dialogs write, in the order they write them:
    // the table's between ID and CONTENT, the layout editor's alone.
    static const QStringList &editableColumns();
    // Inserts the row of a blank whose id is null (its id is then the new
    // row's) or updates the row of its id, editableColumns() as bound values: text columns as text (a null string as empty text),
    // FORM_ID as an integer or NULL. An update of a row that is gone fails.
    bool write(BlankRecord *blank, QSqlError *error = nullptr);
    // Writes the layout editor's CONTENT of id; found is false when no row was changed.
    bool writeContent(const QVariant &id, const QByteArray &content, bool *found, QSqlError *error = nullptr);
    // Deletes the row of id; found is false when there was none.
    bool remove(const QVariant &id, bool *found, QSqlError *error = nullptr);
};
