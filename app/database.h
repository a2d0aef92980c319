#pragma once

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

private:
    QSqlDatabase db;
};

// The value to bind for a text column: a null QString would be stored as
// NULL, where the tables hold empty text.
QVariant textValue(const QString &text);
