#include "docfixture.h"
#include "exchange/docsimport.h"
#include "exchange/xlsx/xlsxdocument.h"
#include "testprogramfolder.h"
#include "writebook.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using DocFixture::field;

namespace {

ExportFields items(const QList<QPair<QString, QString>> &pairs)
{
    ExportFields fields;
    for (const auto &pair : pairs) {
        ExportItem item;
        item.col = pair.first;
        item.tag = pair.second;
        fields.append(item);
    }
    return fields;
}

// Every docs row in ID order, CONTENT parsed.
QList<QVariantMap> docsRows()
{
    QList<QVariantMap> rows;
    QSqlQuery query("SELECT * FROM docs ORDER BY ID");
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 1; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        row["CONTENT"] = QJsonDocument::fromJson(record.value("CONTENT").toString().toUtf8()).object();
        row["CONTENT_TEXT"] = record.value("CONTENT");
        rows << row;
    }
    return rows;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDocsImport : public QObject
{
    Q_OBJECT

private slots:
    void importedValues();
    void failedInsertStoresNothing();
    void cellDate_data();
    void cellDate();
    void emptyWorkbookImportsNothing();
    void contentIsQtJsonText_data();
    void contentIsQtJsonText();
};

void TestDocsImport::importedValues()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormFields fields;
    fields.append(field("#SPEC", "Специальность", 0));
    FieldDef list = field("#LIST", "Пол", 1);
    list.setList(3);
    fields.append(list);
    fields.append(field("#CNT", "Курс", 2));
    fields.append(field("#CNT2", "Номер", 2));
    FieldDef date = field("#DDATE", "Дата приказа", 3);
    date.setFormat("dd.MM.yyyy");
    fields.append(date);
    FieldDef odd = field("#ODATE", "Дата протокола", 3);
    odd.setFormat("yyyy-dd-MM"); // reads an ISO text as another day
    fields.append(odd);
    fields.append(field("#TBL", "Дисциплины", 4));
    FieldDef own = field("#DATE_EX", "Своя дата", 3);
    own.setFormat("dd.MM.yyyy");
    fields.append(own);
    fields.append(field("#UNMAPPED", "Без столбца", 0));
    fields.append(field("#TWICE", "Ранний", 2));
    fields.append(field("#TWICE", "Поздний", 0));
    fields.append(field("#ПРИМ", "Примечание", 5));

    const ExportFields template_ = items({
        {"A", "#LNAME"}, {"B", "#FNAME"}, {"C", "#MNAME"}, {"D", "#BIRTH_DATE"}, {"E", "#DUPLICATE"},
        {"F", "#CNT"}, {"G", "#CNT2"}, {"H", "#DDATE"}, {"I", "#ISSUE_DATE"}, {"J", "#BLANK_NO"},
        {"K", "#TBL"}, {"колонка excel", "#DOC_GROUP"}, {"M", "#EDIT_DATE"}, {"N", "#SPEC"},
        {"O", "#ODATE"}, {"P", "#DATE_EX"}, {"Q", "#TWICE"}, {"R", "#BLANK_SER"}, {"S", "#LIST"},
        {"T", "#ПРИМ"},
    });
    QJsonObject cells{
        {"A2", "О'Коннор"}, {"B2", "Пётр"}, {"D2", "05.03.2001"}, {"E2", "ДУБЛИКАТ"}, {"F2", "12"},
        {"G2", "abc"}, {"H2", bookDate("2021-03-05", "dd.mm.yyyy")}, {"I2", bookDate("2024-06-12", "mm-dd-yy")},
        {"J2", 1000000}, {"K2", "строка 1; строка 2"}, {"M2", "2000-01-01"}, {"N2", "Спец"},
        {"O2", bookDate("2021-03-05", "dd.mm.yyyy")}, {"P2", "01.01.2020"}, {"Q2", "7"}, {"R2", "1158"},
        {"S2", "мужской"},
        {"A3", "Петров"}, {"D3", "2001-03-05"}, {"E3", "Оригинал"}, {"F3", 5}, {"H3", "06.03.2021"},
        {"J3", 2.5}, {"T3", "кав\"ычки \\ таб\tи\nстрока 😀 </>&"},
        {"N5", "Только специальность"},
    };
    const QStringList titles = {"Фамилия", "Имя", "Отчество", "Дата рождения", "Статус"};
    for (int i = 0; i < titles.size(); ++i)
        cells[XlsxDocument::columnName(i + 1) + "1"] = titles.at(i);
    const QString path = folder.filePath("imports/source.xlsx");
    QVERIFY(QDir().mkpath(folder.filePath("imports")));
    QVERIFY(writeBook(path, cells, {"N2"}));

