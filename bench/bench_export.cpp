// Exporting 10,000 documents of the exported type into the shipped styled
// template (31 columns, so 310,000 text cells), as the export dialog does it:
// template row, documents statement, values, workbook, save. In the same run,
// when libxlsxwriter was found at build time, xlsxwriter_reference has that
// library write the same cells into a new workbook, for reference (in a
// process of its own, since its minizip and QuaZip's share symbol names).
//
//   bench_export [documents]      (default 10000)
//
// Prints the best of three runs of each (taking turns), and their ratio.

#include "benchdatabase.h"

#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "core/documents/doccontent.h"
#include "core/documents/formfields.h"
#include "core/exchange/docsexport.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "core/xlsx/xlsxdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <QProcess>

#include <cstdio>

namespace {

// The shipped docs.db with documents of the shipped diploma type, every field filled.
bool createDatabase(const QString &path, int documents)
{
    // Opens the database and runs the shipped SQL script. It then reads the stored fields of the
    // form with ID 30, and these fields shape every document's content.
    QSqlDatabase db = openBenchDatabase(path);
    if (!db.isOpen() || !runBenchScript(db, QStringLiteral(VELORIX_SOURCE_DIR "/resources/shipped.sql")))
        return false;
    QSqlQuery form(QStringLiteral("SELECT FIELDS FROM forms WHERE ID = 30"), db);
    if (!form.next())
        return false;
    const FormFields fields = FormFields::fromStored(form.value(0));

    // All inserts run in one transaction, which is committed once at the end.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, ISSUE_DATE, "
        "EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) VALUES (?, ?, ?, ?, ?, ?, 30, ?, ?, ?, ?, 0, '', ?)"));
    const QStringList lastNames = {"Иванов", "Петрова", "Сидоров", "Кузнецова", "Смирнов", "Попова"};
    for (int i = 0; i < documents; ++i) {
        // Each document starts from a fresh skeleton, and every tag is filled with a text naming
        // the tag and the document. For example, a tag "#ABC" in document 7 gets "Значение abc
        // документа 7".
        DocContent content = DocContent::skeleton(fields);
        for (const QString &tag : content.tags()) {
            ContentEntry entry = content.entry(tag);
            entry.setText(QStringLiteral("Значение %1 документа %2").arg(tag.mid(1).toLower()).arg(i));
            content.setEntry(tag, entry);
        }
        insert.addBindValue(QStringLiteral("1158"));
        // Blank numbers start at 100000. For example, i = 5 gives "100005".
        insert.addBindValue(QStringLiteral("%1").arg(100000 + i, 6, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("Пётр"));
        insert.addBindValue(lastNames.at(i % lastNames.size()));
        insert.addBindValue(QStringLiteral("Сергеевич"));
        insert.addBindValue(QStringLiteral("2004-05-06"));
        insert.addBindValue(QStringLiteral("ТМ-%1").arg(i % 40));
        insert.addBindValue(QStringLiteral("2024-06-30"));
        insert.addBindValue(QStringLiteral("2024-07-01"));
        // Every 17th document (i = 0, 17, 34, …) is flagged as a duplicate.
        insert.addBindValue(i % 17 == 0 ? 1 : 0);
        insert.addBindValue(content.toText());
        if (!insert.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

// The statement and the values of every cell, nothing written.
qint64 valuesOnce()
{
    // Reads template 1, selects every document and computes each field's value, with no workbook
    // involved. The lengths are summed so that the values are used.
    QElapsedTimer clock;
    clock.start();
    ExportTemplate tmpl;
    QSqlQuery docs;
    if (!ExportStore().read(1, &tmpl, nullptr) || !DocsExport::selectDocuments(docs, QString(), {}))
        return -1;
    DocsExport exporter(tmpl);
    qint64 length = 0;
    while (docs.next()) {
        exporter.setDocument(docs.record());
        for (int i = 0; i < tmpl.fields.count(); ++i)
            length += exporter.value(tmpl.fields.at(i).tag).size();
    }
    // An empty result counts as a failure: with no documents or only empty values, the result is
    // -1.
    return length > 0 ? clock.elapsed() : -1;
}

struct Timing
{
    // The total runs from before the template read to after the save.
    qint64 total = 0;
    qint64 fill = 0; // statement, values and cells
    qint64 save = 0;
    int documents = 0;
};

// Reads the template and the document statement, loads the template workbook, fills it and saves
// it to `out`. It prints the failing step to stderr and returns false.
bool exportOnce(const QString &out, Timing *timing)
{
    QElapsedTimer clock;
    clock.start();
    ExportTemplate tmpl;
    QSqlError error;
    QSqlQuery docs;
    if (!ExportStore().read(1, &tmpl, &error) || !DocsExport::selectDocuments(docs, QString(), {})) {
        std::fprintf(stderr, "export statements failed\n");
        return false;
    }
    XlsxDocument book(tmpl.templateFile());
    if (!book.isLoaded()) {
        std::fprintf(stderr, "template not loaded: %s\n", qPrintable(book.errorString()));
        return false;
    }
    // fill() returns the number of documents written, which is later used to count the cells.
    timing->documents = DocsExport(tmpl).fill(book, docs);
    timing->fill = clock.elapsed();
    if (!book.saveAs(out)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(book.errorString()));
        return false;
    }
    timing->total = clock.elapsed();
    // The save time is whatever the total holds beyond the fill.
    timing->save = timing->total - timing->fill;
    return true;
}

#ifdef VELORIX_XLSXWRITER_REFERENCE
// The texts of every cell the export writes, a line per row and a tab
// between cells (not timed).
bool writeExportedCells(const QString &path)
{
    // Writes a header line of the export's titles, then one tab-separated line of values per
    // document. The reference process reads this file.
    ExportTemplate tmpl;
    QSqlQuery docs;
    if (!ExportStore().read(1, &tmpl, nullptr) || !DocsExport::selectDocuments(docs, QString(), {}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(DocsExport::headerTitles().join(QLatin1Char('\t')).toUtf8() + '\n');
    DocsExport exporter(tmpl);
    while (docs.next()) {
        exporter.setDocument(docs.record());
        QStringList row;
        for (int i = 0; i < tmpl.fields.count(); ++i)
            row << exporter.value(tmpl.fields.at(i).tag);
        file.write(row.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
    return true;
}

// The reference's milliseconds; -1 when it failed.
qint64 libxlsxwriterOnce(const QString &cells, const QString &out)
{
    // Runs the reference program on the cells file and the output path, waiting up to 120 s. A
    // timeout, a nonzero exit code or output that is not a number gives -1. Otherwise its standard
    // output is taken as milliseconds.
    QProcess process;
    process.start(QStringLiteral(VELORIX_XLSXWRITER_REFERENCE), {cells, out});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 ms = process.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? ms : -1;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 documents.
    const int documents = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    // The template copy and docs.db are placed under this temporary program folder.
    setProgramDir(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("templates"));
    if (!QFile::copy(QStringLiteral(VELORIX_SOURCE_DIR "/resources/templates/frdo_spo.xlsx"),
                     dir.filePath(QStringLiteral("templates/frdo_spo.xlsx")))
        || !createDatabase(dir.filePath(QStringLiteral("docs.db")), documents)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    // Sets the global name for document type 30, the type the inserted documents carry.
    docTypeNames = {{30, QStringLiteral("Диплом о среднем профессиональном образовании")}};

    const QString out = dir.filePath(QStringLiteral("export.xlsx"));
#ifdef VELORIX_XLSXWRITER_REFERENCE
    const QString cellsFile = dir.filePath(QStringLiteral("cells.txt"));
    const QString referenceOut = dir.filePath(QStringLiteral("reference.xlsx"));
    if (!writeExportedCells(cellsFile))
        return 1;
#endif
    // The runs of the export and of the reference take turns, so that both
    // meet the same load of the machine.
    Timing best;
    qint64 reference = -1;
    // Each round runs one export and then one reference. The best export is the one with the
    // lowest total.
    for (int run = 0; run < 3; ++run) {
        Timing timing;
        if (!exportOnce(out, &timing))
            return 1;
        // The first run always seeds `best`, since its zero total would otherwise never be beaten.
        if (run == 0 || timing.total < best.total)
            best = timing;
#ifdef VELORIX_XLSXWRITER_REFERENCE
        const qint64 ms = libxlsxwriterOnce(cellsFile, referenceOut);
        if (ms < 0) {
            std::fprintf(stderr, "libxlsxwriter failed\n");
            return 1;
        }
        // The fastest reference run is kept.
        if (reference < 0 || ms < reference)
            reference = ms;
#endif
    }
    // For example, 10000 documents with 31 header titles give 310000 cells.
    const qint64 cells = qint64(best.documents) * DocsExport::headerTitles().size();
    qint64 values = -1;
    // A failed run (-1) replaces `values` only while no run has succeeded, so the result stays -1
    // only if all three fail.
    for (int run = 0; run < 3; ++run) {
        const qint64 ms = valuesOnce();
        if (values < 0 || (ms >= 0 && ms < values))
            values = ms;
    }
    std::printf("export: %d documents, %lld cells into the styled template: %lld ms "
                "(statement, values and cells %lld ms, save %lld ms), %lld bytes\n"
                "  of which the statement and the values alone (separate runs): %lld ms\n",
                best.documents, cells, best.total, best.fill, best.save, QFileInfo(out).size(), values);

#ifdef VELORIX_XLSXWRITER_REFERENCE
    std::printf("libxlsxwriter: the same %lld text cells: %lld ms, %lld bytes\n", cells, reference,
                QFileInfo(referenceOut).size());
    // The ratio prints as 0 when there is no positive reference time.
    std::printf("ratio export / libxlsxwriter: %.2f\n", reference > 0 ? double(best.total) / reference : 0.0);
#else
    // Marks `reference` as used when the reference is not built.
    Q_UNUSED(reference)
    std::printf("libxlsxwriter not found at build time: no reference figure\n");
#endif
    return 0;
}
