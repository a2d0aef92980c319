#pragma once

#include "core/base/fileidentity.h"

#include <QObject>
#include <QSqlDatabase>
#include <QVariant>
#include <QVariantList>

class QSqlError;
class QSqlQuery;

// Owns the program's default SQL connection to docs.db in the program folder.
class DataBase : public QObject
{
    Q_OBJECT

public:
    explicit DataBase(QObject *parent = nullptr);

    // Opens docs.db; never creates it. Returns false (with a debug line) when
    // the file is missing or is not a readable SQLite database.
    bool open();
    void close();

    // True while the connection is open on a docs.db that is no longer the
    // file of that name: another copy of the program put a new one in its
    // place, and writes would go to the replaced file or fail.
    bool isReplaced() const;

private:
    QSqlDatabase db;
    // The file's identity when it was opened.
    FileIdentity identity;
};

// The value to bind for a text column: a null QString would be stored as
// NULL, where the tables hold empty text.
QVariant textValue(const QString &text);

// Prepares sql on query, binds values in order and runs it forward-only; the
// one way every store runs its statements. False, with the driver's error in
// error, when either step fails; a failed prepare keeps its own error, which
// exec would replace with a binding one.
bool runStatement(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error);
// After the rows of an executed query were read: false, with the error of the
// step, when reading ended early, so that a result cut short is never taken
// for the whole.
bool rowsReadToEnd(const QSqlQuery &query, QSqlError *error);
