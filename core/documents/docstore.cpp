/*
 * Reads and writes table docs, which holds both documents (TEMPLATE 0) and templates (TEMPLATE
 * above 0), so most statements carry a TEMPLATE condition that keeps one kind from touching the
 * other. Most methods pass a statement text and positional values to the TableStore helpers and
 * report failure through the two failed() overloads, which fill *error only when it is given. Both
 * insert paths share one statement built from schema(): insert() binds it through QSqlQuery,
 * insertRows() through SQLite's own calls inside a transaction, so schema(), fixedColumnValues()
 * and bindRow() must keep the same column order. setContent() keeps its prepared update in a query
 * the caller holds between calls.
 */
#include "core/documents/docstore.h"

#include "core/base/database.h"
#include "core/base/logging.h"
#include "core/base/sqlitehandle.h"
#include "core/base/writetransaction.h"

#include <QDebug>
#include <QSqlQuery>

#include <sqlite3.h>

#include <memory>

namespace {

// Ends with ';', which filterStatement() and selectRegister() remove before appending conditions
// or wrapping it.
const char allDocuments[] = "SELECT * FROM docs WHERE docs.TEMPLATE = 0;";

// Every column but ID, in the schema's order.
const QByteArray &insertStatement()
{
    // Built once, on the first call: the columns after ID are BLANK_SER to CONTENT, 14 of them, so
    // the text lists 14 names and 14 '?' marks, as in "INSERT INTO docs (BLANK_SER, BLANK_NO, ...,
    // CONTENT) VALUES (?, ?, ..., ?);".
    static const QByteArray statement = [] {
        const QStringList columns = DocStore::schema().columns.mid(int(DocsColumn::Id) + 1);
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        // The column names of schema() are ASCII, so Latin-1 keeps them byte for byte.
        return (QStringLiteral("INSERT INTO docs (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                + marks.join(QStringLiteral(", ")) + QStringLiteral(");"))
            .toLatin1();
    }();
    return statement;
}

// Named placeholders; setContent() compares this text with the query's last statement to decide
// whether it must prepare again.
const char setContentStatement[] = "UPDATE docs SET CONTENT = :CONTENT WHERE ID = :ID";

// Copies cause into *error only when the caller passed one, and returns false so callers can write
// return failed(...).
bool failed(const QSqlError &cause, QSqlError *error)
{
    if (error)
        *error = cause;
    return false;
}

bool failed(const QSqlQuery &query, QSqlError *error)
{
    return failed(query.lastError(), error);
}

// BLANK_SER to DUPLICATE, in column order.
QVariantList fixedColumnValues(const DocStore::Values &values)
{
    // Eleven values in the schema's order BLANK_SER through DUPLICATE; insert() and update()
    // append the rest, so reordering these without the statements would store each value in the
    // wrong column.
    return {textValue(values.blankSeries), textValue(values.blankNumber), textValue(values.firstName),
            textValue(values.lastName),    textValue(values.middleName),  textValue(values.birthDate),
            values.docType,                textValue(values.group),       textValue(values.issueDate),
            textValue(values.editDate),    values.duplicate};
}

// The failure of an insert or update of a row, logged after the text.
bool writeFailed(const QSqlQuery &query, const char *failure)
{
    // The caller's text, the driver's message and the statement, as three debug lines; the false
    // result lets a caller return this call directly.
    qCDebug(velorixLog) << failure;
    qCDebug(velorixLog) << query.lastError().text();
    qCDebug(velorixLog) << query.lastQuery();
    return false;
}

QSqlError sqliteError(sqlite3 *handle)
{
    // Wraps SQLite's message for the handle's last failure as a statement error, so insertRows()
    // reports it like the QSqlQuery paths.
    return QSqlError(QString::fromUtf8(sqlite3_errmsg(handle)), QString(), QSqlError::StatementError);
}

// SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so they must stay valid
// until the row is stepped; a zero size binds the literal "" rather than data, since a null
// pointer would be stored as NULL.
void bindText(sqlite3_stmt *statement, int parameter, const DocStore::Utf8 &text)
{
    // Empty text, not NULL, for a column without a value.
    sqlite3_bind_text(statement, parameter, text.size ? text.data : "", int(text.size), SQLITE_STATIC);
}

// Binds the row in the insert's column order.
void bindRow(sqlite3_stmt *statement, const DocStore::Utf8Row &row)
{
    // SQLite numbers parameters from 1, so the pre-increment binds the first value at 1 and the
    // last, CONTENT, at 14, matching insertStatement().
    int parameter = 0;
    for (const DocStore::Utf8 *text : {&row.blankSeries, &row.blankNumber, &row.firstName, &row.lastName,
                                       &row.middleName, &row.birthDate})
        bindText(statement, ++parameter, *text);
    // DOC_TYPE sits between BIRTH_DATE and DOC_GROUP, so this integer is bound between the two
    // text loops.
    sqlite3_bind_int(statement, ++parameter, row.docType);
    for (const DocStore::Utf8 *text : {&row.group, &row.issueDate, &row.editDate})
        bindText(statement, ++parameter, *text);
    sqlite3_bind_int(statement, ++parameter, row.duplicate);
    // TEMPLATE, taken from row.kind, then TEMPLATE_NAME and CONTENT complete the insert's 14
    // columns.
    sqlite3_bind_int(statement, ++parameter, row.kind);
    bindText(statement, ++parameter, row.templateName);
    bindText(statement, ++parameter, row.content);
}

} // namespace

DocStore::DocStore(const QSqlDatabase &db)
    : TableStore(db)
{
}

const TableSchema &DocStore::schema()
{
    // The names must stay in DocsColumn's order, since column() and insertStatement() index this
    // list by the enum's value.
    static const TableSchema docs = {
        "docs",
        {"ID", "BLANK_SER", "BLANK_NO", "FNAME", "LNAME", "MNAME", "BIRTH_DATE", "DOC_TYPE", "DOC_GROUP",
         "ISSUE_DATE", "EDIT_DATE", "DUPLICATE", "TEMPLATE", "TEMPLATE_NAME", "CONTENT"}};
    return docs;
}

QString DocStore::filterStatement(const Filter &filter, QVariantList *values)
{
    QString statement = QString::fromLatin1(allDocuments);
    statement.chop(1); // the conditions go before the ';'
    const QString percent = QStringLiteral("%");
    // values must point at a list whenever any condition applies. Example: name "Ив" with byDate
    // set gives "... WHERE docs.TEMPLATE = 0 AND docs.LNAME LIKE ? AND docs.ISSUE_DATE >= ? AND
    // docs.ISSUE_DATE <= ?;" with "%Ив%", fromDate and toDate appended in that order.
    if (!filter.name.isEmpty()) {
        statement += QStringLiteral(" AND docs.LNAME LIKE ?");
        *values << percent + filter.name + percent;
    }
    if (!filter.group.isEmpty()) {
        statement += QStringLiteral(" AND docs.DOC_GROUP LIKE ?");
        *values << percent + filter.group + percent;
    }
    if (filter.docType.isValid()) {
        statement += QStringLiteral(" AND docs.DOC_TYPE = ?");
        *values << filter.docType.toInt();
    }
    if (filter.byDate) {
        // The bounds are compared as text; "yyyy-MM-dd" texts sort in the order of their days, and
        // both bounds are inclusive.
        statement += QStringLiteral(" AND docs.ISSUE_DATE >= ? AND docs.ISSUE_DATE <= ?");
        *values << filter.fromDate << filter.toDate;
    }
    return statement + QLatin1Char(';');
}

bool DocStore::selectDocuments(QSqlQuery *query, const QString &statement, const QVariantList &values,
                               QSqlError *error) const
{
    // An empty statement selects every document, so an unfiltered register passes no text.
    return select(query, statement.isEmpty() ? QString::fromLatin1(allDocuments) : statement, values, error);
}

bool DocStore::selectRegister(QSqlQuery *query, const QString &statement, const QVariantList &values,
                              QSqlError *error) const
{
    // Both statements select whole docs rows; the register reads only the
    // columns it shows. Leaving out CONTENT (kilobytes per document) halves
    // the time of a large refill.
    QString rows = (statement.isEmpty() ? QString::fromLatin1(allDocuments) : statement).trimmed();
    // The ';' must go because the statement becomes a subquery inside parentheses; trimming first
    // keeps trailing spaces from hiding it.
    if (rows.endsWith(QLatin1Char(';')))
        rows.chop(1);
    // The inner statement's placeholders and values stay as they were; the outer column list fixes
    // the RegisterColumn indices.
    return select(query,
               QStringLiteral("SELECT ID, LNAME, FNAME, MNAME, DOC_GROUP, DOC_TYPE, ISSUE_DATE FROM (") + rows
                   + QStringLiteral(");"),
               values, error);
}

bool DocStore::document(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error) const
{
    // No TEMPLATE condition, so a template's ID finds its row as well.
    return readRow(QStringLiteral("SELECT * FROM docs WHERE ID = ?"), {id}, row, found, error);
}

// *type is cleared first, so it holds no value from before the call unless the read supplies one.
bool DocStore::docType(const QVariant &id, QVariant *type, bool *found, QSqlError *error) const
{
    *type = QVariant();
    return readValue(QStringLiteral("SELECT DOC_TYPE FROM docs WHERE ID = ?"), {id}, type, found, error);
}

bool DocStore::dialogRow(const QVariant &id, QSqlRecord *row, QSqlError *error) const
{
    return readRow(QStringLiteral("SELECT BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, ISSUE_DATE, "
                   "EDIT_DATE, DUPLICATE, CONTENT FROM docs WHERE ID = ?;"),
                   {id}, row, nullptr, error);
}

bool DocStore::detailsRow(const QVariant &id, QSqlRecord *row, QSqlError *error) const
{
    return readRow(QStringLiteral("SELECT BLANK_SER, BLANK_NO, BIRTH_DATE, EDIT_DATE, CONTENT FROM docs WHERE ID = ?;"),
                   {id}, row, nullptr, error);
}

bool DocStore::registerLines(const QVariantList &ids,
                             const std::function<void(const QVariant &, const QSqlRecord &)> &found,
                             QSqlError *error) const
{
    QSqlQuery query(db);
    // Prepared once and run once per ID with a fresh binding; a failed prepare shows up at the
    // first ID as the query's error.
    const bool prepared = query.prepare(QStringLiteral(
        "SELECT LNAME, FNAME, MNAME, DOC_GROUP, ISSUE_DATE FROM docs WHERE ID = ? AND TEMPLATE = 0;"));
    for (const QVariant &id : ids) {
        query.addBindValue(id);
        if (!prepared || !query.exec())
            return failed(query, error);
        // The ID of a template or of no row gives no result row and is skipped without a call to
        // found.
        if (query.next())
            found(id, query.record());
    }
    return true;
}

bool DocStore::insert(const Values &values, DocsRowKind kind, const QString &templateName, int *newId,
                      QSqlError *error) const
{
    QSqlQuery query;
    // Eleven fixed values plus TEMPLATE, TEMPLATE_NAME and CONTENT make the 14 values of
    // insertStatement().
    const QVariantList row = fixedColumnValues(values) << static_cast<int>(kind) << textValue(templateName)
                                                       << values.content;
    // On success the new row's ID is read from lastInsertId().
    if (!select(&query, QString::fromLatin1(insertStatement()), row, error))
        return writeFailed(query, "error insert into docs ");
    *newId = query.lastInsertId().toInt();
    return true;
}

bool DocStore::update(int id, const Values &values, bool *changed, QSqlError *error) const
{
    QSqlQuery query;
    // Twelve SET values, then the ID for the WHERE clause, in the order of the placeholders below.
    const QVariantList row = fixedColumnValues(values) << values.content << id;
    // TEMPLATE = 0 means a template's ID matches no row, so *changed comes out false rather than
    // the template being overwritten.
    if (!select(&query,
                QStringLiteral("UPDATE docs SET BLANK_SER = ?, BLANK_NO = ?, FNAME = ?, LNAME = ?, MNAME = ?, BIRTH_DATE = ?, "
                  "DOC_TYPE = ?, DOC_GROUP = ?, ISSUE_DATE = ?, EDIT_DATE = ?, DUPLICATE = ?, CONTENT = ? "
                  "WHERE ID = ? AND TEMPLATE = 0;"),
                row, error))
        return writeFailed(query, "error update into docs ");
    *changed = query.numRowsAffected() > 0;
    return true;
}

bool DocStore::removeDocuments(const QVariantList &ids, QSqlError *error) const
{
    // The write lock once for the whole selection: one wait for another
    // copy's lock, and all of the documents deleted or none.
    WriteTransaction write(db);
    QSqlError cause;
    // A failed begin returns before any deletion.
    if (!write.begin(&cause))
        return failed(cause, error);
    QSqlQuery query(db);
    // Only documents: a stale ID never removes a template.
    if (!query.prepare(QStringLiteral("DELETE FROM docs WHERE ID = ? AND TEMPLATE = 0")))
        return failed(query, error);
    // Each ID reuses the prepared delete; an ID with no matching document deletes nothing and is
    // no failure.
    for (const QVariant &id : ids) {
        query.addBindValue(id);
        if (!query.exec()) {
            qCDebug(velorixLog) << "error delete from docs";
            qCDebug(velorixLog) << query.lastError().text();
            // Returns at the first failed deletion without committing.
            return failed(query, error);
        }
    }
    // Ends the prepared delete before the commit, so no statement of the connection is still
    // active when the commit runs.
    query.finish();
    if (!write.commit(&cause)) {
        qCDebug(velorixLog) << "error delete from docs";
        qCDebug(velorixLog) << cause.text();
        return failed(cause, error);
    }
    return true;
}

bool DocStore::templates(QVector<TemplateName> *list, QSqlError *error) const
{
    QSqlQuery query;
    if (!select(&query, QStringLiteral("SELECT ID, TEMPLATE_NAME FROM docs WHERE TEMPLATE > 0;"), {}, error))
        return false;
    // Cleared only once the select has succeeded, so a failed select leaves the list as it was.
    list->clear();
    while (query.next())
        list->append({query.value(0), query.value(1).toString()});
    return rowsReadToEnd(query, error);
}

bool DocStore::templateRow(const QVariant &id, QSqlRecord *row, bool *found, QSqlError *error) const
{
    return readRow(QStringLiteral("SELECT DOC_TYPE, DOC_GROUP, ISSUE_DATE, DUPLICATE, CONTENT FROM docs WHERE ID = ?;"),
                   {id}, row, found, error);
}

bool DocStore::removeTemplate(const QVariant &id, QSqlError *error) const
{
    // Only a template: a stale ID never removes a document of the register.
    return change(QStringLiteral("DELETE FROM docs WHERE ID = ? AND TEMPLATE > 0"), {id}, nullptr, error);
}

bool DocStore::forEachBlank(const std::function<void(const QString &, const QString &)> &blank,
                            QSqlError *error) const
{
    QSqlQuery query;
    // TEMPLATE = 0, so the blanks of templates are never handed to blank.
    if (!select(&query, QStringLiteral("SELECT BLANK_SER, BLANK_NO FROM docs WHERE TEMPLATE = 0"), {}, error))
        return false;
    while (query.next())
        blank(query.value(0).toString(), query.value(1).toString());
    return rowsReadToEnd(query, error);
}

bool DocStore::insertRows(const std::function<bool(Utf8Row *)> &next, int *inserted, QSqlError *error) const
{
    *inserted = 0;
    // transaction() and commit() are non-const while this method is const, hence a local
    // QSqlDatabase naming the same connection.
    QSqlDatabase connection = db;
    if (!connection.transaction())
        return failed(connection.lastError(), error);
    // The statements run inside the connection's transaction.
    sqlite3 *handle = sqliteHandle(connection);
    sqlite3_stmt *statement = nullptr;
    // A missing handle and a failed prepare both roll back the transaction begun above before
    // returning.
    if (!handle || sqlite3_prepare_v2(handle, insertStatement().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        const QSqlError cause = handle ? sqliteError(handle)
                                       : QSqlError(QStringLiteral("Нет соединения с базой данных"), QString(),
                                                   QSqlError::ConnectionError);
        connection.rollback();
        return failed(cause, error);
    }
    // Finalizes the statement on each return from here on, whether after a rollback or a commit.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalizer(statement, sqlite3_finalize);
    int stored = 0;
    Utf8Row row;
    while (next(&row)) {
        bindRow(statement, row);
        const int result = sqlite3_step(statement);
        // Reset and cleared whatever the result, so the statement is ready for the next row and
        // keeps no pointer into the caller's buffers once next() refills row.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (result != SQLITE_DONE) {
            const QSqlError cause = sqliteError(handle);
            connection.rollback();
            return failed(cause, error);
        }
        ++stored;
        // Cleared before the next call, so a row that next() fills only in part gets empty texts
        // and default numbers, not the previous row's pointers.
        row = Utf8Row();
    }
    if (!connection.commit()) {
        const QSqlError cause = connection.lastError();
        // A failed commit is rolled back too; *inserted, set to 0 on entry, stays 0 on every
        // failure path.
        connection.rollback();
        return failed(cause, error);
    }
    *inserted = stored;
    return true;
}

bool DocStore::selectContentsOfType(QSqlQuery *query, const QVariant &formId, QSqlError *error) const
{
    // No TEMPLATE condition: the templates of the type are selected along with the documents.
    return select(query, QStringLiteral("SELECT ID, CONTENT FROM docs WHERE DOC_TYPE = ?"), {formId}, error);
}

bool DocStore::setContent(QSqlQuery *update, const QVariant &id, const QVariant &content, QSqlError *error) const
{
    // A fresh query, or one last used for another statement, does not match setContentStatement
    // and is replaced by a new query prepared on db; later calls only rebind.
    if (update->lastQuery() != QLatin1String(setContentStatement)) {
        *update = QSqlQuery(db);
        if (!update->prepare(QString::fromLatin1(setContentStatement)))
            return failed(*update, error);
    }
    update->bindValue(QStringLiteral(":CONTENT"), content);
    update->bindValue(QStringLiteral(":ID"), id);
    // failed() returns false, so the result is exec()'s outcome, with *error filled when it fails.
    return update->exec() || failed(*update, error);
}
