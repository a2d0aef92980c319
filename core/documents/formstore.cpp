/*
 * Holds every SQL statement on table forms and runs it through TableStore's helpers. Each method
 * binds its values positionally, in the order of the statement's ? marks. It returns false when
 * the driver fails, with the error in *error, and otherwise reports a missing row through a found
 * flag. Where a method takes one, FIELDS is read into FormFields, and a new row gets
 * FormFields::newTypeText() as its FIELDS.
 */
#include "core/documents/formstore.h"

#include "core/base/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// No ORDER BY, so rows come in whatever order the database returns them.
const QString kSelectTypes = QStringLiteral("SELECT ID, FORM_NAME FROM forms");
const QString kSelectWithFullNames = QStringLiteral("SELECT ID, FORM_NAME, FORM_FULLNAME FROM forms");
const QString kSelectName = QStringLiteral("SELECT FORM_NAME FROM forms WHERE ID = ?");
const QString kCountId = QStringLiteral("SELECT COUNT(*) FROM forms WHERE ID = ?");
const QString kSelectFields = QStringLiteral("SELECT FIELDS FROM forms WHERE ID = ?");
// FIELDS is bound first and the ID second, in the order of the ? marks.
const QString kUpdateFields = QStringLiteral("UPDATE forms SET FIELDS = ? WHERE ID = ?");
const QString kInsert = QStringLiteral("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?)");
// Bound as name, full name, then ID.
const QString kRename = QStringLiteral("UPDATE forms SET FORM_NAME = ? , FORM_FULLNAME = ? WHERE ID = ?");
const QString kDelete = QStringLiteral("DELETE FROM forms WHERE ID = ?");

} // namespace

const TableSchema &FormStore::schema()
{
    // A function-local static, built on the first call and shared after it.
    static const TableSchema forms = {"forms", {"ID", "FORM_NAME", "FORM_FULLNAME", "FIELDS"}};
    return forms;
}

bool FormStore::readTypes(const QString &sql, bool withFullNames, QVector<Type> *types, QSqlError *error)
{
    QSqlQuery query(db);
    // A failed query returns here before the clear, so *types keeps its old contents.
    if (!run(query, sql, {}, error))
        return false;
    types->clear();
    while (query.next())
        types->append({query.value(0), query.value(1).toString(),
                       withFullNames ? query.value(2).toString() : QString()});
    // The result comes from rowsReadToEnd() after the loop; rows appended before a failure stay in
    // *types.
    return rowsReadToEnd(query, error);
}

bool FormStore::types(QVector<Type> *types, QSqlError *error)
{
    return readTypes(kSelectTypes, false, types, error);
}

bool FormStore::typesWithFullNames(QVector<Type> *types, QSqlError *error)
{
    return readTypes(kSelectWithFullNames, true, types, error);
}

bool FormStore::name(const QVariant &id, QString *name, bool *found, QSqlError *error)
{
    QVariant value;
    bool hasRow = false;
    // hasRow tells "no row with this ID" apart from a failed read.
    if (!readValue(kSelectName, {id}, &value, &hasRow, error))
        return false;
    // *name is written only when a row was found.
    if (hasRow)
        *name = value.toString();
    setFlag(found, hasRow);
    return true;
}

bool FormStore::exists(const QVariant &id, bool *exists, QSqlError *error)
{
    QVariant count;
    // COUNT(*) yields exactly one row, so no found flag is needed; exists is true for a count of 1
    // or more.
    if (!readValue(kCountId, {id}, &count, nullptr, error))
        return false;
    *exists = count.toInt() > 0;
    return true;
}

bool FormStore::fields(const QVariant &id, FormFields *fields, bool *found, bool *isObject, QSqlError *error)
{
    return readRecord(kSelectFields, id, fields, found, isObject, error);
}

bool FormStore::setFields(const QVariant &id, const QVariant &stored, bool *found, QSqlError *error)
{
    // found may be null; in that case a missing ID is not reported.
    return change(kUpdateFields, {stored, id}, found, error);
}

bool FormStore::insert(const QString &name, const QString &fullName, QVariant *id, QSqlError *error)
{
    // The new row's FIELDS is bound as text, not as bytes.
    return insertRow(kInsert, {name, fullName, FormFields::newTypeText()}, id, error);
}

bool FormStore::rename(const QVariant &id, const QString &name, const QString &fullName, QSqlError *error)
{
    // No found flag is passed, so renaming or deleting a missing ID still returns true when the
    // statement runs.
    return change(kRename, {name, fullName, id}, nullptr, error);
}

bool FormStore::remove(const QVariant &id, QSqlError *error)
{
    return change(kDelete, {id}, nullptr, error);
}
