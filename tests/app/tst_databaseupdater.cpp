/*
 * Tests DataBaseUpdater, which reads an update file and applies its steps to docs.db in one
 * transaction, and applyDatabaseUpdateFile, which runs it, removes the file on success and asks in
 * a box on failure. updateFile builds each file from a header version and a list of steps, each a
 * JSON descriptor plus a text payload. Fixture databases get a steplog table that records which
 * steps ran and a vxsys row holding DB_VERSION. The checks cover which steps run for a given
 * version, that any failure leaves version, steplog and created tables unchanged, the exact error
 * text and last query, and the crutchFrdoA function step that adds field definitions to form 28
 * and its documents.
 */
#include "core/archive/databaseupdater.h"
#include "gui/app/startup.h"
#include "core/documents/doccontent.h"
#include "core/documents/formfields.h"
#include "modaldriver.h"
#include "testfiles.h"
#include "testprogramfolder.h"
#include "updatefile.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSplashScreen>
#include <QSqlQuery>
#include <QtTest>

namespace {

using Step = UpdateStep;

QString dbVersion()
{
    QSqlQuery query;
    if (!query.exec("SELECT DB_VERSION FROM vxsys") || !query.next())
        return QStringLiteral("<none>");
    return query.value(0).toString();
}

// What the steps of a test wrote into the table steplog, in order.
QString stepLog()
{
    QSqlQuery query;
    if (!query.exec("SELECT N FROM steplog ORDER BY ROWID"))
        return QStringLiteral("<none>");
    QStringList entries;
    while (query.next())
        entries << query.value(0).toString();
    return entries.join(',');
}

bool tableExists(const QString &name)
{
    QSqlQuery query;
    query.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.addBindValue(name);
    // sqlite_master holds one row per table, so a count of exactly 1 means the table exists.
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

Step logStep(const QString &version, const QString &entry)
{
    // The entry is pasted into the SQL between quotes, so it must contain no apostrophe.
    return {sqlStep(version), "INSERT INTO steplog (N) VALUES ('" + entry + "')"};
}

// A fixture database at the given version (none: without vxsys) with the table steplog.
bool prepareDatabase(const QString &version)
{
    QString script = "CREATE TABLE steplog (N TEXT);";
    // A null version skips vxsys so the database looks unversioned. An empty but non-null string
    // would still create vxsys with ''.
    if (!version.isNull())
        script += "CREATE TABLE vxsys (DB_VERSION TEXT); INSERT INTO vxsys VALUES ('" + version + "');";
    return TestProgramFolder::execScript(script);
}

// Four definitions to append, one of them a second #FIO. The placeholders IDL_SEX and
// "IDL_CITIZEN" are expected to come out as list 41 and list ID "57", the lists prepareRepair
// inserts.
const QString repairPayload = R"j([
    {"tag": "#SEX", "name": "Пол", "type": 1, "list": IDL_SEX},
    {"tag": "#TBL", "name": "Гражданство", "type": 4,
     "content": [{"name": "Страна", "typeID": "1", "listID": "IDL_CITIZEN"}, {"name": "Код", "typeID": "0"}]},
    {"tag": "#DATE", "name": "Дата выдачи", "type": 3, "format": "dd.MM.yyyy"},
    {"tag": "#FIO", "name": "ФИО (новое)", "type": 0}
])j";

// The 60 documents of form 28 and the one of type 5 start with only this #FIO entry.
const QString documentOne = R"j({
    "#FIO": {"name": "ФИО", "type": 0, "value": "Иванов"}
})j";

// Already holds every tag the repair adds.
const QString documentComplete = R"j({
    "#DATE": {"name": "Дата", "type": 3, "format": "dd.MM.yyyy", "value": "01.09.2020"},
    "#FIO": {"name": "ФИО", "type": 0, "value": "Петров"},
    "#SEX": {"name": "Пол", "type": 1, "list": 41, "value": "мужской"},
    "#TBL": {"name": "Гражданство", "type": 4, "columns": [], "value": []}
})j";

