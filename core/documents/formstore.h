#pragma once

#include "core/documents/formfields.h"
#include "core/base/tablestore.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlError;

// Table forms: the document types, each with the definitions of its fields
// (FIELDS, read and written as FormFields). Every statement on the table
// stands here; a call that fails returns false with the driver's error, and
// the caller shows it.
//
//   FormFields fields; bool found = false; QSqlError error;
//   if (!FormStore().fields(id, &fields, &found, nullptr, &error)) showDatabaseError(...);
class FormStore : public TableStore
{
public:
    // One document type as the type lists show it.
    struct Type
    {
        QVariant id;
        QString name;     // FORM_NAME
        QString fullName; // FORM_FULLNAME; only typesWithFullNames() reads it
    };

    explicit FormStore(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false))
        : TableStore(db)
    {
    }

    // Table forms and its columns, in the schema's order.
    static const TableSchema &schema();

    // Every type's ID and name, in table order.
    bool types(QVector<Type> *types, QSqlError *error = nullptr);
    // The same with the full names.
    bool typesWithFullNames(QVector<Type> *types, QSqlError *error = nullptr);
    // The name of the type with this ID; *found false (name untouched) when
    // no row has it.
    bool name(const QVariant &id, QString *name, bool *found, QSqlError *error = nullptr);
    // Whether a row has this ID.
    bool exists(const QVariant &id, bool *exists, QSqlError *error = nullptr);

    // The field definitions of the type with this ID as FormFields::fromStored()
    // reads them, *isObject as it sets it. No row with the ID: *found false,
    // the fields empty and *isObject false. found and isObject may be null.
    bool fields(const QVariant &id, FormFields *fields, bool *found, bool *isObject, QSqlError *error = nullptr);
    // Stores FIELDS as given (FormFields::toStored() bytes or text). *found
    // (may be null) is false when no row has the ID and nothing was stored.
    bool setFields(const QVariant &id, const QVariant &stored, bool *found, QSqlError *error = nullptr);

    // Adds a type without fields (FormFields::newTypeText()); *id is the new row's.
    bool insert(const QString &name, const QString &fullName, QVariant *id, QSqlError *error = nullptr);
    // Sets the name and the full name of the type with this ID.
    bool rename(const QVariant &id, const QString &name, const QString &fullName, QSqlError *error = nullptr);
    bool remove(const QVariant &id, QSqlError *error = nullptr);

private:
    bool readTypes(const QString &sql, bool withFullNames, QVector<Type> *types, QSqlError *error);
};
