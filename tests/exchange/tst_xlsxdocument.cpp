#include "core/xlsx/xlsxdocument.h"
#include "filesizelimit.h"
#include "pythonscript.h"
#include "testfiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The Python scripts beside this test: makebook.py makes a workbook in the
// shapes other producers write, dumpbook.py prints what openpyxl sees in one.
QString script(const QString &name)
{
    QFile file(qEnvironmentVariable("VELORIX_SOURCE_DIR") + "/tests/exchange/" + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The values (cached ones for formulas) and styles of the first sheet, the
// rest of the workbook and a digest of every part, as openpyxl reads them.
QJsonObject dumpBook(const QString &path)
{
    QByteArray output;
    QString error;
    if (!runReadingPythonScript(script("dumpbook.py"), {path}, &output, &error)) {
        qWarning().noquote() << error;
        return QJsonObject();
    }
    return QJsonDocument::fromJson(output).object();
}

// openpyxl makes the workbook, then its zip is rewritten with shared strings
// (one rich text with a phonetic run), an inline string, rows and cells
// without "r", cached formula values, an extension list, optionally the x:
// prefix, and the first sheet stored as sheet2.xml after the second sheet.
// Each kind is made once and copied.
bool makeBook(const QString &path, const QStringList &flags)
{
    static QTemporaryDir made;
    const QString original = made.filePath(flags.join('-') + "-book.xlsx");
    if (!QFile::exists(original)) {
        QString error;
        if (!made.isValid() || !runPythonScript(script("makebook.py"), QStringList{original} + flags, nullptr, &error)) {
            qWarning().noquote() << error;
            return false;
        }
    }
    QFile::remove(path);
    return QFile::copy(original, path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The value as openpyxl's dump writes it, for comparison.
QJsonArray asDumped(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return {"bool", value.toBool()};
    case QMetaType::LongLong:
        return {"int", double(value.toLongLong())};
    case QMetaType::Double:
        return {"float", value.toDouble()};
    case QMetaType::QDate:
        return {"datetime", value.toDate().toString(Qt::ISODate) + "T00:00:00"};
    case QMetaType::QDateTime:
        return {"datetime", value.toDateTime().toString("yyyy-MM-ddTHH:mm:ss")};
    case QMetaType::QTime:
        return {"time", value.toTime().toString("HH:mm:ss")};
    case QMetaType::QString:
        return {"str", value.toString()};
    default:
        return {QString("unexpected type ") + value.typeName()};
    }
}

// Every cell of the first sheet reads as openpyxl reads it.
void compareWithOpenpyxl(const XlsxDocument &doc, const QJsonObject &dump)
{
    const QJsonObject cells = dump["cells"].toObject();
    QVERIFY(!cells.isEmpty());
    for (int row = 1; row <= dump["maxRow"].toInt() + 1; ++row) {
        for (int column = 1; column <= dump["maxColumn"].toInt() + 1; ++column) {
            const QString address = XlsxDocument::columnName(column) + QString::number(row);
            const QVariant value = doc.read(address);
            QCOMPARE(doc.read(row, column), value);
            const QJsonValue expected = cells.value(address);
            if (expected.isUndefined()) {
                QVERIFY2(!value.isValid(), qPrintable(address + ": " + value.toString()));
                continue;
            }
            QJsonArray wanted = expected.toArray();
            if (wanted[0] == "float" && value.userType() == QMetaType::LongLong)
                wanted[0] = "int"; // an integral number reads as an integer
            QCOMPARE(QJsonDocument(asDumped(value)).toJson(QJsonDocument::Compact),
                     QJsonDocument(wanted).toJson(QJsonDocument::Compact));
        }
    }
}

// The parts of after are those of before without the dropped ones, in the
// same order, and byte for byte the same but for the changed ones.
void comparePartsKept(const QJsonObject &before, const QJsonObject &after, const QStringList &dropped,
                      const QStringList &changed)
{
    QJsonArray kept;
    for (const QJsonValue &part : before["parts"].toArray()) {
        if (!dropped.contains(part.toArray()[0].toString()))
            kept.append(part);
    }
    const QJsonArray parts = after["parts"].toArray();
    QCOMPARE(parts.size(), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        const QString name = kept[i].toArray()[0].toString();
        QCOMPARE(parts[i].toArray()[0].toString(), name);
        if (!changed.contains(name))
            QVERIFY2(parts[i].toArray()[1] == kept[i].toArray()[1], qPrintable(name));
    }
}

} // namespace

class TestXlsxDocument : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void readsLikeOpenpyxl_data();
    void readsLikeOpenpyxl();
    void writeKeepsTheRest_data();
    void writeKeepsTheRest();
    void writeInMemory();
    void saveOverSource();
    void failedSaveKeepsTarget_data();
    void failedSaveKeepsTarget();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void unreadableInput_data();
    void unreadableInput();

private:
    QTemporaryDir dir;
};

void TestXlsxDocument::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("C7") << "C7" << 7 << 3;
    QTest::newRow("AA10") << "AA10" << 10 << 27;
    QTest::newRow("lower case") << "ab2" << 2 << 28;
    QTest::newRow("last cell") << "XFD1048576" << 1048576 << 16384;
    QTest::newRow("placeholder text") << "колонка excel1" << 0 << 0;
    QTest::newRow("row 0") << "A0" << 0 << 0;
    QTest::newRow("no row") << "A" << 0 << 0;
    QTest::newRow("no column") << "12" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("beyond columns") << "XFE1" << 0 << 0;
    QTest::newRow("beyond rows") << "A1048577" << 0 << 0;
    QTest::newRow("sign") << "A-1" << 0 << 0;
    QTest::newRow("space") << "A 1" << 0 << 0;
}

