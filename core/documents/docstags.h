#pragma once

// The docs tags: "#" and the name of a docs column, which placeholders,
// the export and the import answer from the column (every column but
// CONTENT), with what the clerk reads for each.
//
//   if (const DocsTag *docs = findDocsTag(tag); docs && docs->date) ...
//   docsTag(DocsColumn::LName).tag   // "#LNAME"

#include "core/documents/docstore.h"

#include <QString>
#include <QVector>

struct DocsTag
{
    DocsColumn column;
    QString tag;          // "#BLANK_SER"
    QString label;        // what the document dialog calls the column; empty for none
    QString paletteLabel; // what the layout editor's palette offers it as; empty: not offered
    bool date = false;    // a "yyyy-MM-dd" text that prints as a date
};

// Every docs tag, those of the layout editor's palette first, in its order.
const QVector<DocsTag> &docsTags();
// The tag of the column; CONTENT has none (an empty entry).
const DocsTag &docsTag(DocsColumn column);
// The entry of a tag; nullptr when the tag is no docs tag.
const DocsTag *findDocsTag(const QString &tag);
// "#ISSUE_DATE", "#EDIT_DATE" and "#BIRTH_DATE".
bool isDocsDateTag(const QString &tag);
