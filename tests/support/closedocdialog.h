#pragma once

#include "closeandanswer.h"

#include <QDialog>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>

// Closes a dialog the way `how` names: "Escape", "ЗАКРЫТЬ" (its
// closeButton), else the title bar.
inline void closeDialogBy(QWidget *w, const QString &how)
{
    if (how == "Escape")
        QTest::keyClick(w, Qt::Key_Escape);
    else if (how == "ЗАКРЫТЬ")
        QTest::mouseClick(w->findChild<QToolButton *>("closeButton"), Qt::LeftButton);
    else
        w->close();
}

// Runs a document dialog with exec(): `change` edits it (or not), then it is
// closed by closeDialogBy(how) and the question that may follow is answered
// with `answer` ("Enter", a button's text, or empty where no question may
// come). A dialog left open is saved. `closed` is whether the close must go
// through; check QTest::currentTestFailed().
inline void closeDocDialog(QDialog &dialog, const std::function<void(QWidget *)> &change, const QString &how,
                           const QString &answer, bool closed)
{
    closeAndAnswer(dialog, change, [&how](QWidget *w) { closeDialogBy(w, how); }, answer, closed,
                   [](QWidget *w) { w->findChild<QPushButton *>("saveButton")->click(); });
}