// Form 28 with one field, two of the lists the repair names, its documents and
// one of another type.
bool prepareRepair()
{
    // The repair fixtures start at version 1.0, so the repair file's 1.1 steps run.
    if (!prepareDatabase("1.0"))
        return false;
    QSqlQuery query;
    if (!query.exec("INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (41, 'Пол', '{\"items\": []}'), "
                    "(57, 'Гражданство получателя (по ОКСМ)', '{\"items\": []}'), (60, 'Форма обучения', '{}')"))
        return false;
    // With a QVariantList per placeholder, execBatch inserts one row per index: (28, 'Диплом',
    // fields) and (5, 'Справка', fields).
    query.prepare("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, '', ?)");
    query.addBindValue(QVariantList{28, 5});
    query.addBindValue(QVariantList{"Диплом", "Справка"});
    // Stored with line breaks and indentation, so the repair test can see that the rewritten
    // FIELDS is compact.
    const QString fields = "{\n    \"fields\": [\n        {\"tag\": \"#FIO\", \"name\": \"ФИО\", \"type\": 0}\n    ]\n}\n";
    query.addBindValue(QVariantList{fields, fields});
    if (!query.execBatch())
        return false;
    query.prepare("INSERT INTO docs (ID, DOC_TYPE, LNAME, CONTENT) VALUES (?, ?, ?, ?)");
    QVariantList ids, types, names, contents;
    // IDs 1 to 60, all of type 28 with documentOne; repairAddsFields expects exactly these 60 to
    // be rewritten.
    for (int id = 1; id <= 60; ++id) {
        ids << id;
        types << 28;
        names << "doc" + QString::number(id);
        contents << documentOne;
    }
    // ID 61 already holds every added tag, 62 is not JSON and 63 is of type 5. The repair must
    // leave all three byte for byte as they are.
    ids << 61 << 62 << 63;
    types << 28 << 28 << 5;
    names << "complete" << "broken" << "other type";
    contents << documentComplete << "{broken" << documentOne;
    query.addBindValue(ids);
    query.addBindValue(types);
    query.addBindValue(names);
    query.addBindValue(contents);
    return query.execBatch();
}

QVariant column(const QString &sql)
{
    QSqlQuery query;
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<none>");
    return query.value(0);
}

QByteArray repairFile(const QString &payload, bool ignoreErrors = false)
{
    // Two 1.1 steps: log entry "a", then the function step with the given payload. ignoreErrors
    // decides whether a failing function step fails the whole update.
    return updateFile("1.1", {logStep("1.1", "a"), {functionStep("1.1", "crutchFrdoA", ignoreErrors), payload}});
}

} // namespace

class TestDataBaseUpdater : public QObject
{
    Q_OBJECT

private slots:
    void versionLess_data();
    void versionLess();
    void applied_data();
    void applied();
    void handMadeFile();
    void failureRollsBack_data();
    void failureRollsBack();
    void errorBox();
    void stepEndsTransaction_data();
    void stepEndsTransaction();
    void errorBoxCutsLongQuery();
    void deviceNotOpenable();
    void repairAddsFields();
    void repairFails_data();
    void repairFails();
    void repairWithoutForm();
};

void TestDataBaseUpdater::versionLess_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("less");
    // Versions compare part by part as numbers, with empty, missing or non-numeric parts counting
    // as zero. For example, "1..2" against "1.0.3" is 1,0,2 against 1,0,3, so it is less; "1.2"
    // against "1.2.0" is equal, so it is not less.
    QTest::newRow("1.9 before 1.10") << "1.9" << "1.10" << true;
    QTest::newRow("1.10 not before 1.9") << "1.10" << "1.9" << false;
    QTest::newRow("1.2 equals 1.2.0") << "1.2" << "1.2.0" << false;
    QTest::newRow("1.2.0 equals 1.2") << "1.2.0" << "1.2" << false;
    QTest::newRow("shorter before longer") << "1.2" << "1.2.0.1" << true;
    QTest::newRow("numbers, not text") << "2" << "10" << true;
    QTest::newRow("empty is zero") << "" << "0.0.0.0" << false;
    QTest::newRow("empty before 0.0.0.1") << "" << "0.0.0.1" << true;
    QTest::newRow("anything not before empty") << "0.0.0.1" << "" << false;
    QTest::newRow("empty part is zero") << "1..2" << "1.0.3" << true;
    QTest::newRow("non-number is zero") << "1.a.5" << "1.0.5" << false;
    QTest::newRow("first difference decides") << "1.2.0.15" << "1.3.0.1" << true;
    QTest::newRow("later parts after a tie") << "1.2.0.15" << "1.2.0.9" << false;
}

void TestDataBaseUpdater::versionLess()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, less);
    QCOMPARE(DataBaseUpdater::isVersionLess(left, right), less);
}

