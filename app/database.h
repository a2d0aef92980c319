#pragma once

#include "app/fileidentity.h"

#include <QObject>
#include <QSqlDatabase>
#include <QVariant>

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