void TestXlsxDocument::addresses()
{
    QFETCH(QString, address);
    QFETCH(int, row);
    QFETCH(int, column);
    int r = 0, c = 0;
    QCOMPARE(XlsxDocument::parseAddress(address, &r, &c), row > 0);
    if (row > 0) {
        QCOMPARE(r, row);
        QCOMPARE(c, column);
        QCOMPARE(XlsxDocument::columnName(column), address.toUpper().left(address.indexOf(QRegExp("\\d"))));
    }
    XlsxDocument doc;
    QCOMPARE(doc.write(address, "x"), row > 0);
    QCOMPARE(doc.read(address).isValid(), row > 0);
}

void TestXlsxDocument::readsLikeOpenpyxl_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("default namespace") << QStringList();
    QTest::newRow("x: prefix") << QStringList{"prefix"};
    QTest::newRow("1904 dates") << QStringList{"date1904"};
}

void TestXlsxDocument::readsLikeOpenpyxl()
{
    QFETCH(QStringList, flags);
    const QString path = dir.filePath("read.xlsx");
    QVERIFY(makeBook(path, flags));
    const QJsonObject dump = dumpBook(path);
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    compareWithOpenpyxl(doc, dump);
    // The shapes that matter most, stated once.
    QCOMPARE(doc.read("C2"), QVariant(qlonglong(1000000)));
    QCOMPARE(doc.read("C2").toString(), QString("1000000"));
    QCOMPARE(doc.read("A3"), QVariant(QDate(2021, 3, 5)));
    // The same serial numbers count from 1904 in a workbook that says so.
    const QDate serialDate = flags.contains("date1904") ? QDate(2025, 3, 6) : QDate(2021, 3, 5);
    QCOMPARE(doc.read("C3"), QVariant(serialDate));
    QCOMPARE(doc.read("D3"), QVariant(serialDate));
    QCOMPARE(doc.read("E3"), QVariant(QDateTime(serialDate, QTime(18, 0))));
    QCOMPARE(doc.read("F3"), QVariant(12.5));
    QCOMPARE(doc.read("A7"), QVariant("Жирный и обычный"));
    // CDATA holding the cell's own end tag.
    QCOMPARE(doc.read("B7"), QVariant(flags.contains("prefix") ? "Встроенная </x:c> строка" : "Встроенная </c> строка"));
    QCOMPARE(doc.read("C8"), QVariant("третья"));
    QCOMPARE(doc.read("E9"), QVariant("E девять"));
    QCOMPARE(doc.read("B4"), QVariant("Иванов!"));
}

void TestXlsxDocument::writeKeepsTheRest_data()
{
    readsLikeOpenpyxl_data();
}