void TestDataBaseUpdater::applied_data()
{
    QTest::addColumn<QString>("startVersion");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("endVersion");

    // The database is at 1.0, so step 1.0 is not newer and is skipped, while 1.1 and 2.0 run,
    // giving "b,c".
    QTest::newRow("steps older than the database skipped")
        << "1.0" << updateFile("2.0", {logStep("1.0", "a"), logStep("1.1", "b"), logStep("2.0", "c")}) << "b,c"
        << "2.0";
    QTest::newRow("1.10 after 1.9")
        << "1.9" << updateFile("1.10", {logStep("1.9", "a"), logStep("1.10", "b")}) << "b" << "1.10";
    // Each step is compared with the database's starting version, not with the step before it, so
    // 3.0 and then 2.0 both run in file order.
    QTest::newRow("steps compared with the starting version")
        << "1.0" << updateFile("3.0", {logStep("3.0", "a"), logStep("2.0", "b")}) << "a,b" << "3.0";
    // Equal versions: nothing after the header is read, not even broken data.
    QTest::newRow("1.2 equal to 1.2.0.0, not needed")
        << "1.2.0.0" << updateFile("1.2", {logStep("1.3", "a")}) + QByteArray("\x00\x01", 2) << "" << "1.2.0.0";
    // A header older than the database runs nothing and does not lower the version.
    QTest::newRow("older update not needed") << "2.0" << updateFile("1.5", {logStep("1.5", "a")}) << "" << "2.0";
    QTest::newRow("without vxsys every step above 0.0.0.0")
        << QString() << updateFile("1.0", {logStep("0.0.0.0", "a"), logStep("0.0.0.1", "b"), logStep("1.0", "c")})
        << "b,c" << "1.0";
    // The failing insert is passed over because of ignore_errors; the next step still runs and the
    // update commits.
    QTest::newRow("ignore_errors goes on")
        << "1.0"
        << updateFile("1.1", {{sqlStep("1.1", true), "INSERT INTO nosuch VALUES (1)"}, logStep("1.1", "a")}) << "a"
        << "1.1";
    // An unknown function name with ignore_errors is passed over. Without ignore_errors it fails
    // the update, as in failureRollsBack.
    QTest::newRow("unknown function ignored")
        << "1.0" << updateFile("1.1", {{functionStep("1.1", "fooBar", true), ""}, logStep("1.1", "a")}) << "a"
        << "1.1";
    // A descriptor with no type, or with a numeric type, is run as an SQL step.
    QTest::newRow("missing or non-string type is sqlQuery")
        << "1.0"
        << updateFile("1.1", {{QJsonObject{{"version", "1.1"}}, "INSERT INTO steplog (N) VALUES ('a')"},
                              {QJsonObject{{"version", "1.1"}, {"type", 7}}, "INSERT INTO steplog (N) VALUES ('b')"}})
        << "a,b" << "1.1";
    // An empty step list still raises the version to the header's.
    QTest::newRow("no steps raises the version") << "1.0" << updateFile("1.1", {}) << "" << "1.1";
}

void TestDataBaseUpdater::applied()
{
    QFETCH(QString, startVersion);
    QFETCH(QByteArray, file);
    QFETCH(QString, log);
    QFETCH(QString, endVersion);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(prepareDatabase(startVersion));
    const QString path = folder.filePath("dbUpdate.bin");
    QVERIFY(writeFile(path, file));

    // The driver exists before the update runs, so any box that opens would be recorded; none may
    // appear.
    ModalDriver driver;
    QFile update(path);
    applyDatabaseUpdateFile(update);
    QCOMPARE(driver.errors(), QStringList());
    QVERIFY(driver.seen().isEmpty());
    // On success applyDatabaseUpdateFile deletes the update file.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(stepLog(), log);
    QCOMPARE(dbVersion(), endVersion);
}

