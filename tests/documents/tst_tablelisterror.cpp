// Runs alone in its process: the value-list error of the table value dialog is
// shown at most once per program run, for all its instances together.
#include "gui/documents/tablememodialog.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

namespace {

QJsonObject listColumn(const QString &name, const QString &listId)
{
    return {{"name", name}, {"typeID", "1"}, {"listID", listId}};
}

} // namespace

class TestTableListError : public QObject
{
    Q_OBJECT

private slots:
    void shownOncePerRun();
};

void TestTableListError::shownOncePerRun()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ModalDriver driver;

    // Two columns whose lists were deleted: one message.
    driver.pressButton("OK");
    {
        TableMemoDialog dialog;
        QVERIFY(dialog.setTable({listColumn("Оценка", "41"), listColumn("Форма", "42")},
                                QJsonArray{QJsonValue(QJsonArray{"Отлично", "Очная"})}));
        QVERIFY(driver.waitDone());
        auto *combo = qobject_cast<QComboBox *>(dialog.findChild<QTableWidget *>()->cellWidget(0, 1));
        QVERIFY(combo && combo->isEditable());
        QCOMPARE(combo->count(), 0);
        QCOMPARE(combo->currentText(), QString("Очная"));
    }
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка получения списка"));
    QCOMPARE(driver.last().text, QString("Список не найден, возможно он удалён"));

    // Another dialog, now with a failing query: silent.
    QVERIFY(QSqlQuery().exec("DROP TABLE lists;"));
    {
        TableMemoDialog dialog;
        QVERIFY(dialog.setTable({listColumn("Оценка", "1")}, {}));
        QCOMPARE(dialog.tableValue(), QJsonArray());
    }
    QTest::qWait(100);
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.errors().isEmpty());
}

QTEST_MAIN(TestTableListError)
#include "tst_tablelisterror.moc"
