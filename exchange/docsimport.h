#pragma once

// The import of documents from a workbook: one document per spreadsheet row
// of a range, its cells mapped to docs columns and field values by the items
// of an export template.
//
//   XlsxDocument book(path);                       // check book.isLoaded()
//   DocsImport import(fields, formFields, docType, dateFormat);
//   if (!import.run(book, fromRow, toRow)) import.errorString();
//   import.unreadableCells();                      // items that name no column
//
// All documents of a run are stored in one transaction, or none.

#include "documents/formfields.h"
#include "exchange/exportfields.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class XlsxDocument;

class DocsImport
{
public:
    // Row 1 holds the titles the export writes.
    static constexpr int firstDocumentRow = 2;

    DocsImport(const ExportFields &items, const FormFields &fields, int docType, const QString &dateFormat);

    // Inserts a document for every row of fromRow..toRow (from row 2 at the
    // earliest) that holds a value in a mapped column. False, with nothing
    // stored, when an insert or the commit fails.
    bool run(const XlsxDocument &book, int fromRow, int toRow, const QDate &today = QDate::currentDate());

    int importedCount() const { return imported; }
    // The driver's error text of the failed run.
    QString errorString() const { return error; }
    // One address per item whose "col" names no column (the item's "col" and
    // the first row of the range): those cells stay empty.
    QStringList unreadableCells() const { return unreadable; }

    // The date a cell gives: a date cell as it is, any other value's text
    // read with the format; a null date when it does not read.
    static QDate cellDate(const QVariant &value, const QString &format);

private:
    struct Item
    {
        int column = 0; // 0: names no column
        QString col;
        QString tag;
        int fieldType = -1; // the first field with the tag, -1 for none
        QString fieldFormat;
        int entry = -1; // index into entries
    };
    // An entry of the content, in the order of its tag among all tags: its
    // text as QJsonDocument writes it, split where a row's "format" and
    // "value" go (the first and the last of its keys).
    struct Entry
    {
        QByteArray head; // '    "tag": {' and a line break
        QByteArray members; // the fixed keys' lines, without the last line break
    };

    QVector<Item> items;
    QVector<Entry> entries;
    int dateExEntry = -1; // where "#DATE_EX" goes among the entries
    int docType;
    QString dateFormat;
    int imported = 0;
    QString error;
    QStringList unreadable;
};
