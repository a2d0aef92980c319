// Runs alone in its process: the first failure to read the blank list is
// shown once in a program run, for all blank lists together.
#include "gui/blanks/blankdlg.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

class TestBlankListError : public QObject
{
    Q_OBJECT

private slots:
    void shownOncePerRun();
};

void TestBlankListError::shownOncePerRun()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(QSqlQuery().exec("ALTER TABLE blanks RENAME TO blanks_lost"));
    ModalDriver driver;

    driver.pressButton("OK");
    {
        BlankDlg dialog;
        QVERIFY(driver.waitDone());
        QCOMPARE(dialog.findChild<QTableWidget *>("blanksWidget")->rowCount(), 0);
        // The same list again: silent.
        QCOMPARE(dialog.loadBlanks(), false);
    }
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Не удалось загрузить список бланков"));

    // Another list: silent too, and it still works once the table is back.
    {
        BlankDlg dialog;
        QTest::qWait(100);
        QCOMPARE(driver.seen().size(), 1);
        QVERIFY(QSqlQuery().exec("ALTER TABLE blanks_lost RENAME TO blanks"));
        QVERIFY(QSqlQuery().exec("INSERT INTO blanks (NAME) VALUES ('Диплом')"));
        QCOMPARE(dialog.loadBlanks(), true);
        QCOMPARE(dialog.findChild<QTableWidget *>("blanksWidget")->rowCount(), 1);
    }
    QTest::qWait(100);
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.errors().isEmpty());
}

QTEST_MAIN(TestBlankListError)
#include "tst_blanklisterror.moc"