    XlsxDocument book(path);
    QVERIFY(book.isLoaded());
    DocsImport import(template_, fields, 30, "dd.MM.yyyy");
    // Row 1 holds titles; rows 4 and 6-99 hold nothing.
    QVERIFY2(import.run(book, 1, 99, QDate(2024, 7, 1)), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), 3);
    QCOMPARE(import.unreadableCells(), QStringList{"колонка excel2"});

    const QJsonObject dateEx{{"format", "yyyy-MM-dd"}, {"name", "Дата решения комиссии"}, {"type", 3}, {"value", "2024-07-01"}};
    auto content = [&](const QJsonObject &values) {
        QJsonObject result{
            {"#SPEC", QJsonObject{{"type", 0}, {"name", "Специальность"}, {"value", ""}}},
            {"#LIST", QJsonObject{{"type", 1}, {"name", "Пол"}, {"list", 3}, {"value", ""}}},
            {"#CNT", QJsonObject{{"type", 2}, {"name", "Курс"}, {"value", 0}}},
            {"#CNT2", QJsonObject{{"type", 2}, {"name", "Номер"}, {"value", 0}}},
            {"#DDATE", QJsonObject{{"type", 3}, {"name", "Дата приказа"}, {"format", "dd.MM.yyyy"}, {"value", ""}}},
            {"#ODATE", QJsonObject{{"type", 3}, {"name", "Дата протокола"}, {"format", "yyyy-dd-MM"}, {"value", ""}}},
            {"#TBL", QJsonObject{{"type", 4}, {"name", "Дисциплины"}, {"value", ""}}},
            {"#DATE_EX", dateEx},
            {"#UNMAPPED", QJsonObject{{"type", 0}, {"name", "Без столбца"}}},
            {"#TWICE", QJsonObject{{"type", 0}, {"name", "Поздний"}, {"value", 0}}},
            {"#ПРИМ", QJsonObject{{"type", 5}, {"name", "Примечание"}, {"value", ""}}},
        };
        for (auto it = values.begin(); it != values.end(); ++it) {
            QJsonObject entry = result[it.key()].toObject();
            entry["value"] = it.value();
            result[it.key()] = entry;
        }
        return result;
    };
    auto row = [&](const QVariantMap &columns, const QJsonObject &values) {
        QVariantMap result{
            {"BLANK_SER", ""}, {"BLANK_NO", ""}, {"FNAME", ""}, {"LNAME", ""}, {"MNAME", ""},
            {"BIRTH_DATE", ""}, {"DOC_TYPE", 30}, {"DOC_GROUP", ""}, {"ISSUE_DATE", ""},
            {"EDIT_DATE", "2024-07-01"}, {"DUPLICATE", 0}, {"TEMPLATE", 0}, {"TEMPLATE_NAME", ""},
            {"CONTENT", content(values)},
        };
        for (auto it = columns.begin(); it != columns.end(); ++it)
            result[it.key()] = it.value();
        return result;
    };
    const QList<QVariantMap> expected = {
        row({{"BLANK_SER", "1158"}, {"BLANK_NO", "1000000"}, {"FNAME", "Пётр"}, {"LNAME", "О'Коннор"},
             {"BIRTH_DATE", "2001-03-05"}, {"ISSUE_DATE", "2024-06-12"}, {"DUPLICATE", 1}},
            {{"#SPEC", "Спец"}, {"#LIST", "мужской"}, {"#CNT", 12}, {"#DDATE", "05.03.2021"},
             {"#ODATE", "2021-05-03"}, {"#TBL", "строка 1; строка 2"}, {"#TWICE", 7}}),
        row({{"LNAME", "Петров"}, {"BLANK_NO", "2.5"}},
            {{"#CNT", 5}, {"#DDATE", "06.03.2021"}, {"#ПРИМ", "кав\"ычки \\ таб\tи\nстрока 😀 </>&"}}),
        row({}, {{"#SPEC", "Только специальность"}}),
    };
    const QList<QVariantMap> stored = docsRows();
    QCOMPARE(stored.size(), expected.size());
    for (int i = 0; i < stored.size(); ++i) {
        for (const QString &column : expected[i].keys())
            QVERIFY2(stored[i][column] == expected[i][column],
                     qPrintable(QString("row %1 %2: %3").arg(i).arg(column, QJsonDocument(QJsonObject::fromVariantMap(stored[i])).toJson())));
    }
    // CONTENT is the indented text of the Qt JSON writer.
    for (const QVariantMap &doc : stored) {
        const QString text = doc["CONTENT_TEXT"].toString();
        QCOMPARE(text, QString::fromUtf8(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Indented)));
    }
    // Every reader of a Date entry gets the cell's day.
    const DocContent first(stored[0]["CONTENT"].toJsonObject());
    QCOMPARE(first.entry("#ODATE").date(), QDate(2021, 3, 5));
    QCOMPARE(first.entry("#DDATE").date(), QDate(2021, 3, 5));
}

