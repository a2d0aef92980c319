#pragma once

// The export of documents into a template workbook: the fixed titles in row 1
// of the template items' columns, then one row per document of the exported
// type, from the template's first data row on.
//
//   ExportTemplate tmpl;  ExportStore().read(id, &tmpl, &error);
//   QSqlQuery docs;       DocsExport::selectDocuments(docs, filterQuery, filterValues);
//   XlsxDocument book(tmpl.templateFile());
//   DocsExport(tmpl).fill(book, docs);
//   book.saveAs(path);
//
// Each document row is read once; all its cells are substituted from it.

#include "core/documents/doccontent.h"
#include "core/documents/jsoncolumn.h"
#include "core/exchange/exporttemplate.h"

#include <QHash>
#include <QJsonObject>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QSqlQuery;
class XlsxDocument;

class DocsExport
{
public:
    // Only documents of this type are exported.
    static constexpr int exportedDocType = 30;

    // The 31 titles of row 1, paired with the template's items by index.
    static const QStringList &headerTitles();

    // Runs the statement with the values bound in order, or selects every
    // document (TEMPLATE 0) when the statement is empty.
    static bool selectDocuments(QSqlQuery &query, const QString &statement, const QVariantList &values);

    // The column number an item's "col" names; 0 for a text that is no
    // column name in A1 style (such as "колонка excel").
    static int columnNumber(const QString &col);

    explicit DocsExport(const ExportTemplate &exportTemplate);

    // Writes the titles and every exported document of the result; returns
    // how many documents were written.
    int fill(XlsxDocument &book, QSqlQuery &docs);

    // Prepares one docs row for value().
    void setDocument(const QSqlRecord &record);
    // The text a tag gives for the current document: the fixed export tags
    // "#DUPLICATE", "#DOC_NAME" and the dates, else the text with every
    // placeholder substituted.
    QString value(const QString &tag) const;

private:
    static bool isSingleTag(const QString &text);
    QString value(const QString &tag, bool singleTag, int storedKey) const;
    // The document's columns and content as placeholders read them, parsed
    // when a value first needs them.
    void parseDocument() const;

    ExportTemplate tmpl;
    QVector<int> columns; // per item
    QVector<QString> tags; // per item
    QVector<bool> singleTags; // per item: the text is one tag and nothing else
    QVector<int> storedKeys; // per item: its tag in storedTags, -1 for none
    // The single tags a document's content may answer, read for each
    // document into stored.
    QStringList storedTags;
    QSqlRecord record;
    // Of the record's layout: its field names and where a tag's column stands.
    QStringList fieldNames;
    QHash<QString, int> tagColumns; // "#" + name, but CONTENT; the last of a name
    int duplicateColumn = -1;
    int docTypeColumn = -1;
    int contentColumn = -1;
    QVector<StoredEntry> stored;
    bool scanned = false; // stored holds the document's entries
    mutable bool parsed = false;
    mutable QJsonObject docColumns;
    mutable DocContent content;
};