// The format written byte by byte: big-endian lengths, UTF-8 JSON byte arrays,
// UTF-16BE strings and a null string as the skipped text.
void TestDataBaseUpdater::handMadeFile()
{
    const auto be32 = [](quint32 n) {
        // n is written most significant byte first; 0x01020304 becomes 01 02 03 04.
        const char bytes[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        return QByteArray(bytes, 4);
    };
    const auto byteArray = [&](const QByteArray &data) { return be32(data.size()) + data; };
    const auto string = [&](const QString &text) {
        QByteArray data;
        // Each UTF-16 unit becomes its high byte then its low byte, so "I" (U+0049) is 00 49 and
        // the length prefix is twice the unit count.
        for (QChar c : text)
            data += QByteArray(1, char(c.unicode() >> 8)) + QByteArray(1, char(c.unicode() & 0xff));
        return be32(data.size()) + data;
    };
    // After the header come the step's descriptor, 0xFFFFFFFF as the null skipped text and then
    // the payload string, which holds a non-ASCII letter to check the byte order.
    const QByteArray file = byteArray("{\"update_version\":\"1.1\"}")
                            + byteArray("{\"version\":\"1.1\",\"type\":\"sqlQuery\"}")
                            + QByteArray("\xff\xff\xff\xff", 4)
                            + string("INSERT INTO steplog (N) VALUES ('Пётр')");

    TestProgramFolder folder;
    QVERIFY(prepareDatabase("1.0"));
    QBuffer buffer;
    buffer.setData(file);
    DataBaseUpdater updater;
    QVERIFY2(updater.runUpdate(&buffer), qPrintable(updater.errorText()));
    // runUpdate closes the device it opened, on success too.
    QVERIFY(!buffer.isOpen());
    QCOMPARE(stepLog(), QString("Пётр"));
    QCOMPARE(dbVersion(), QString("1.1"));
}

void TestDataBaseUpdater::failureRollsBack_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error"); // ends with "SqlError: ": the driver's text follows
    QTest::addColumn<QString>("query");

    // The good steps create the table "added" and log "a". Most failing rows append to them, so a
    // rollback must undo both.
    const Step create{sqlStep("1.1"), "CREATE TABLE added (X TEXT)"};
    const QList<Step> good{create, logStep("1.1", "a")};
    const QByteArray goodFile = updateFile("1.1", good);
    const QString damaged = "Файл с обновлением БД повреждён: ";

    QTest::newRow("failing SQL step")
        << "" << updateFile("1.1", good + QList<Step>{{sqlStep("1.1"), "INSERT INTO nosuch VALUES (1)"}, logStep("1.1", "b")})
        << "Ошибка выполнения запроса;\nSqlError: " << "INSERT INTO nosuch VALUES (1)";
    // Two statements in one step are refused with an SQL error, and lastQuery keeps the whole
    // payload.
    QTest::newRow("two statements in one step")
        << "" << updateFile("1.1", good + QList<Step>{{sqlStep("1.1"), "SELECT 1; SELECT 2"}})
        << "Ошибка выполнения запроса;\nSqlError: " << "SELECT 1; SELECT 2";
    QTest::newRow("unknown function")
        << "" << updateFile("1.1", good + QList<Step>{{functionStep("1.1", "fooBar"), ""}})
        << "Unknown function_name - fooBar" << "";
    // An unknown step type fails the update even with ignore_errors set, so its payload never
    // runs.
    QTest::newRow("unknown type even with ignore_errors")
        << ""
        << updateFile("1.1", good + QList<Step>{{QJsonObject{{"version", "1.1"}, {"type", "shell"}, {"ignore_errors", true}},
                                                 "rm -rf /"}})
        << "Unknown partType - shell" << "";
    // Dropping vxsys inside the transaction makes the final version UPDATE fail; lastQuery shows
    // it with its :VERSION placeholder.
    QTest::newRow("version cannot be written")
        << "" << updateFile("1.1", good + QList<Step>{{sqlStep("1.1"), "DROP TABLE vxsys"}})
        << "Ошибка установки версии базы данных;\nSqlError: " << "UPDATE vxsys SET DB_VERSION = :VERSION";
    // A deferred foreign key is checked only by COMMIT.
    QTest::newRow("commit fails")
        << "PRAGMA foreign_keys = ON"
        << updateFile("1.1", good + QList<Step>{{sqlStep("1.1"), "CREATE TABLE parent (ID INTEGER PRIMARY KEY)"},
                                                {sqlStep("1.1"), "CREATE TABLE child (P INTEGER REFERENCES parent (ID) "
                                                                 "DEFERRABLE INITIALLY DEFERRED)"},
                                                {sqlStep("1.1"), "INSERT INTO child VALUES (5)"}})
        << "Не удалось сохранить изменения базы данных;\nSqlError: " << "COMMIT";
    // BEGIN leaves the connection already inside a transaction, so the updater cannot start its
    // own.
    QTest::newRow("transaction cannot start")
        << "BEGIN" << goodFile << "Не удалось начать транзакцию;\nSqlError: " << "";

    // File format errors come before any SQL, so lastQuery stays empty in these rows.
    QTest::newRow("empty file") << "" << QByteArray() << damaged + "не удалось прочитать заголовок" << "";
    // Ten bytes are the 4-byte length plus 6 bytes of a longer header.
    QTest::newRow("header cut short") << "" << goodFile.left(10) << damaged + "не удалось прочитать заголовок" << "";
    QTest::newRow("empty header") << "" << headerBytes(QByteArray()) + stepBytes(good)
                                  << damaged + "заголовок не является объектом JSON" << "";
    // 0xFFFFFFFF is a null byte array, which cannot be a JSON object.
    QTest::newRow("null header") << "" << QByteArray("\xff\xff\xff\xff", 4) + stepBytes(good)
                                 << damaged + "заголовок не является объектом JSON" << "";
    QTest::newRow("header is an array") << "" << headerBytes("[\"1.1\"]") + stepBytes(good)
                                        << damaged + "заголовок не является объектом JSON" << "";
    QTest::newRow("header is not JSON") << "" << headerBytes("update_version=1.1") + stepBytes(good)
                                        << damaged + "заголовок не является объектом JSON" << "";
    const QString noVersion = damaged + "в заголовке не указана версия обновления (update_version)";
    QTest::newRow("empty update_version") << "" << updateFile("", good) << noVersion << "";
    QTest::newRow("update_version missing") << "" << headerBytes("{\"version\":\"1.1\"}") + stepBytes(good)
                                            << noVersion << "";
    // Cutting 3 bytes leaves step 2's payload string short.
    QTest::newRow("last step cut short") << "" << goodFile.chopped(3) << damaged + "шаг 2 прочитан не полностью" << "";
    // This removes step 2's payload length (4 bytes) and its UTF-16 text (2 bytes per unit), so
    // the step ends right after its skipped text.
    QTest::newRow("payload missing") << "" << goodFile.chopped(4 + 2 * good.last().payload.size())
                                     << damaged + "шаг 2 прочитан не полностью" << "";
    // A length of 3 cannot be whole UTF-16 units, so step 2 still counts as not fully read.
    QTest::newRow("odd string length")
        << "" << goodFile.chopped(4 + 2 * good.last().payload.size()) + QByteArray("\x00\x00\x00\x03xyz", 7)
        << damaged + "шаг 2 прочитан не полностью" << "";
    // Two bytes after step 2 are too few for another length field, and must not be ignored.
    QTest::newRow("data left over") << "" << goodFile + QByteArray("\x00\x00", 2)
                                    << damaged + "данные после шага 2 не удалось прочитать" << "";
    QTest::newRow("descriptor not an object")
        << "" << updateFile("1.1", {create}) + rawStep("garbage", "INSERT INTO steplog (N) VALUES ('b')")
        << damaged + "описание шага 2 не является объектом JSON" << "";
}

