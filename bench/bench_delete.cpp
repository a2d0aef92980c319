// Deleting 1,000 selected documents of a 100,000-document register through
// the main window's delete command, "Да" answered at once.
//
//   bench_delete [documents] [selected]      (defaults 100000 and 1000)
//
// Prints the time from "Да" to the refilled register, once for a block of
// adjacent lines and once for lines scattered over the whole register, and
// the time of a refill alone for comparison.

#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/base/programfolder.h"
#include "bench/benchdatabase.h"
#include "bench/benchprogram.h"
#include "core/documents/doccontent.h"
#include "core/documents/formfields.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <cstdio>

namespace {

// Builds one form with five fields, then inserts `documents` rows in a single transaction. It
// returns false as soon as the form insert, the transaction start, any row insert or the commit
// fails.
bool createDatabase(const QString &path, int documents)
{
    return createBenchDatabase(path, [documents](QSqlDatabase db) {
        FormFields fields;
        const QStringList names = {"#SPEC", "#QUAL", "#SCORE", "#END", "#NOTE"};
        const QList<int> types = {0, 0, 2, 3, 5};
        for (int i = 0; i < names.size(); ++i) {
            FieldDef field;
            field.setTag(names.at(i));
            field.setName(names.at(i).mid(1));
            field.setType(types.at(i));
            if (types.at(i) == 3)
                field.setFormat(QStringLiteral("dd.MM.yyyy"));
            fields.append(field);
        }
        QSqlQuery form(db);
        form.prepare(QStringLiteral("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?)"));
        form.addBindValue(QStringLiteral("Диплом"));
        form.addBindValue(QStringLiteral("Диплом о среднем профессиональном образовании"));
        form.addBindValue(fields.toStored());
        bool ok = form.exec();
        // The skeleton is built once from the form's fields, and the same text is bound as CONTENT
        // for every document.
        const QString content = DocContent::skeleton(fields).toText();

        // Because of the `ok &&`, no transaction is begun when the form insert failed.
        ok = ok && db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
            "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
            "VALUES ('1158', ?, 'Пётр', ?, 'Сергеевич', '2004-05-06', 1, ?, ?, '2024-07-01', 0, 0, '', ?)"));
        // The loop stops at the first failed insert, and the commit is then skipped.
        for (int i = 0; ok && i < documents; ++i) {
            insert.addBindValue(QString::number(100000 + i));
            // The last-name number is i times 7919, taken modulo the document count and padded to
            // six digits. For example, with 100000 documents, i = 1 gives "Иванов-007919" and i =
            // 13 gives "Иванов-002947".
            insert.addBindValue(QStringLiteral("Иванов-%1").arg((i * 7919) % documents, 6, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("ТМ-%1").arg(i % 40));
            // Issue dates cycle over 3650 days from 2015-01-01. For example, i = 3651 gives
            // 2015-01-02.
            insert.addBindValue(QDate(2015, 1, 1).addDays(i % 3650).toString(QStringLiteral("yyyy-MM-dd")));
            insert.addBindValue(content);
            ok = insert.exec();
        }
        return ok && db.commit();
    });
}

// Answers the next question box with "Да" and notes when.
void answerYes(QElapsedTimer *clock, qint64 *answeredAt)
{
    // The delete command's question box blocks inside trigger(). A 1 ms timer keeps firing inside
    // that box's event loop, so the answer comes while trigger() is still running. Ticks that find
    // no modal message box do nothing.
    auto *timer = new QTimer;
    // The timer is also the connection's context object, so deleteLater() after the answer ends
    // both the timer and the connection.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, answeredAt]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("Да")) {
                timer->stop();
                timer->deleteLater();
                *answeredAt = clock->elapsed();
                button->click();
                return;
            }
        }
    });
    timer->start(1);
}

// Selects the given register rows and triggers the toolbar action by its text. It returns seconds
// from "Да" until trigger() returns.
double deleteSelected(MainWindow &window, const QList<int> &rows)
{
    QTableWidget *table = window.findChild<QTableWidget *>(QStringLiteral("docsWidget"));
    table->clearSelection();
    // The selection was cleared just before, so each call adds one whole row to the selection.
    for (int row : rows)
        table->setCurrentCell(row, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QAction *remove = nullptr;
    for (QAction *action : window.findChild<QToolBar *>(QStringLiteral("toolBar"))->actions())
        if (action->text() == QStringLiteral("УДАЛИТЬ ДОКУМЕНТ"))
            remove = action;

    QElapsedTimer clock;
    qint64 answeredAt = 0;
    clock.start();
    answerYes(&clock, &answeredAt);
    remove->trigger();
    // Subtracting answeredAt leaves out the wait for the box to appear. For example, a return at
    // 1850 ms after an answer at 12 ms gives 1.838 s.
    return double(clock.elapsed() - answeredAt) / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt() yields 0 for an argument that is not a number.
    const int documents = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int selected = args.size() > 2 ? args.at(2).toInt() : 1000;

    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    if (!openBenchProgram(dir, [&](const QString &path) { return createDatabase(path, documents); }))
        return 1;
    std::printf("database of %d documents made in %.2f s\n", documents, clock.elapsed() / 1000.0);

    clock.restart();
    // Constructing and showing the window fills the register, so this span is the first fill.
    MainWindow window;
    window.show();
    std::printf("register filled in %.2f s\n", clock.elapsed() / 1000.0);
    QTableWidget *table = window.findChild<QTableWidget *>(QStringLiteral("docsWidget"));

    QList<int> block;
    // The block sits mid-register. For example, 100000 documents and 1000 selected give rows 50000
    // to 50999.
    for (int i = 0; i < selected; ++i)
        block << documents / 2 + i;
    const double blockSeconds = deleteSelected(window, block);
    std::printf("%d adjacent lines deleted, register refilled: %.3f s (%d lines left)\n", selected, blockSeconds,
                table->rowCount());

    QList<int> scattered;
    // The step is taken from the lines left after the first deletion. For example, 99000 lines and
    // 1000 selected give a step of 99, so rows 0, 99, …, 98901.
    const int step = table->rowCount() / selected;
    for (int i = 0; i < selected; ++i)
        scattered << i * step;
    const double scatteredSeconds = deleteSelected(window, scattered);
    std::printf("%d scattered lines deleted, register refilled: %.3f s (%d lines left)\n", selected,
                scatteredSeconds, table->rowCount());

    clock.restart();
    // An empty filter with no bound values refills the whole register, which gives the comparison
    // figure.
    window.loadDocs(QString(), QVariantList());
    std::printf("register refill alone: %.3f s\n", clock.elapsed() / 1000.0);

    // Closes the global connection and clears the program folder before the temporary directory is
    // removed.
    dataBase.close();
    setProgramDir(QString());
    return 0;
}
