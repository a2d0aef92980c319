#pragma once

// Placeholder substitution: turns a text with tags such as "#LNAME",
// "#ISSUE_DATE" or "#ORG_NAME_1" into the text for one document.
//
//   QSqlRecord row; bool found = false;
//   DocStore().document(id, &row, &found, &error);            // the whole docs row
//   QJsonObject columns = makeDocColumns(row);                 // "#LNAME" -> "Иванов", ...
//   QJsonObject content = DocContent::fromStored(row.value("CONTENT")).json();
//   QString text = fillPlaceholders(layoutText, columns, content, false);
//
// fillDocText() does all of it for one document.
//
// A tag is "#" followed by the longest run of A-Z, 0-9, "_" and "#"; a tag
// that matches nothing stays as written. After substitution every "^" is
// removed (it ends a tag without leaving a trace) and every backslash-n pair
// becomes a line break.

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class QSqlRecord;

// One docs row for substitution: "#" + column name -> the value as text, for
// every column but CONTENT (NULL reads as "").
QJsonObject makeDocColumns(const QSqlRecord &record);

// How substituted values enter the text: as they are, or HTML-escaped for a
// text that is then shown as rich text (the text's own markup stays markup).
enum class PlaceholderValues { AsIs, HtmlEscaped };

// The text with every tag replaced. numericDates picks the form of the three
// document dates: "05.03.2021" when true, "05 марта 2021" when false.
QString fillPlaceholders(const QString &text, const QJsonObject &docColumns,
                         const QJsonObject &content, bool numericDates,
                         PlaceholderValues values = PlaceholderValues::AsIs);

// The replacement of one tag; the tag itself when nothing matches.
QString resolvePlaceholder(const QString &tag, const QJsonObject &docColumns,
                           const QJsonObject &content, bool numericDates);

// The part of resolvePlaceholder's rule for readers that have a document's
// values without its objects (the export): a docs column's value as text
// (NULL reads as ""). A content entry gives its type's placeholder
// (core/documents/fieldtypes.h).
QString docColumnText(const QVariant &value);

// Reads the docs row with this ID and fills the text with long dates. When
// the query fails or finds no row, the text comes back unchanged and
// errorText (when given) holds the database error, empty for a missing row.
QString fillDocText(const QString &text, const QVariant &docId, QString *errorText);

// "05.03.2021"; an invalid date gives "".
QString formatDateNumeric(const QDate &date);
// "05 марта 2021"; an invalid date gives "".
QString formatDateLong(const QDate &date);

// "Иванов Иван Иванович" -> "Иванов И. И."; "Иванов Иван" -> "Иванов И. ";
// "Иванов" -> "Иванов "; "" -> " ". Runs of spaces count as one.
QString shortDirector(const QString &director);