void TestDataBaseUpdater::failureRollsBack()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QFETCH(QString, query);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(prepareDatabase("1.0"));
    if (!setup.isEmpty())
        QVERIFY(TestProgramFolder::execScript(setup));

    QBuffer buffer;
    buffer.setData(file);
    DataBaseUpdater updater;
    // A failed update must still close the buffer.
    QVERIFY(!updater.runUpdate(&buffer));
    QVERIFY(!buffer.isOpen());
    // For SQL errors only the prefix is fixed; the driver's text must follow it, so the result
    // must be longer than the prefix.
    if (error.endsWith("SqlError: "))
        QVERIFY2(updater.errorText().startsWith(error) && updater.errorText().size() > error.size(),
                 qPrintable(updater.errorText()));
    else
        QCOMPARE(updater.errorText(), error);
    QCOMPARE(updater.lastQuery(), query);

    // Nothing of the update stays.
    QCOMPARE(dbVersion(), QString("1.0"));
    // The empty string means steplog exists with no rows: nothing logged inside the update
    // survived.
    QCOMPARE(stepLog(), QString());
    QVERIFY(!tableExists("added"));
    QVERIFY(!tableExists("child"));
}

void TestDataBaseUpdater::errorBox()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(prepareDatabase("1.0"));
    const QString path = folder.filePath("dbUpdate.bin");
    // The logged "a" must be rolled back. The markup-like value checks that the box shows the
    // query text exactly as written.
    const QByteArray file = updateFile(
        "1.1", {logStep("1.1", "a"), {sqlStep("1.1"), "INSERT INTO nosuch VALUES ('<b>x</b>')"}});
    QVERIFY(writeFile(path, file));

    QSplashScreen splash;
    splash.show();
    ModalDriver driver;
    bool splashHidden = false;
    QStringList buttons;
    // The callback runs when the box opens. It records whether the splash is hidden and which
    // buttons exist, then chooses to continue.
    driver.act([&](QWidget *box) {
        splashHidden = !splash.isVisible();
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
            buttons << button->text();
        QVERIFY(ModalDriver::clickButton(box, "Продолжить"));
    });
    {
        QFile update(path);
        applyDatabaseUpdateFile(update, &splash);
    }
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().className, QString("QMessageBox"));
    QCOMPARE(driver.last().title, QString("Ошибка обновления БД"));
    const QString text = driver.last().text;
    QVERIFY2(text.startsWith("Не удалось обновить базу данных.\n\n-- ERROR --\nОшибка выполнения запроса;\nSqlError: "
                             "no such table: nosuch"),
             qPrintable(text));
    QVERIFY2(text.endsWith(";\n\n-- SQL QUERY --\nINSERT INTO nosuch VALUES ('<b>x</b>')"), qPrintable(text));
    QVERIFY(splashHidden);
    // Exactly these two buttons, in this order.
    QCOMPARE(buttons, (QStringList{"Продолжить", "Удалить файл обн."}));

    // Continue keeps the file for the next start; the database is as it was.
    QVERIFY(QFile::exists(path));
    QCOMPARE(stepLog(), QString());
    QCOMPARE(dbVersion(), QString("1.0"));

    // The second time the user deletes the file.
    driver.pressButton("Удалить файл обн.");
    {
        QFile update(path);
        applyDatabaseUpdateFile(update);
    }
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.errors(), QStringList());
    // seen counts the boxes from both runs, so 2 means one box per run.
    QCOMPARE(driver.seen().size(), 2);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(stepLog(), QString());
    QCOMPARE(dbVersion(), QString("1.0"));
}

