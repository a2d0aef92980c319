#include "app/filedialog.h"
#include "app/globals.h"
#include "app/mainwindow.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs statements on a database file of its own, beside the program's connection.
bool onFile(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archive-fixture");
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("archive-fixture");
    return ok;
}

int countOnFile(const QString &path, const QString &sql)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archive-count");
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            count = query.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("archive-count");
    return count;
}

void trigger(MainWindow &w, const QString &text)
{
    for (QAction *action : w.findChild<QToolBar *>("toolBarTop")->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no action " + text));
}

QStringList registerNames(MainWindow &w)
{
    auto *table = w.findChild<QTableWidget *>("docsWidget");
    QStringList lines;
    for (int row = 0; row < table->rowCount(); ++row)
        lines << table->item(row, 0)->text() + " | " + table->item(row, 2)->text();
    lines.sort();
    return lines;
}

const char *const saveAction = "СОХРАНИТЬ\nВ АРХИВ";
const char *const loadAction = "ЗАГРУЗИТЬ\nИЗ АРХИВА";

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveGivesByteCopyUnderDefaultName();
    void saveReplacesConfirmedArchiveAndRefusesOwnDatabase();
    void restoreReplacesDatabaseAndKeepsBackup();
    void failedRestoreChangesNothing_data();
    void failedRestoreChangesNothing();

private:
    std::unique_ptr<TestProgramFolder> folder;
    QString db, backup;
};

void TestArchive::init()
{
    fileDialog()->clear();
    folder.reset(new TestProgramFolder);
    QVERIFY(folder->isValid());
    db = folder->filePath("docs.db");
    backup = folder->filePath("docs_backup.db");
    QVERIFY(TestProgramFolder::execScript(
        "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Диплом', 'Диплом', '{}');"
        "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Иванов', 'Иван', 'Иванович', 1, 0);"));
}

void TestArchive::cleanup()
{
    fileDialog()->clear();
    folder.reset();
}

void TestArchive::saveGivesByteCopyUnderDefaultName()
{
    MainWindow window;
    // The storage folder is made when missing, and the chooser opens in it
    // with the default name.
    QVERIFY(QDir(folder->filePath("storage")).removeRecursively());
    const QString chosen = folder->filePath("storage/copy"); // no suffix typed
    fileDialog()->setNextFileName(chosen);
    trigger(window, saveAction);
    const FileDialog::Request asked = fileDialog()->lastRequest();
    QCOMPARE(asked.kind, FileDialog::Request::Save);
    QCOMPARE(asked.caption, QString("Сохранить как"));
    QCOMPARE(asked.filter, QString("Velorix Files (*.vlx)"));
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(folder->filePath("storage/"))
                                + "docs_\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.vlx$")
                 .match(asked.directory).hasMatch(),
             qPrintable(asked.directory));
    QVERIFY(QFileInfo(folder->filePath("storage")).isDir());
    QCOMPARE(bytesOf(chosen + ".vlx"), bytesOf(db));
    QVERIFY(!QFile::exists(chosen));

    // Cancelled: nothing is written.
    fileDialog()->setNextCancelled();
    trigger(window, saveAction);
    QCOMPARE(QDir(folder->filePath("storage")).entryList(QDir::Files), QStringList{"copy.vlx"});
}

void TestArchive::saveReplacesConfirmedArchiveAndRefusesOwnDatabase()
{
    MainWindow window;
    const QString target = folder->filePath("storage/old.vlx");
    QVERIFY(writeFile(target, "last month's archive"));
    fileDialog()->setNextFileName(target);
    trigger(window, saveAction);
    QCOMPARE(bytesOf(target), bytesOf(db));

    // The open database and its backup are never overwritten under the connection.
    QVERIFY(writeFile(backup, "previous database"));
    const QByteArray dbBefore = bytesOf(db);
    for (const QString &own : {db, backup, folder->path() + "/storage/../docs.db"}) {
        ModalDriver driver;
        driver.pressButton("OK");
        fileDialog()->setNextFileName(own);
        trigger(window, saveAction);
        QVERIFY(driver.waitDone());
        QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
        QCOMPARE(driver.last().title, QString("Ошибка"));
        QCOMPARE(driver.last().text, "Не удалось сохранить\n" + own);
    }
    QCOMPARE(bytesOf(db), dbBefore);
    QCOMPARE(bytesOf(backup), QByteArray("previous database"));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
}