void TestDocsImport::failedInsertStoresNothing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(DocFixture::addDoc(DocFixture::sampleDoc()) > 0);
    // One document is there already: the fifth row of the sheet fails.
    QSqlQuery trigger;
    QVERIFY2(trigger.exec("CREATE TRIGGER fifth BEFORE INSERT ON docs WHEN (SELECT COUNT(*) FROM docs) >= 5 "
                          "BEGIN SELECT RAISE(ABORT, 'пятая строка не вставлена'); END"),
             qPrintable(trigger.lastError().text()));
    QJsonObject cells;
    for (int row = 2; row <= 8; ++row)
        cells["A" + QString::number(row)] = QString("Фамилия %1").arg(row);
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, cells));
    const QByteArray before = fileBytes(folder.filePath("docs.db"));
    QVERIFY(!before.isEmpty());

    XlsxDocument book(path);
    DocsImport import(items({{"A", "#LNAME"}}), FormFields(), 30, "dd.MM.yyyy");
    QVERIFY(!import.run(book, 2, 8));
    QVERIFY2(import.errorString().contains("пятая строка не вставлена"), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), 0);
    QCOMPARE(fileBytes(folder.filePath("docs.db")), before);
    QCOMPARE(docsRows().size(), 1);
}

void TestDocsImport::cellDate_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDate>("date");
    QTest::newRow("date cell, any format") << QVariant(QDate(2021, 3, 5)) << "MM/dd/yy" << QDate(2021, 3, 5);
    QTest::newRow("date and time cell") << QVariant(QDateTime(QDate(2021, 3, 5), QTime(14, 30))) << "dd.MM.yyyy"
                                        << QDate(2021, 3, 5);
    QTest::newRow("text in the format") << QVariant("05.03.2001") << "dd.MM.yyyy" << QDate(2001, 3, 5);
    QTest::newRow("text in another form") << QVariant("2001-03-05") << "dd.MM.yyyy" << QDate();
    QTest::newRow("plain number") << QVariant(qlonglong(44260)) << "dd.MM.yyyy" << QDate();
    QTest::newRow("empty") << QVariant() << "dd.MM.yyyy" << QDate();
}

void TestDocsImport::cellDate()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(QDate, date);
    QCOMPARE(DocsImport::cellDate(value, format), date);
}

void TestDocsImport::emptyWorkbookImportsNothing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    XlsxDocument book(folder.filePath("missing.xlsx"));
    DocsImport import(items({{"A", "#LNAME"}, {"B", "#FNAME"}}), FormFields(), 30, "dd.MM.yyyy");
    QVERIFY(import.run(book, 1, 99));
    QCOMPARE(import.importedCount(), 0);
    QCOMPARE(docsRows().size(), 0);
}

void TestDocsImport::contentIsQtJsonText_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("no fields") << QStringList();
    QTest::newRow("tags before #DATE_EX") << QStringList{"#A", "#B"};
    QTest::newRow("tags after #DATE_EX") << QStringList{"#Z", "#E"};
    QTest::newRow("#DATE_EX itself") << QStringList{"#DATE_EX", "#Z"};
}

void TestDocsImport::contentIsQtJsonText()
{
    QFETCH(QStringList, tags);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormFields fields;
    QList<QPair<QString, QString>> columns{{"A", "#LNAME"}};
    QJsonObject cells{{"A2", "Иванов"}};
    for (int i = 0; i < tags.size(); ++i) {
        fields.append(field(tags.at(i), "Поле", i % 2 ? 2 : 0));
        columns.append({XlsxDocument::columnName(i + 2), tags.at(i)});
        cells[XlsxDocument::columnName(i + 2) + "2"] = QString::number(i + 7);
    }
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, cells));
    XlsxDocument book(path);
    DocsImport import(items(columns), fields, 30, "dd.MM.yyyy");
    QVERIFY(import.run(book, 2, 2));
    const QList<QVariantMap> stored = docsRows();
    QCOMPARE(stored.size(), 1);
    const QString text = stored[0]["CONTENT_TEXT"].toString();
    QCOMPARE(text, QString::fromUtf8(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Indented)));
    QCOMPARE(stored[0]["CONTENT"].toJsonObject().keys().size(), (QSet<QString>(tags.begin(), tags.end()) << "#DATE_EX").size());
    QCOMPARE(stored[0]["CONTENT"].toJsonObject()["#DATE_EX"].toObject()["name"].toString(), QString("Дата решения комиссии"));
}

QTEST_MAIN(TestDocsImport)
#include "tst_docsimport.moc"