void TestDataBaseUpdater::stepEndsTransaction_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("ignoreErrors");
    QTest::addColumn<QString>("error"); // what follows the step's name

    // These are refused even with ignore_errors, for lower-case "end" and for the updater's own
    // savepoint name.
    const QString refused = "содержит команду управления транзакцией";
    QTest::newRow("ROLLBACK") << "ROLLBACK" << false << refused;
    QTest::newRow("ROLLBACK, errors ignored") << "ROLLBACK" << true << refused;
    QTest::newRow("COMMIT") << "COMMIT" << false << refused;
    QTest::newRow("END TRANSACTION") << "END TRANSACTION" << false << refused;
    QTest::newRow("end, errors ignored") << "end" << true << refused;
    QTest::newRow("BEGIN") << "BEGIN" << true << refused;
    QTest::newRow("SAVEPOINT") << "SAVEPOINT mine" << true << refused;
    QTest::newRow("RELEASE of the updater's savepoint") << "RELEASE updater_step" << true << refused;
    QTest::newRow("ROLLBACK TO") << "ROLLBACK TO updater_step" << true << refused;
    // No transaction statement, yet SQLite rolls the transaction back.
    const QString ended = "прервал транзакцию обновления;\nSqlError: ";
    // The conflict with the 'x' already in uniq makes OR ROLLBACK end the whole transaction, not
    // only the statement.
    QTest::newRow("INSERT OR ROLLBACK, errors ignored")
        << "INSERT OR ROLLBACK INTO uniq VALUES ('x')" << true << ended + "UNIQUE constraint failed";
    // The trigger's RAISE(ROLLBACK, 'guarded') ends the transaction, and 'guarded' appears in the
    // error.
    QTest::newRow("RAISE(ROLLBACK) in a trigger, errors ignored")
        << "INSERT INTO guarded VALUES (1)" << true << ended + "guarded";
}

// A step that would end or split the update's transaction fails the whole
// update, with errors ignored or not; the steps around it leave nothing.
void TestDataBaseUpdater::stepEndsTransaction()
{
    QFETCH(QString, statement);
    QFETCH(bool, ignoreErrors);
    QFETCH(QString, error);

    TestProgramFolder folder;
    QVERIFY(prepareDatabase("1.0"));
    // 'before' is committed outside the update, so steplog must end as "before" alone.
    QVERIFY(TestProgramFolder::execScript(
        "INSERT INTO steplog (N) VALUES ('before');"
        "CREATE TABLE uniq (X TEXT UNIQUE); INSERT INTO uniq VALUES ('x');"
        "CREATE TABLE guarded (X INTEGER)"));
    QVERIFY(QSqlQuery().exec(
        "CREATE TRIGGER guard BEFORE INSERT ON guarded BEGIN SELECT RAISE(ROLLBACK, 'guarded'); END"));
    const QString path = folder.filePath("dbUpdate.bin");
    // The tested statement is step 2, which is the step the error names; the function step with
    // "[]" appends nothing.
    QVERIFY(writeFile(path, updateFile("1.1", {logStep("1.1", "a"), {sqlStep("1.1", ignoreErrors), statement},
                                               logStep("1.1", "b"), {functionStep("1.1", "crutchFrdoA"), "[]"}})));

    ModalDriver driver;
    driver.pressButton("Продолжить");
    {
        QFile update(path);
        applyDatabaseUpdateFile(update);
    }
    // These are checked before waitDone: nothing of the update is committed and the file is kept.
    QCOMPARE(stepLog(), QString("before"));
    QCOMPARE(dbVersion(), QString("1.0"));
    QVERIFY(QFile::exists(path));
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.seen().size(), 1);
    const QString text = driver.last().text;
    QVERIFY2(text.startsWith("Не удалось обновить базу данных.\n\n-- ERROR --\nШаг 2 обновления (версия 1.1) "
                             + error),
             qPrintable(text));
    QVERIFY2(text.endsWith("-- SQL QUERY --\n" + statement), qPrintable(text));

    // The connection is left without a transaction and with its own statements
    // allowed again; the mended file then applies.
    QVERIFY(TestProgramFolder::execScript("BEGIN; SAVEPOINT s; RELEASE s; COMMIT"));
    QVERIFY(writeFile(path, updateFile("1.1", {logStep("1.1", "a"), {functionStep("1.1", "crutchFrdoA"), "[]"},
                                               logStep("1.1", "b")})));
    {
        QFile update(path);
        applyDatabaseUpdateFile(update);
    }
    // The successful run opens no box, so the count stays at 1.
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(stepLog(), QString("before,a,b"));
    QCOMPARE(dbVersion(), QString("1.1"));
}

void TestDataBaseUpdater::errorBoxCutsLongQuery()
{
    TestProgramFolder folder;
    QVERIFY(prepareDatabase("1.0"));
    const QString path = folder.filePath("dbUpdate.bin");
    // The query is over 2000 characters; the box must end with only its first 1200.
    const QString longQuery = "SELECT * FROM nosuch WHERE X = '" + QString(2000, 'q') + "'";
    QVERIFY(writeFile(path, updateFile("1.1", {{sqlStep("1.1"), longQuery}})));

    ModalDriver driver;
    driver.pressButton("Продолжить");
    QFile update(path);
    applyDatabaseUpdateFile(update);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.errors(), QStringList());
    QVERIFY(driver.last().text.endsWith("-- SQL QUERY --\n" + longQuery.left(1200)));
    QVERIFY(QFile::exists(path));
}

