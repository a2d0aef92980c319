#include "gui/widgets/sortingguard.h"

#include <QHeaderView>
#include <QTableWidget>

SortingGuard::SortingGuard(QTableWidget *table)
    : table(table)
{
    if (!table)
        return;
    // Without a sort column (the header shows no sort indicator) filling
    // moves no row, and switching sorting on again would only pass over every
    // row to keep their order: sorting is left as it is.
    const int column = table->horizontalHeader()->sortIndicatorSection();
    wasEnabled = table->isSortingEnabled() && column >= 0 && column < table->columnCount();
    if (wasEnabled)
        table->setSortingEnabled(false);
}

SortingGuard::~SortingGuard()
{
    // Nested guards leave sorting off until the outermost one ends.
    if (table && wasEnabled)
        table->setSortingEnabled(true);
}
