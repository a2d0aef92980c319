// A register of 100,000 diplomas exported into the shipped template and
// imported back: the sheet inflates to some 200 MB. Under the sanitizers,
// where that takes minutes, a tenth of it.
#include "core/documents/doccontent.h"
#include "core/documents/formfields.h"
#include "core/exchange/docsexport.h"
#include "core/exchange/docsimport.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "core/xlsx/xlsxdocument.h"
#include "core/xlsx/xlsxlimits.h"
#include "testprogramfolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

#ifdef __SANITIZE_ADDRESS__
const int documents = 10000;
#else
const int documents = 100000;
#endif

// Documents of the shipped diploma type, every field filled with a text of its own.
bool addDocuments(const FormFields &fields, int count)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery insert;
    insert.prepare("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
                   "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
                   "VALUES (?, ?, ?, ?, ?, ?, 30, ?, ?, '2024-07-01', ?, 0, '', ?)");
    const QStringList lastNames = {"Иванов", "Петрова", "Сидоров", "Кузнецова", "Смирнов", "Попова"};
    // One content, its number replaced for each document.
    DocContent content = DocContent::skeleton(fields);
    for (const QString &tag : content.tags()) {
        ContentEntry entry = content.entry(tag);
        entry.setText(QStringLiteral("%1 №%2").arg(tag.mid(1).toLower(), "{N}"));
        content.setEntry(tag, entry);
    }
    const QString text = content.toText();
    for (int i = 0; i < count; ++i) {
        for (const QVariant &value : QVariantList{"1158", QString::number(100000 + i), "Пётр",
                                                  lastNames.at(i % lastNames.size()), "Сергеевич", "2004-05-06",
                                                  QString("ТМ-%1").arg(i % 40), "2024-06-30", i % 17 == 0 ? 1 : 0,
                                                  QString(text).replace("{N}", QString::number(i))})
            insert.addBindValue(value);
        if (!insert.exec()) {
            qWarning("%s", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

} // namespace

class TestLargeRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void exportImportsBack();
    void saveBeyondHeldSizeRefused();
};

// The exported workbook reads, and its import stores every document with
// the docs columns and field values it had.
void TestLargeRoundTrip::exportImportsBack()
{
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    QSqlQuery form("SELECT FIELDS FROM forms WHERE ID = 30");
    QVERIFY(form.next());
    const FormFields fields = FormFields::fromStored(form.value(0));
    QVERIFY(addDocuments(fields, documents));
    ExportTemplate tmpl;
    QVERIFY(ExportStore().read(1, &tmpl, nullptr));

    const QString path = folder.filePath("exports/all.xlsx");
    {
        QSqlQuery docs;
        QVERIFY(DocsExport::selectDocuments(docs, QString(), {}));
        XlsxDocument book(tmpl.templateFile());
        QVERIFY(book.isLoaded());
        QCOMPARE(DocsExport(tmpl).fill(book, docs), documents);
        QVERIFY2(book.saveAs(path), qPrintable(book.errorString()));
    }
    const XlsxDocument back(path);
    QVERIFY2(back.isLoaded(), qPrintable(back.errorString()));
    QCOMPARE(back.lastRow(), documents + 1);

    DocsImport import(tmpl.fields, fields, 30, tmpl.dateFormat);
    QVERIFY2(import.run(back, tmpl.firstDataRow(), back.lastRow()), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), documents);
    // Every docs column and every field of each imported document as the
    // exported one had it.
    QString differs = "b.DOC_TYPE IS NOT 30";
    for (const char *column : {"BLANK_SER", "BLANK_NO", "FNAME", "LNAME", "MNAME", "BIRTH_DATE", "ISSUE_DATE", "DUPLICATE"})
        differs += QString(" OR a.%1 IS NOT b.%1").arg(column);
    for (const FieldDef &field : fields.fields())
        differs += QString(" OR json_extract(a.CONTENT, '$.\"%1\".value') IS NOT json_extract(b.CONTENT, '$.\"%1\".value')")
                       .arg(field.tag());
    QSqlQuery differing(QString("SELECT COUNT(*) FROM docs a JOIN docs b ON b.ID = a.ID + %1 WHERE a.ID <= %1 AND (%2)")
                            .arg(documents)
                            .arg(differs));
    QVERIFY2(differing.next(), qPrintable(differing.lastError().text()));
    QCOMPARE(differing.value(0).toInt(), 0);
    QSqlQuery numbered(QString("SELECT COUNT(*) FROM docs WHERE ID > %1 "
                               "AND json_extract(CONTENT, '$.\"#SNILS\".value') = 'snils №' || (ID - %1 - 1)")
                           .arg(documents));
    QVERIFY(numbered.next());
    QCOMPARE(numbered.value(0).toInt(), documents);
}

// An export whose sheet would be larger than a workbook the layer reads back
// is refused, and nothing is written: with the bound lowered to 1 MB, a
// thousand documents (some 2 MB of sheet).
void TestLargeRoundTrip::saveBeyondHeldSizeRefused()
{
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    QSqlQuery form("SELECT FIELDS FROM forms WHERE ID = 30");
    QVERIFY(form.next());
    QVERIFY(addDocuments(FormFields::fromStored(form.value(0)), 1000));
    ExportTemplate tmpl;
    QVERIFY(ExportStore().read(1, &tmpl, nullptr));
    XlsxLimits::Bounds lowered;
    lowered.maxHeldSize = 1024 * 1024;
    const XlsxLimits::ScopedBounds scope(lowered);
    QSqlQuery docs;
    QVERIFY(DocsExport::selectDocuments(docs, QString(), {}));
    XlsxDocument book(tmpl.templateFile());
    QVERIFY2(book.isLoaded(), qPrintable(book.errorString()));
    QCOMPARE(DocsExport(tmpl).fill(book, docs), 1000);
    const QString path = folder.filePath("exports/all.xlsx");
    QVERIFY(!book.saveAs(path));
    QVERIFY2(book.errorString().contains("больше 1 МБ"), qPrintable(book.errorString()));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestLargeRoundTrip)
#include "tst_largeroundtrip.moc"