void TestDataBaseUpdater::deviceNotOpenable()
{
    TestProgramFolder folder;
    QVERIFY(prepareDatabase("1.0"));
    QFile missing(folder.filePath("dbUpdate.bin"));
    DataBaseUpdater updater;
    // A QFile for a path that does not exist cannot be opened, so runUpdate fails with this text
    // and leaves the version alone.
    QVERIFY(!updater.runUpdate(&missing));
    QCOMPARE(updater.errorText(), QString("Не удалось открыть файл с обновлением БД"));
    QCOMPARE(dbVersion(), QString("1.0"));
}

void TestDataBaseUpdater::repairAddsFields()
{
    TestProgramFolder folder;
    QVERIFY(prepareRepair());
    QBuffer buffer;
    buffer.setData(repairFile(repairPayload));
    DataBaseUpdater updater;
    QVERIFY2(updater.runUpdate(&buffer), qPrintable(updater.errorText()));
    QCOMPARE(dbVersion(), QString("1.1"));
    QCOMPARE(stepLog(), QString("a"));

    // The definitions are appended with the list IDs filled in, as compact text.
    const QString storedFields = column("SELECT FIELDS FROM forms WHERE ID = 28").toString();
    QVERIFY(!storedFields.contains('\n'));
    const FormFields fields = FormFields::fromStored(storedFields);
    // Five is the stored #FIO plus the four appended definitions, including a second #FIO.
    QCOMPARE(fields.count(), 5);
    QCOMPARE(fields.at(0).tag(), QString("#FIO"));
    QCOMPARE(fields.at(1).tag(), QString("#SEX"));
    QCOMPARE(fields.at(1).list(), 41);
    QCOMPARE(fields.at(2).columns().size(), 2);
    // The list ID stays a string ("57") because the column's listID was a quoted placeholder.
    QCOMPARE(fields.at(2).columns().at(0).listId(), QString("57"));
    QCOMPARE(fields.at(3).format(), QString("dd.MM.yyyy"));
    // The other type keeps its fields.
    QVERIFY(!column("SELECT FIELDS FROM forms WHERE ID = 5").toString().contains("#SEX"));

    // Every document of the type gets the missing entries in document-content shape.
    const QJsonObject expectedSex{{"name", "Пол"}, {"type", 1}, {"list", 41}, {"value", ""}};
    const QJsonObject expectedTable{
        {"name", "Гражданство"},
        {"type", 4},
        {"columns", QJsonArray{QJsonObject{{"name", "Страна"}, {"typeID", "1"}, {"listID", "57"}},
                               QJsonObject{{"name", "Код"}, {"typeID", "0"}}}},
        {"value", QJsonArray()}};
    const QJsonObject expectedDate{{"name", "Дата выдачи"}, {"type", 3}, {"format", "dd.MM.yyyy"}, {"value", ""}};
    QSqlQuery query;
    QVERIFY(query.exec("SELECT ID, CONTENT FROM docs WHERE ID <= 60 ORDER BY ID"));
    int updated = 0;
    while (query.next()) {
        const DocContent content = DocContent::fromStored(query.value(1));
        // #DATE, #SEX and #TBL are added. #FIO is not replaced, since every document already has
        // it.
        QCOMPARE(content.tags(), (QStringList{"#DATE", "#FIO", "#SEX", "#TBL"}));
        QCOMPARE(content.entry("#SEX").json(), expectedSex);
        QCOMPARE(content.entry("#TBL").json(), expectedTable);
        QCOMPARE(content.entry("#DATE").json(), expectedDate);
        // An entry the document has keeps its value.
        QCOMPARE(content.entry("#FIO").text(), QString("Иванов"));
        QCOMPARE(content.entry("#FIO").name(), QString("ФИО"));
        ++updated;
    }
    // Exactly the 60 documents with IDs 1 to 60 were read and checked.
    QCOMPARE(updated, 60);

    // A complete document, one that does not read and one of another type are not rewritten.
    QCOMPARE(column("SELECT CONTENT FROM docs WHERE ID = 61").toString(), documentComplete);
    QCOMPARE(column("SELECT CONTENT FROM docs WHERE ID = 62").toString(), QString("{broken"));
    QCOMPARE(column("SELECT CONTENT FROM docs WHERE ID = 63").toString(), documentOne);
}

