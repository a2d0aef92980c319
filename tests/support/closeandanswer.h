#pragma once

#include "modaldriver.h"

#include <QDialog>
#include <QtTest>

#include <functional>

// Runs a dialog with exec(): `edit` changes it (or not), `close` closes it
// (Escape, a cancel button), and the question that may follow is answered
// with `answer` ("Enter", a button's text, or empty where no question may
// come). A dialog left open is closed by `keep`, else accepted. `closed` is
// whether the close must go through; check QTest::currentTestFailed().
inline void closeAndAnswer(QDialog &dialog, const std::function<void(QWidget *)> &edit,
                           const std::function<void(QWidget *)> &close, const QString &answer, bool closed,
                           const std::function<void(QWidget *)> &keep = {})
{
    ModalDriver driver;
    bool openAfter = true;
    driver.act([&](QWidget *w) {
        edit(w);
        close(w);
        openAfter = w->isVisible();
        if (openAfter && keep)
            keep(w);
        else if (openAfter)
            static_cast<QDialog *>(w)->accept();
    });
    if (!answer.isEmpty())
        driver.answer(answer);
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
