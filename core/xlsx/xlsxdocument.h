#pragma once

#include <QString>
#include <QVariant>

#include <memory>

// A small .xlsx workbook layer: the cells of the sheet the workbook opens on can be
// read, text cells written, and the whole workbook saved under a new name.
// Every part of the package it does not change is copied byte for byte.
// Free of widgets.
class XlsxDocument
{
public:
    XlsxDocument(); // an empty workbook
    // A missing or unreadable file (an .xls, a text file) gives an empty
    // workbook; isLoaded() tells which.
    explicit XlsxDocument(const QString &path);
    ~XlsxDocument();
    XlsxDocument(const XlsxDocument &) = delete;
    XlsxDocument &operator=(const XlsxDocument &) = delete;

    bool isLoaded() const;
    // Not loaded because the file, a workbook or not, is too large or too
    // dense to hold (errorString() says why); such a file is refused, not
    // taken for an empty workbook.
    bool isRefused() const;
    QString errorString() const;

    // "C7" gives row 7, column 3; false for a text that names no cell
    // ("колонка excel", "A0", "").
    static bool parseAddress(const QString &address, int *row, int *column);
    // 1 -> "A", 27 -> "AA".
    static QString columnName(int column);

    // The value of a cell of the current sheet: QString for text (shared,
    // inline, rich text joined, formula strings), qlonglong for integral
    // numbers, double otherwise, bool, QDate (or QDateTime with a time part,
    // QTime for a time of day alone) for numbers with a date format and for
    // ISO dates and times (t="d"), the text "36:00:00" for a duration (an
    // elapsed format such as [h]:mm:ss, or "PT36H"), a formula's cached
    // value; an invalid QVariant for an empty or missing cell and for an
    // invalid address.
    // A text longer than a cell may hold (32,767 characters) is cut; cut,
    // when given, tells whether it was.
    QVariant read(const QString &address) const;
    QVariant read(int row, int column) const;
    QVariant read(int row, int column, bool *cut) const;
    // The number of the sheet's last row, written rows included; 0 for a
    // sheet without rows.
    int lastRow() const;

    // Writes the text as a text cell, keeping the cell's style; false, and
    // nothing changes, for an invalid address.
    bool write(const QString &address, const QString &text);
    bool write(int row, int column, const QString &text);

    // Writes the whole workbook to path through QSaveFile (path may be the
    // file it was read from); false with errorString() on failure, and then
    // nothing at path has changed.
    bool saveAs(const QString &path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