void TestDataBaseUpdater::repairFails_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("query");

    // The error comes before any write, so lastQuery stays empty.
    QTest::newRow("needed list missing")
        << "DELETE FROM lists WHERE ID = 41" << repairPayload << "Список 'Пол' не найден" << "";
    // RAISE(ABORT) makes every UPDATE of docs fail; lastQuery shows that statement with its named
    // placeholders.
    QTest::newRow("documents cannot be written")
        << "CREATE TRIGGER locked BEFORE UPDATE ON docs BEGIN SELECT RAISE(ABORT, 'docs locked'); END"
        << repairPayload << "Function: crutchFrdoA. Не удалось обновить поля имеющихся документов"
        << "UPDATE docs SET CONTENT = :CONTENT WHERE ID = :ID";
    // A read that stops on an error midway (here a column that overflows once
    // the step has written the form's new fields) is no end of the rows.
    QTest::newRow("documents do not read to the end")
        << "ALTER TABLE docs RENAME TO docs_stored\n\n"
           "CREATE VIEW docs AS SELECT ID, DOC_TYPE, CASE WHEN ID = 30 AND EXISTS (SELECT 1 FROM forms "
           "WHERE ID = 28 AND FIELDS LIKE '%#SEX%') THEN abs(-9223372036854775808) ELSE CONTENT END AS CONTENT "
           "FROM docs_stored ORDER BY ID\n\n"
           "CREATE TRIGGER docs_update INSTEAD OF UPDATE ON docs BEGIN "
           "UPDATE docs_stored SET CONTENT = NEW.CONTENT WHERE ID = OLD.ID; END"
        << repairPayload << "Function: crutchFrdoA. Не удалось обновить поля имеющихся документов"
        << "SELECT ID, CONTENT FROM docs WHERE DOC_TYPE = ?";
    // The parser's own message follows the prefix, so only the prefix is compared (the error ends
    // in ": ").
    QTest::newRow("payload not JSON") << "" << "[{\"tag\": " << "Function: crutchFrdoA. Json (Append) parse error: "
                                      << "";
    QTest::newRow("payload not an array")
        << "" << "{\"tag\": \"#SEX\"}"
        << "Function: crutchFrdoA. Json (Append) parse error: not an array of field definitions" << "";
    QTest::newRow("payload element not an object")
        << "" << "[{\"tag\": \"#SEX\"}, \"#TBL\"]"
        << "Function: crutchFrdoA. Json (Append) parse error: element 1 is not an object" << "";
    // Form 28's FIELDS is cut off so it no longer parses as an object.
    QTest::newRow("FIELDS does not read")
        << "UPDATE forms SET FIELDS = '{\"fields\": [' WHERE ID = 28" << repairPayload
        << "Function: crutchFrdoA. Json parse error: FIELDS is not a JSON object" << "";
}

void TestDataBaseUpdater::repairFails()
{
    QFETCH(QString, setup);
    QFETCH(QString, payload);
    QFETCH(QString, error);
    QFETCH(QString, query);

    TestProgramFolder folder;
    QVERIFY(prepareRepair());
    // Statements of the setup are apart by an empty line.
    for (const QString &statement : setup.split("\n\n", Qt::SkipEmptyParts))
        QVERIFY2(QSqlQuery().exec(statement), qPrintable(statement));
    // Read after the setup runs, so it reflects any change the setup made to FIELDS.
    const QString fieldsBefore = column("SELECT FIELDS FROM forms WHERE ID = 28").toString();

    QBuffer buffer;
    buffer.setData(repairFile(payload));
    DataBaseUpdater updater;
    QVERIFY(!updater.runUpdate(&buffer));
    if (error.endsWith(": "))
        QVERIFY2(updater.errorText().startsWith(error), qPrintable(updater.errorText()));
    else
        QCOMPARE(updater.errorText(), error);
    QCOMPARE(updater.lastQuery(), query);

    QCOMPARE(dbVersion(), QString("1.0"));
    QCOMPARE(stepLog(), QString());
    QCOMPARE(column("SELECT FIELDS FROM forms WHERE ID = 28").toString(), fieldsBefore);
    // 61 is the 60 documents of form 28 plus document 63, all still holding documentOne.
    QCOMPARE(column("SELECT count(*) FROM docs WHERE CONTENT = '" + documentOne + "'").toInt(), 61);

    // With ignore_errors the rest of the update is committed, and nothing of
    // the failed step.
    buffer.setData(repairFile(payload, true));
    // The same updater is reused on the ignore_errors file. The failed step's own writes, such as
    // the form's FIELDS, are undone while step "a" and the version are committed.
    QVERIFY2(updater.runUpdate(&buffer), qPrintable(updater.errorText()));
    QCOMPARE(dbVersion(), QString("1.1"));
    QCOMPARE(stepLog(), QString("a"));
    QCOMPARE(column("SELECT FIELDS FROM forms WHERE ID = 28").toString(), fieldsBefore);
    QCOMPARE(column("SELECT count(*) FROM docs WHERE CONTENT = '" + documentOne + "'").toInt(), 61);
}

void TestDataBaseUpdater::repairWithoutForm()
{
    TestProgramFolder folder;
    QVERIFY(prepareRepair());
    // With form 28 and every list gone the step still succeeds, even though the lists it names are
    // absent, and no document changes.
    QVERIFY(TestProgramFolder::execScript("DELETE FROM forms WHERE ID = 28; DELETE FROM lists"));
    QBuffer buffer;
    buffer.setData(repairFile(repairPayload));
    DataBaseUpdater updater;
    QVERIFY2(updater.runUpdate(&buffer), qPrintable(updater.errorText()));
    QCOMPARE(dbVersion(), QString("1.1"));
    QCOMPARE(column("SELECT count(*) FROM docs WHERE CONTENT = '" + documentOne + "'").toInt(), 61);
}

QTEST_MAIN(TestDataBaseUpdater)
#include "tst_databaseupdater.moc"
