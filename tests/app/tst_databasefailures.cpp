#include "core/base/globals.h"
#include "core/base/lockwait.h"
#include "gui/app/mainwindow.h"
#include "core/base/sqlerrortext.h"
#include "child.h"
#include "databaselock.h"
#include "docfixture.h"
#include "modaldriver.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

QList<int> registerIds(MainWindow &w)
{
    QList<int> ids;
    const auto *table = w.findChild<QTableWidget *>("docsWidget");
    for (int row = 0; row < table->rowCount(); ++row)
        ids << table->item(row, 0)->data(Qt::UserRole).toInt();
    return ids;
}

// The override cursor at the moment the program starts to wait for a lock,
// seen from inside the wait (the only code that runs then).
int cursorWhileWaiting = -1;
QtMessageHandler previousHandler = nullptr;
QStringList logged; // every message of the test

void watchWaits(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logged << message;
    if (message.startsWith(QLatin1String("Waiting for a lock")))
        cursorWhileWaiting = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : -2;
    previousHandler(type, context, message);
}

// A statement's error on a connection of its own to path.
QSqlError failureOf(const QString &path, const QString &sql, const QString &options = QString())
{
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "probe");
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        if (db.open()) {
            QSqlQuery query(db);
            for (const QString &statement : sql.split(';', Qt::SkipEmptyParts)) {
                if (!query.exec(statement)) {
                    error = query.lastError();
                    break;
                }
            }
        } else {
            error = db.lastError();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("probe");
    return error;
}

} // namespace

// What the clerk is told when docs.db fails, and what the window keeps.
class TestDatabaseFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reasonsInRussian_data();
    void reasonsInRussian();
    void lockedRegisterReadKeepsRegister_data();
    void lockedRegisterReadKeepsRegister();
    void lockedDocumentReadLoggedOnce();

private:
    std::unique_ptr<TestProgramFolder> folder;
};

void TestDatabaseFailures::init()
{
    folder = std::make_unique<TestProgramFolder>();
    QVERIFY(folder->isValid());
    cursorWhileWaiting = -1;
    logged.clear();
    previousHandler = qInstallMessageHandler(watchWaits);
}

void TestDatabaseFailures::cleanup()
{
    qInstallMessageHandler(previousHandler);
    folder.reset();
}

void TestDatabaseFailures::reasonsInRussian_data()
{
    QTest::addColumn<QString>("setup"); // run on the probe's own connection first, errors ignored
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("reason"); // how the text begins; empty: the driver's text alone
    QTest::newRow("read-only") << "" << "INSERT INTO lists (LIST_NAME) VALUES ('x')"
                               << "QSQLITE_OPEN_READONLY" << "База данных открыта только для чтения";
    QTest::newRow("disk full") << ""
                               << "PRAGMA max_page_count = 1;"
                                  "INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES ('x', zeroblob(100000))"
                               << "" << "Диск заполнен";
    QTest::newRow("not a database") << "garbage" << "SELECT * FROM docs" << "" << "Файл docs.db не является базой данных";
    QTest::newRow("other failure") << "" << "SELECT * FROM nowhere" << "" << "";
}

// Real failures of SQLite, each named in Russian with the driver's text after it.
void TestDatabaseFailures::reasonsInRussian()
{
    QFETCH(QString, setup);
    QFETCH(QString, sql);
    QFETCH(QString, options);
    QFETCH(QString, reason);
    QString path = folder->filePath("docs.db");
    if (setup == "garbage") {
        path = folder->filePath("garbage.db");
        QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    }
    const QSqlError error = failureOf(path, sql, options);
    QVERIFY(error.isValid());
    const QString text = sqlErrorText(error);
    if (reason.isEmpty()) {
        QCOMPARE(text, error.text().trimmed());
    } else {
        QVERIFY2(text.startsWith(reason), qPrintable(text));
        QVERIFY2(text.endsWith('\n' + error.text().trimmed()), qPrintable(text));
        // The same reason when only the driver's text reached the caller.
        QCOMPARE(sqlErrorText(QString(), error.text()), text);
    }
}

void TestDatabaseFailures::lockedRegisterReadKeepsRegister_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("ПРИМЕНИТЬ") << "apply";
    QTest::newRow("Enter in the name filter") << "enter";
    QTest::newRow("СБРОСИТЬ") << "reset";
}

// Another program holds docs.db locked: refilling the register fails, and the
// register keeps its documents while a box says why; the window shows the
// busy cursor while it waits for the lock, and the arrow again afterwards.
void TestDatabaseFailures::lockedRegisterReadKeepsRegister()
{
    QFETCH(QString, how);
    QVERIFY(DocFixture::addTypes());
    QList<int> ids;
    for (const char *name : {"Алексеев", "Борисов", "Васильев"})
        ids << DocFixture::addDoc(DocFixture::sampleDoc(name));
    // A short wait keeps the test quick; the program waits five seconds.
    QVERIFY(installLockWait(QSqlDatabase::database(), 300));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(registerIds(w), ids);
    auto *table = w.findChild<QTableWidget *>("docsWidget");
    table->setCurrentCell(1, 0);

    DatabaseLock lock(folder->filePath("docs.db"));
    QVERIFY(lock.lock());
    ModalDriver driver;
    driver.pressButton("OK");
    auto *name = w.findChild<QLineEdit *>("filterNameEdit");
    name->setText("Вас");
    if (how == "apply") {
        QTest::mouseClick(w.findChild<QToolButton *>("filterApplyBtn"), Qt::LeftButton);
    } else if (how == "enter") {
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);
    } else {
        QTest::mouseClick(w.findChild<QToolButton *>("filterResetBtn"), Qt::LeftButton);
    }
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Critical));
    const QString text = driver.last().text;
    QVERIFY2(text.startsWith("Не удалось прочитать реестр документов."), qPrintable(text));
    QVERIFY2(text.contains("База данных занята"), qPrintable(text));
    QVERIFY2(text.contains("database is locked"), qPrintable(text));
    QCOMPARE(registerIds(w), ids);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(cursorWhileWaiting, int(Qt::BusyCursor));
    QTRY_VERIFY(!QGuiApplication::overrideCursor());

    // Once the lock is gone the same command works.
    lock.unlock();
    if (how == "reset")
        QTest::mouseClick(w.findChild<QToolButton *>("filterResetBtn"), Qt::LeftButton);
    else
        QTest::mouseClick(w.findChild<QToolButton *>("filterApplyBtn"), Qt::LeftButton);
    QCOMPARE(registerIds(w), how == "reset" ? ids : QList<int>{ids.at(2)});
}

// A document that cannot be read for editing: one box, and one log line of
// the failure (the box's own).
void TestDatabaseFailures::lockedDocumentReadLoggedOnce()
{
    QVERIFY(DocFixture::addTypes());
    DocFixture::addDoc(DocFixture::sampleDoc("Алексеев"));
    QVERIFY(installLockWait(QSqlDatabase::database(), 300));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QAction *edit = toolBarAction(&w, "toolBar", "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    QVERIFY(edit);

    DatabaseLock lock(folder->filePath("docs.db"));
    QVERIFY(lock.lock());
    ModalDriver driver;
    driver.pressButton("OK");
    logged.clear();
    edit->trigger();
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY2(driver.last().text.startsWith("Не удалось прочитать документ: "), qPrintable(driver.last().text));
    QCOMPARE(logged.filter("database is locked").size(), 1);
}

QTEST_MAIN(TestDatabaseFailures)
#include "tst_databasefailures.moc"