void TestXlsxDocument::writeKeepsTheRest()
{
    QFETCH(QStringList, flags);
    const QString source = dir.filePath("template.xlsx");
    const QString target = dir.filePath("filled.xlsx");
    QVERIFY(makeBook(source, flags));
    const QJsonObject before = dumpBook(source);
    const QByteArray sourceBytes = fileBytes(source);

    const QList<QPair<QString, QString>> writes = {
        {"A1", "Новый заголовок"},          // styled, was a shared string
        {"C4", "=SUM(A1:A2)"},              // was a formula; stays text
        {"B5", "<&> \"кавычки\" 'апостроф'"},
        {"D8", "в строке без r"},           // appended to a row without "r"
        {"B9", "перед D9"},                 // inserted before a cell
        {"A6", " пробел в начале"},         // a new row between rows
        {"Z20", "в новой строке"},          // a new row after the last
        {"C2", ""},                         // empties the cell
        {"E3", QString::fromUtf8("😀 эмодзи\x01 и\xef\xbf\xbf управляющий")},
        {"J11", "2"},                       // inside the table
        {"L5", "курсив столбца"},           // a new cell takes its column's style
    };
    {
        XlsxDocument doc(source);
        QVERIFY(doc.isLoaded());
        for (const auto &write : writes)
            QVERIFY(doc.write(write.first, write.second));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    QCOMPARE(fileBytes(source), sourceBytes);

    const QJsonObject after = dumpBook(target);
    QJsonObject expected = before["cells"].toObject();
    for (const auto &write : writes) {
        QString text = write.second;
        text.remove(QChar(0x01)).remove(QChar(0xFFFF));
        if (text.isEmpty())
            expected.remove(write.first);
        else
            expected[write.first] = QJsonArray{"str", text};
    }
    QCOMPARE(after["cells"].toObject(), expected);

    // Styles: every styled cell keeps its style, the written ones too.
    const QJsonObject stylesBefore = before["styles"].toObject();
    const QJsonObject stylesAfter = after["styles"].toObject();
    for (auto it = stylesBefore.begin(); it != stylesBefore.end(); ++it)
        QCOMPARE(stylesAfter.value(it.key()), it.value());
    QCOMPARE(stylesAfter["A1"].toArray()[0].toBool(), true);
    QCOMPARE(stylesAfter["A1"].toArray()[2].toString(), QString("00FFFF00"));
    QCOMPARE(stylesAfter["L5"].toArray()[1].toBool(), true);
    QCOMPARE(after["meta"].toObject(), before["meta"].toObject());
    QCOMPARE(after["meta"].toObject()["charts"].toInt(), 1);
    QCOMPARE(after["meta"].toObject()["second"].toArray(), (QJsonArray{"Другой лист", 7}));

    // A formula was written over: the calculation chain is gone, named
    // nowhere; every other part but the written sheet is byte for byte the
    // same, in the same order.
    QVERIFY(before["calcChainNamed"].toBool());
    QVERIFY(!after["calcChainNamed"].toBool());
    comparePartsKept(before, after, {"xl/calcChain.xml"},
                     {"xl/worksheets/sheet2.xml", "[Content_Types].xml", "xl/_rels/workbook.xml.rels"});
    // Outside its cells the sheet XML is as it was, prefixes and extensions included.
    const QString xmlBefore = before["sheetXml"].toString();
    const QString xmlAfter = after["sheetXml"].toString();
    const QString dataTag = flags.contains("prefix") ? "x:sheetData>" : "sheetData>";
    const QString tail = xmlBefore.mid(xmlBefore.lastIndexOf("</" + dataTag));
    QVERIFY(tail.contains("extLst") && tail.contains("legacyDrawing") && tail.contains("tableParts"));
    QVERIFY(xmlAfter.endsWith(tail));
    QString head = xmlBefore.left(xmlBefore.indexOf("<" + dataTag));
    head.replace("ref=\"A1:K11\"", "ref=\"A1:Z20\"");
    QVERIFY(xmlAfter.startsWith(head));

    XlsxDocument reopened(target);
    QVERIFY(reopened.isLoaded());
    compareWithOpenpyxl(reopened, after);
}

void TestXlsxDocument::writeInMemory()
{
    const QString source = dir.filePath("memory.xlsx");
    QVERIFY(makeBook(source, {}));
    XlsxDocument doc(source);
    QCOMPARE(doc.read("A2"), QVariant("Иванов"));
    QVERIFY(doc.write("A2", "Петров"));
    QVERIFY(doc.write(2, 3, "текст"));
    QCOMPARE(doc.read("A2"), QVariant("Петров"));
    QCOMPARE(doc.read("C2"), QVariant("текст"));
    QCOMPARE(doc.read("B2"), QVariant("Пётр")); // the row's other cells stay
    QVERIFY(doc.write("A2", ""));
    QVERIFY(!doc.read("A2").isValid());
    QVERIFY(!doc.write(0, 1, "x"));
    QVERIFY(!doc.write(1, 0, "x"));
    QVERIFY(!doc.write("колонка excel5", "x"));
}

void TestXlsxDocument::saveOverSource()
{
    const QString path = dir.filePath("same.xlsx");
    QVERIFY(makeBook(path, {"prefix"}));
    const QJsonObject before = dumpBook(path);
    {
        XlsxDocument doc(path);
        QVERIFY(doc.write("A2", "Сидоров"));
        QVERIFY(doc.write("A12", "Новая"));
        QVERIFY2(doc.saveAs(path), qPrintable(doc.errorString()));
    }
    const QJsonObject after = dumpBook(path);
    QJsonObject expected = before["cells"].toObject();
    expected["A2"] = QJsonArray{"str", "Сидоров"};
    expected["A12"] = QJsonArray{"str", "Новая"};
    QCOMPARE(after["cells"].toObject(), expected);
    QCOMPARE(after["meta"].toObject(), before["meta"].toObject());
    comparePartsKept(before, after, {}, {"xl/worksheets/sheet2.xml"});
    QCOMPARE(QDir(dir.path()).entryList({"same*"}, QDir::Files), QStringList{"same.xlsx"});
}

void TestXlsxDocument::failedSaveKeepsTarget_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("target is a folder") << false;
    QTest::newRow("read-only folder") << true;
}

