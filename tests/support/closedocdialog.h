#pragma once

#include "closeandanswer.h"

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
    const auto close = [&how](QWidget *w) {
        if (how == "Escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else if (how == "ЗАКРЫТЬ")
            QTest::mouseClick(w->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
        else
            w->close();
    };
    closeAndAnswer(dialog, change, close, answer, closed,
                   [](QWidget *w) { w->findChild<QPushButton *>("saveButton")->click(); });
}
