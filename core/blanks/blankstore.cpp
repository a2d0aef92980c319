#include "core/blanks/blankstore.h"

#include "core/base/database.h"
#include "core/blanks/blankrecord.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The rows of an executed "SELECT ID, NAME".
bool readEntries(QSqlQuery &query, QList<BlankEntry> *blanks, QSqlError *error)
{
    blanks->clear();
    while (query.next())
        *blanks << BlankEntry{query.value(1).toString(), query.value(0)};
    return rowsReadToEnd(query, error);
}

} // namespace

BlankStore::BlankStore(const QSqlDatabase &db)
    : TableStore(db)
{
}

const TableSchema &BlankStore::schema()
{
    static const TableSchema blanks = {
        "blanks",
        {"ID", "NAME", "FORM_ID", "PAPER_FORMAT", "PAPER_ORIENTATION", "PAGES", "FONT", "FONT_SIZE", "BACKGROUND_IMG",
         "SIZE_WIDTH", "SIZE_HEIGHT", "OFFSET_X", "OFFSET_Y", "CONTENT"}};
    return blanks;
}

bool BlankStore::list(QList<BlankEntry> *blanks, QSqlError *error)
{
    QSqlQuery query(db);
    return run(query, QStringLiteral("SELECT ID, NAME FROM blanks;"), {}, error)
        && readEntries(query, blanks, error);
}

bool BlankStore::listForForm(const QVariant &formId, QList<BlankEntry> *blanks, QSqlError *error)
{
    QSqlQuery query(db);
    return run(query, QStringLiteral("SELECT ID, NAME FROM blanks WHERE FORM_ID = ?"), {formId}, error)
        && readEntries(query, blanks, error);
}

bool BlankStore::read(const QVariant &id, BlankRecord *blank, bool *found, QSqlError *error)
{
    QSqlRecord row;
    if (!readRow(QStringLiteral("SELECT * FROM blanks WHERE ID = ?"), {id}, &row, found, error))
        return false;
    if (*found)
        *blank = BlankRecord::fromRecord(row);
    return true;
}

bool BlankStore::readSummary(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error)
{
    return readRow(QStringLiteral("SELECT FONT, FONT_SIZE, PAPER_FORMAT, PAPER_ORIENTATION, PAGES, BACKGROUND_IMG, "
                                  "FORM_ID, SIZE_WIDTH, SIZE_HEIGHT FROM blanks WHERE ID = ?"),
                   {id}, row, found, error);
}

bool BlankStore::contains(const QVariant &id, bool *found, QSqlError *error)
{
    QVariant count;
    if (!readValue(QStringLiteral("SELECT COUNT(*) FROM blanks WHERE ID = ?"), {id}, &count, nullptr, error))
        return false;
    *found = count.toInt() != 0;
    return true;
}

const QStringList &BlankStore::editableColumns()
{
    static const QStringList columns = schema().columns.mid(1, schema().columns.size() - 2);
    return columns;
}

bool BlankStore::write(BlankRecord *blank, QSqlError *error)
{
    const QStringList &columns = editableColumns();
    const bool insert = blank->id.isNull();
    QString sql;
    if (insert) {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        sql = QStringLiteral("INSERT INTO blanks (%1) VALUES (%2)").arg(columns.join(", "), marks.join(", "));
    } else {
        sql = QStringLiteral("UPDATE blanks SET %1 = ? WHERE ID = ?").arg(columns.join(" = ?, "));
    }

    // FORM_ID is a forms ID; no form chosen (an empty or unreadable value
    // included) is stored as NULL, never as text.
    QVariant form(QVariant::Int);
    bool isId = false;
    const int formNumber = blank->formId.isNull() ? 0 : blank->formId.toInt(&isId);
    if (isId)
        form = formNumber;

    QVariantList values;
    values << textValue(blank->name) << form;
    for (int v : {blank->paperFormat, blank->paperOrientation, blank->pages})
        values << v;
    values << textValue(blank->font) << blank->fontSize << textValue(blank->backgroundImg);
    for (int v : {blank->sizeWidth, blank->sizeHeight, blank->offsetX, blank->offsetY})
        values << v;
    if (!insert)
        values << blank->id;

    if (insert)
        return insertRow(sql, values, &blank->id, error);
    bool found = false;
    if (!change(sql, values, &found, error))
        return false;
    if (!found) {
        // the row was deleted meanwhile: nothing was saved
        if (error)
            *error = QSqlError(QString(), QStringLiteral("no blank with this ID"), QSqlError::StatementError);
        return false;
    }
    return true;
}

bool BlankStore::writeContent(const QVariant &id, const QByteArray &content, bool *found, QSqlError *error)
{
    return change(QStringLiteral("UPDATE blanks SET CONTENT = ? WHERE ID = ?"), {content, id}, found, error);
}

bool BlankStore::remove(const QVariant &id, bool *found, QSqlError *error)
{
    return change(QStringLiteral("DELETE FROM blanks WHERE ID = ?"), {id}, found, error);
}