void TestXlsxDocument::failedSaveKeepsTarget()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir folder;
    QString target = folder.filePath("out.xlsx");
    QString kept = target;
    if (readOnlyFolder) {
        QVERIFY(writeFile(target, "последний месяц"));
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QVERIFY(QDir(folder.path()).mkdir("out.xlsx"));
        kept = target + "/inside.txt";
        QVERIFY(writeFile(kept, "последний месяц"));
    }
    XlsxDocument doc;
    QVERIFY(doc.write("A1", "новое"));
    const bool saved = doc.saveAs(target);
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!saved);
    QVERIFY(!doc.errorString().isEmpty());
    QCOMPARE(fileBytes(kept), QByteArray("последний месяц"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out.xlsx"});
}

// The system's reason, in Russian, for a file that cannot be written to the
// end: a small book fails when the save file is committed, a large one while
// the zip is written.
void TestXlsxDocument::failedWriteSaysWhy_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full, small book") << 1 << true << "" << "Файл слишком большой";
    QTest::newRow("full, large book") << 4000 << true << "" << "Файл слишком большой";
    QTest::newRow("no folder") << 1 << false << "нет/" << "Нет такого файла или каталога";
}

void TestXlsxDocument::failedWriteSaysWhy()
{
    QFETCH(int, cells);
    QFETCH(bool, limited);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QTemporaryDir out;
    XlsxDocument doc;
    for (int row = 1; row <= cells; ++row)
        QVERIFY(doc.write(row, 1, QString::number(row * 7919) + QStringLiteral(" ячейка")));
    bool saved = true;
    {
        FileSizeLimit limit(limited ? 256 : RLIM_INFINITY);
        QVERIFY(limit.isSet());
        saved = doc.saveAs(out.filePath(folder + "out.xlsx"));
    }
    QVERIFY(!saved);
    QCOMPARE(doc.errorString(), reason);
    QVERIFY(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestXlsxDocument::unreadableInput_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("refusal"); // why a damaged workbook is refused; empty for no workbook
    QTest::newRow("missing") << QByteArray() << false << "";
    QTest::newRow("empty file") << QByteArray() << true << "";
    QTest::newRow("text") << QByteArray("Фамилия;Имя\nИванов;Пётр\n") << true << "";
    QTest::newRow(".xls") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0') << true << "";
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("garbage") << garbage << true << "";
    QTest::newRow("zip start") << QByteArray("PK\x03\x04garbage", 11) << true << "архив книги повреждён";
}

void TestXlsxDocument::unreadableInput()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, refusal);
    const QString path = dir.filePath("input.xls");
    QFile::remove(path);
    if (exists)
        QVERIFY(writeFile(path, content));
    XlsxDocument doc(path);
    QVERIFY(!doc.isLoaded());
    QCOMPARE(doc.isRefused(), !refusal.isEmpty());
    QVERIFY(!doc.errorString().isEmpty());
    QVERIFY2(doc.errorString().contains(refusal.isEmpty() ? "" : refusal), qPrintable(doc.errorString()));
    QVERIFY(!doc.read("A1").isValid());
    QVERIFY(doc.write("A1", "Заголовок"));
    QVERIFY(doc.write("C5", "& < >"));
    const QString target = dir.filePath("fromempty.xlsx");
    QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    if (exists)
        QCOMPARE(fileBytes(path), content);
    const QJsonObject dump = dumpBook(target);
    QCOMPARE(dump["cells"].toObject(),
             (QJsonObject{{"A1", QJsonArray{"str", "Заголовок"}}, {"C5", QJsonArray{"str", "& < >"}}}));
    XlsxDocument reopened(target);
    QVERIFY2(reopened.isLoaded(), qPrintable(reopened.errorString()));
    QCOMPARE(reopened.read("C5"), QVariant("& < >"));
}

QTEST_MAIN(TestXlsxDocument)
#include "tst_xlsxdocument.moc"
