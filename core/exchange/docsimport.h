#pragma once

// The import of documents from a workbook: one document per spreadsheet row
// of a range, its cells mapped to docs columns and field values by the items
// of an export template.
//
//   XlsxDocument book(path);                       // check book.isLoaded()
//   DocsImport import(fields, formFields, docType, dateFormat);
//   if (!import.read(book, fromRow, toRow)) import.errorString();
//   import.unreadableCells();                      // cells that gave no value
//   import.duplicateCount();                       // rows of documents the register has
//   if (!import.store(DocsImport::SkipDuplicates)) import.errorString();
//
// run() reads and stores every row. All documents of a run are stored in one
// transaction, or none.

#include "core/documents/formfields.h"
#include "core/exchange/exportfields.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <string>
#include <utility>
#include <vector>

class XlsxDocument;

class DocsImport
{
public:
    // Row 1 holds the titles the export writes.
    static constexpr int firstDocumentRow = 2;

    DocsImport(const ExportFields &items, const FormFields &fields, int docType, const QString &dateFormat);

    enum Duplicates { ImportDuplicates, SkipDuplicates };

    // Reads the document of every row of fromRow..toRow that holds a value
    // in a mapped column: from row 2 at the earliest, to the sheet's last row
    // at the latest. Stores nothing; false when the register cannot be read
    // and when the rows hold more text than one import stores (100 million
    // characters).
    bool read(const XlsxDocument &book, int fromRow, int toRow, const QDate &today = QDate::currentDate());
    // The rows read.
    int rowCount() const { return int(rows.size()); }
    // The rows read whose blank series and (non-empty) number a document of
    // the register has.
    int duplicateCount() const { return duplicates; }
    // Inserts the documents read, with or without the duplicates. False,
    // with nothing stored, when an insert or the commit fails.
    bool store(Duplicates mode = ImportDuplicates);
    // read() and store() of every row.
    bool run(const XlsxDocument &book, int fromRow, int toRow, const QDate &today = QDate::currentDate());

    int importedCount() const { return imported; }
    int skippedCount() const { return skipped; }
    // Why the run failed, for the clerk: a failure of the register as
    // sqlErrorText() words it.
    QString errorString() const { return error; }
    // The cells that gave no value: one address per item whose "col" names
    // no column (the item's "col" and the first row of the range), and every
    // Counter cell whose value is no int (stored as 0), and every cell whose
    // text was cut to the 32,767 characters a cell holds.
    QStringList unreadableCells() const { return unreadable; }

    // The int a Counter cell holds: false for a number with a fraction or
    // beyond int, and for a text of such a number; a text that is no number
    // gives 0 (and true), as QVariant::toInt does.
    static bool counterValue(const QVariant &value, int *number);

    // The date a cell gives: a date cell as it is, any other value's text
    // read with the format; a null date when it does not read.
    static QDate cellDate(const QVariant &value, const QString &format);

private:
    struct Item
    {
        int column = 0; // 0: names no column
        QString col;
        QString tag;
        int fixed = -1; // the docs column a fixed tag fills, -1 for none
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

    // The fixed text columns, BLANK_SER to ISSUE_DATE as the tags number
    // them, then each entry's "format" and "value": the pieces of a row.
    static constexpr int textCount = 8;
    int pieceCount() const { return textCount + 2 * entries.size(); }

    // One document read: its pieces stand one after another in bytes,
    // their lengths in pieceLengths (-1: the entry has no such key).
    struct Row
    {
        std::string bytes;
        int duplicate = 0;
        bool inRegister = false;
    };
    // The pieces of the row being built, as offsets into text; a later item
    // of the same tag replaces an earlier one's piece.
    struct RowText
    {
        std::string text;
        std::vector<std::pair<size_t, int>> piece;
        void set(int index, size_t begin) { piece[size_t(index)] = {begin, int(text.size() - begin)}; }
    };
    // The cells of one spreadsheet row, per item: the value and its text.
    struct Cells
    {
        QVector<QVariant> values;
        QVector<QString> texts;
    };

    // The steps of read(): the state of a new read of the rows from fromRow;
    // a row's cells (false when it holds no value), adding their characters
    // to textSize; the document of a row; its bytes kept; the duplicates
    // marked (false when the register cannot be read).
    void startRead(int fromRow, const QDate &day);
    bool readCells(const XlsxDocument &book, int row, Cells *cells, qint64 *textSize);
    Row buildRow(int row, const Cells &cells, RowText *text);
    void appendFieldPiece(const Item &item, const QVariant &value, const QString &cell, int row, RowText *text);
    void keepRow(Row document, const RowText &text);
    bool markDuplicates();

    // Drops every row read.
    void clearRows();

    // The content text of a row, as QJsonDocument writes it indented.
    void appendContent(std::string &out, const char *const *piece, const int *length) const;

    QVector<Item> items;
    std::vector<Row> rows;
    std::vector<int> pieceLengths; // pieceCount() per row
    QByteArray today;
    QByteArray dateExText; // the "#DATE_EX" entry, dated today
    QVector<Entry> entries;
    int dateExEntry = -1; // where "#DATE_EX" goes among the entries
    int docType;
    QString dateFormat;
    int duplicates = 0;
    int imported = 0;
    int skipped = 0;
    QString error;
    QStringList unreadable;
};
