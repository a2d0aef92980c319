#pragma once

#include <QPointer>

class QTableWidget;

// Switches a table's sorting off for its lifetime, so that rows can be filled
// and changed in place, and restores it on every way out of the scope.
// Restoring a switched-on sorting re-sorts by the column the user chose last.
// A table sorted by no column (sort indicator -1) is left alone: its rows keep
// the order they are given.
class SortingGuard
{
public:
    explicit SortingGuard(QTableWidget *table);
    ~SortingGuard();

    SortingGuard(const SortingGuard &) = delete;
    SortingGuard &operator=(const SortingGuard &) = delete;

private:
    QPointer<QTableWidget> table;
    bool wasEnabled = false;
};
