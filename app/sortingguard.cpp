#include "app/sortingguard.h"

#include <QTableWidget>

SortingGuard::SortingGuard(QTableWidget *table)
    : table(table)
{
    if (table) {
        wasEnabled = table->isSortingEnabled();
        table->setSortingEnabled(false);
    }
}

SortingGuard::~SortingGuard()
{
    // Nested guards leave sorting off until the outermost one ends.
    if (table && wasEnabled)
        table->setSortingEnabled(true);
}
