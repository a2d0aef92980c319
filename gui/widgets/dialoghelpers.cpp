/*
 * Helpers shared by the windows: a millimetre-to-pixel conversion, the common style sheet and
 * title-bar flags, the pop-up calendar look, and the question and error boxes. Every question box
 * is built by one local setup routine, so they share title, buttons and roles, and the answer is
 * read back from the clicked button once exec() returns.
 */
#include "gui/widgets/dialoghelpers.h"

#include "core/base/globals.h"
#include "core/base/logging.h"
#include "core/base/sqlerrortext.h"

#include <QCalendarWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QTextCharFormat>
#include <QToolButton>

#include <limits>

int mmToPx(int millimetres)
{
    // Lengths beyond int (a stored size of 2e9 mm) are cut to int's range.
    const double pixels = millimetres * 3.7795;
    // The product is a double, so int cannot overflow before the bound: 10 mm gives 37.795, cast
    // to 37, while 2e9 mm gives about 7.56e9, cut to the int maximum.
    return static_cast<int>(qBound(double(std::numeric_limits<int>::min()), pixels,
                                   double(std::numeric_limits<int>::max())));
}

void applyDialogStyle(QWidget *window, Qt::WindowFlags addedHints)
{
    applyBaseStyleSheet(window);
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowContextHelpButtonHint) | addedHints);
}

void applyBaseStyleSheet(QWidget *window)
{
    // The base rules are prepended after a line break, so the form's own rules come later and win
    // over them.
    window->setStyleSheet(baseStyleSheet + QStringLiteral("\r\n") + window->styleSheet());
}

void styleCalendarWidget(QCalendarWidget *calendar)
{
    QTextCharFormat header;
    header.setForeground(QBrush(Qt::white));
    header.setBackground(QBrush(Qt::lightGray));
    calendar->setHeaderTextFormat(header);
    calendar->setFixedSize(400, 300);
    calendar->setStyleSheet(QStringLiteral(
        "border: none; background: #B8C7FF; font-family: Roboto; font-style: normal; "
        "font-weight: normal; font-size: 12px;"));
    // The month arrows are looked up by their object names; a name that is not found is skipped.
    for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        if (auto *button = calendar->findChild<QToolButton *>(QLatin1String(name)))
            button->setIconSize(QSize(32, 32));
    }
}

namespace {

// The program's question box with its Да and Нет buttons.
void setUpQuestion(QMessageBox &box, const QString &text, QMessageBox::Icon icon, QPushButton **yes,
                   QPushButton **no)
{
    box.setWindowTitle(QStringLiteral("Velorix СПО"));
    box.setText(text);
    box.setIcon(icon);
    *yes = box.addButton(QStringLiteral("Да"), QMessageBox::AcceptRole);
    *no = box.addButton(QStringLiteral("Нет"), QMessageBox::RejectRole);
}

bool ask(const QString &text, QWidget *parent, bool warning)
{
    QMessageBox box(parent);
    QPushButton *yes = nullptr, *no = nullptr;
    setUpQuestion(box, text, warning ? QMessageBox::Warning : QMessageBox::NoIcon, &yes, &no);
    // Only the warning form picks a default button, so Enter answers Нет; any ending other than a
    // click on Да returns false.
    if (warning)
        box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

bool askYesNo(const QString &text, QWidget *parent)
{
    return ask(text, parent, false);
}

bool askWarningYesNo(const QString &text, QWidget *parent)
{
    return ask(text, parent, true);
}

bool askDiscardChanges(QWidget *parent)
{
    return askWarningYesNo(QStringLiteral("Закрыть без сохранения изменений?"), parent);
}

Answer askYesNoCancel(const QString &text, QWidget *parent)
{
    QMessageBox box(parent);
    QPushButton *yes = nullptr, *no = nullptr;
    setUpQuestion(box, text, QMessageBox::Question, &yes, &no);
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    // Both Нет and Отмена have the reject role, so the Escape button is named explicitly; a null
    // or any other clicked button falls through to Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    return box.clickedButton() == no ? Answer::No : Answer::Cancel;
}

void showError(QWidget *parent, const QString &what, const QString &why)
{
    qCWarning(velorixLog).noquote() << what << why;
    // what and why are joined with no separator, so what carries its own, such as a trailing colon
    // and space.
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), what + why);
}

void showDatabaseError(QWidget *parent, const QString &what, const QSqlError &error)
{
    showError(parent, what, sqlErrorText(error));
}

void showDatabaseError(QWidget *parent, const QString &what, const QString &driverError)
{
    showError(parent, what, sqlErrorText(QString(), driverError));
}
