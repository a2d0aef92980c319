#pragma once

#include <QSqlDatabase>

class QSqlError;

// A transaction that holds the database's write lock from its start
// ("BEGIN IMMEDIATE"): a read-compare-write inside it sees what it writes
// over, and a lock held by another copy of the program is waited for once,
// at begin(), not again by each statement. Rolled back unless committed.
//
//   WriteTransaction write;
//   if (!write.begin(&error)) ...;          // one lock wait
//   ... read, compare, write ...
//   if (!write.commit(&error)) ...;
class WriteTransaction
{
public:
    explicit WriteTransaction(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false))
        : db(db)
    {
    }
    ~WriteTransaction() { rollback(); }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // Takes the write lock; false with the driver's error when it stays taken.
    bool begin(QSqlError *error = nullptr);
    // False with the driver's error, the transaction rolled back.
    bool commit(QSqlError *error = nullptr);
    // Ends the transaction without its changes; nothing when none is open.
    void rollback();

private:
    QSqlDatabase db;
    bool open = false;
};
