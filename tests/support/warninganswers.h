#pragma once

#include <QString>
#include <QtTest>

// The rows of a data-driven test of a warning question ("Нет" the default):
// the column "answer" holds how the clerk answers it (for
// ModalDriver::answer), the column `goesThrough` whether the action then
// happens, which only "Да" does.
inline void addWarningAnswerRows(const char *goesThrough)
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>(goesThrough);
    QTest::newRow("Да") << QString("Да") << true;
    QTest::newRow("Нет") << QString("Нет") << false;
    QTest::newRow("Escape") << QString("Escape") << false;
    QTest::newRow("Enter") << QString("Enter") << false;
}
