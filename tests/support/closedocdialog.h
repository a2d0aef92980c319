#pragma once

#include "modaldriver.h"

#include <QDialog>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>

// Runs a document dialog with exec(): `change` edits it (or not), then it is
// closed the way `how` names ("Escape", "ЗАКРЫТЬ", else the title bar) and
// the question that may follow is answered with `answer` ("Enter", a button's
// text, or empty where no question may come). A dialog left open is saved.
// `closed` is whether the close must go through; check QTest::currentTestFailed().
inline void closeDocDialog(QDialog &dialog, const std::function<void(QWidget *)> &change, const QString &how,
                           const QString &answer, bool closed)
{
    ModalDriver driver;
    bool openAfter = true;
    driver.act([&](QWidget *w) {
        change(w);
        if (how == "Escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else if (how == "ЗАКРЫТЬ")
            QTest::mouseClick(w->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
        else
            w->close();
        openAfter = w->isVisible();
        if (openAfter)
            w->findChild<QPushButton *>("saveButton")->click();
    });
    if (answer == "Enter")
        driver.pressKey(Qt::Key_Return);
    else if (!answer.isEmpty())
        driver.pressButton(answer);
    QCOMPARE(dialog.exec(), int(closed ? QDialog::Rejected : QDialog::Accepted));
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(openAfter, !closed);
    QCOMPARE(driver.seen().size(), answer.isEmpty() ? 1 : 2);
    if (!answer.isEmpty()) {
        QCOMPARE(driver.last().title, QString("Velorix СПО"));
        QCOMPARE(driver.last().text, QString("Закрыть без сохранения изменений?"));
        QCOMPARE(driver.last().defaultButton, QString("Нет"));
    }
}