void TestArchive::restoreReplacesDatabaseAndKeepsBackup()
{
    // Another database of the program, with its own type names and documents.
    const QString archive = folder->filePath("storage/other.vlx");
    QVERIFY(TestProgramFolder::createDatabase(archive));
    QVERIFY(onFile(archive, {"INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Справка', 'Справка', '{}');",
                             "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (7, 'Свидетельство', 'С', '{}');",
                             "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Петров', 'Пётр', 'Петрович', 7, 0);",
                             "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Сидорова', 'Анна', '', 1, 0);"}));
    QVERIFY(QFile::setPermissions(archive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray archiveBytes = bytesOf(archive);
    QVERIFY(writeFile(backup, "previous backup"));
    const QByteArray oldDb = bytesOf(db);

    MainWindow window;
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    fileDialog()->setNextFileName(archive);
    trigger(window, loadAction);
    QCOMPARE(fileDialog()->lastRequest().caption, QString("Укажите файл архива"));
    QCOMPARE(fileDialog()->lastRequest().directory, folder->filePath("storage/"));

    QCOMPARE(bytesOf(db), archiveBytes);
    QCOMPARE(bytesOf(backup), oldDb);
    QVERIFY(!QFile::exists(folder->filePath("docs_restore.tmp")));
    QCOMPARE(registerNames(window),
             (QStringList{"Петров Пётр Петрович | Свидетельство", "Сидорова Анна  | Справка"}));
    QCOMPARE(docTypeNames.value(7), QString("Свидетельство"));
    auto *typeFilter = window.findChild<QComboBox *>("filterTypeCmb");
    QCOMPARE(typeFilter->count(), 2);
    QCOMPARE(typeFilter->itemText(1), QString("Свидетельство"));

    // The connection is really on the restored file, and it is writable.
    QVERIFY(QFileInfo(db).permissions() & QFile::WriteOwner);
    QSqlQuery insert;
    QVERIFY2(insert.exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Новиков', 7, 0);"),
             qPrintable(insert.lastError().text()));
    QSqlQuery update;
    QVERIFY(update.exec("UPDATE docs SET FNAME = 'Илья' WHERE LNAME = 'Петров';"));
    QCOMPARE(update.numRowsAffected(), 1);
    QCOMPARE(countOnFile(db, "SELECT count(*) FROM docs WHERE LNAME = 'Новиков' OR FNAME = 'Илья';"), 2);
    QCOMPARE(bytesOf(backup), oldDb);

    // Restoring the backup puts the first database back.
    fileDialog()->setNextFileName(backup);
    trigger(window, loadAction);
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    QCOMPARE(countOnFile(backup, "SELECT count(*) FROM docs WHERE LNAME = 'Новиков';"), 1);
}

void TestArchive::failedRestoreChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing" << "Не верно указан файл\n";
    QTest::newRow("empty file") << "empty" << "Не верно указан файл\n";
    QTest::newRow("text file") << "text" << "Не верно указан файл\n";
    QTest::newRow("another program's database") << "foreign" << "Не верно указан файл\n";
    QTest::newRow("docs.db itself") << "self" << "Не верно указан файл\n";
    QTest::newRow("copy cannot be written") << "blocked" << "Не удалось скопировать\n";
    QTest::newRow("archive unreadable") << "folder" << "Не верно указан файл\n";
}

void TestArchive::failedRestoreChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString archive = folder->filePath("storage/a.vlx");
    if (kind == "empty")
        QVERIFY(writeFile(archive, ""));
    else if (kind == "text")
        QVERIFY(writeFile(archive, "SQLite format 3? no, a letter\n"));
    else if (kind == "foreign")
        QVERIFY(onFile(archive, {"CREATE TABLE notes (ID INTEGER, TEXT TEXT);", "INSERT INTO notes VALUES (1, 'x');"}));
    else if (kind == "self")
        archive = db;
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(archive));
    else if (kind == "blocked") {
        QVERIFY(TestProgramFolder::createDatabase(archive));
        QVERIFY(QDir().mkpath(folder->filePath("docs_restore.tmp")));
    }
    QVERIFY(writeFile(backup, "previous backup"));
    const QByteArray dbBefore = bytesOf(db);

    MainWindow window;
    ModalDriver driver;
    driver.pressButton("OK");
    fileDialog()->setNextFileName(archive);
    trigger(window, loadAction);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, message + archive);

    QCOMPARE(bytesOf(db), dbBefore);
    QCOMPARE(bytesOf(backup), QByteArray("previous backup"));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    QSqlQuery insert;
    QVERIFY2(insert.exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Новиков', 1, 0);"),
             qPrintable(insert.lastError().text()));
    QCOMPARE(countOnFile(db, "SELECT count(*) FROM docs;"), 2);
}

QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
