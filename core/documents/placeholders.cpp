/*
 * Fills tag placeholders in a text from one document. makeDocColumns turns the docs row into
 * "#COLUMN" to text pairs. fillPlaceholders scans the text for tags and hands each one to
 * resolvePlaceholder, which tries the organisation tags, the duplicate flag, the document dates,
 * the docs columns and then the content entries, in that order. fillDocText reads the row itself
 * and chains these steps, and the date and director formatters shape the substituted values.
 */
#include "core/documents/placeholders.h"
#include "core/base/dateformat.h"

#include "core/documents/fieldtype.h"
#include "core/base/orgdata.h"
#include "core/documents/doccontent.h"
#include "core/documents/docstags.h"
#include "core/documents/docstore.h"
#include "core/documents/fieldtypes.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace {

bool isTagChar(QChar ch)
{
    const ushort c = ch.unicode();
    // '#' counts as a tag character, so "#A#B" is read as one tag, not two, and stays as written
    // unless something matches it whole.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#';
}

// A docs column as text, whatever JSON type the caller stored it as.
QString columnText(const QJsonObject &docColumns, const QString &tag)
{
    // toVariant().toString() returns numbers or bools stored in the object as text; a missing key
    // gives an empty string.
    return docColumns.value(tag).toVariant().toString();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QJsonObject makeDocColumns(const QSqlRecord &record)
{
    QJsonObject columns;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        // CONTENT is left out; its entries are resolved from the parsed content object instead.
        if (name == DocStore::column(DocsColumn::Content))
            continue;
        columns.insert(QLatin1Char('#') + name, docColumnText(record.value(i)));
    }
    return columns;
}

QString fillPlaceholders(const QString &text, const QJsonObject &docColumns,
                         const QJsonObject &content, bool numericDates,
                         PlaceholderValues values)
{
    QString result;
    int copyFrom = 0;
    // The next tag is searched for in the original text, after the current tag, so a substituted
    // value that holds '#' is never scanned again.
    int hash = text.indexOf(QLatin1Char('#'));
    while (hash >= 0) {
        int end = hash + 1;
        while (end < text.size() && isTagChar(text.at(end)))
            ++end;
        // The text between tags is copied unchanged.
        result += text.midRef(copyFrom, hash - copyFrom);
        const QString value = resolvePlaceholder(text.mid(hash, end - hash), docColumns, content, numericDates);
        // Escaping applies only to the substituted values, never to the text around them.
        result += values == PlaceholderValues::HtmlEscaped ? value.toHtmlEscaped() : value;
        copyFrom = end;
        hash = text.indexOf(QLatin1Char('#'), end);
    }
    result += text.midRef(copyFrom);

    // Over the whole result, so substituted values are affected too.
    result.remove(QLatin1Char('^'));
    // This runs after '^' is removed, so a backslash, '^', 'n' sequence also becomes a line break.
    result.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return result;
}

QString resolvePlaceholder(const QString &tag, const QJsonObject &docColumns,
                           const QJsonObject &content, bool numericDates)
{
    // Organisation tags win over any docs column or content entry of the same name.
    for (const OrgTag &org : orgTags()) {
        if (tag == org.tag)
            return org.shortened ? shortDirector(orgData.*org.member) : orgData.*org.member;
    }
    if (tag == docsTag(DocsColumn::Duplicate).tag) {
        bool ok = false;
        // Only a non-zero integer gives the word: "1" gives it, while "0", "" or "yes" give an
        // empty string.
        const int duplicate = columnText(docColumns, tag).toInt(&ok);
        return ok && duplicate != 0 ? QStringLiteral("ДУБЛИКАТ") : QString();
    }
    // A date tag is always formatted and never falls through to the raw column text, even when the
    // column is missing from docColumns.
    if (isDocsDateTag(tag)) {
        const QDate date = parseDocsDate(columnText(docColumns, tag));
        return numericDates ? formatDateNumeric(date) : formatDateLong(date);
    }
    if (docColumns.contains(tag))
        return columnText(docColumns, tag);
    // Content is consulted only for tags that no docs column answers; the entry's type decides the
    // text through its placeholder().
    if (content.contains(tag)) {
        const ContentEntry entry = DocContent(content).entry(tag);
        return fieldTypeInfo(entry.type()).placeholder(tag, FieldValue::of(entry));
    }
    // An unmatched tag comes back whole, including its '#'.
    return tag;
}

QString docColumnText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

QString fillDocText(const QString &text, const QVariant &docId, QString *errorText)
{
    QSqlRecord row;
    bool found = false;
    QSqlError error;
    // Both success and found are needed. A missing row leaves error invalid, so errorText becomes
    // empty.
    if (DocStore().document(docId, &row, &found, &error) && found) {
        const QJsonObject content = DocContent::fromStored(row.value(DocStore::column(DocsColumn::Content))).json();
        // false selects the long form of the dates.
        return fillPlaceholders(text, makeDocColumns(row), content, false);
    }
    if (errorText)
        *errorText = error.isValid() ? error.text() : QString();
    return text;
}

QString formatDateNumeric(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // Day and month are padded to two digits and the year is not: 5 March 2021 gives "05.03.2021",
    // and the year 987 gives "987".
    return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.')
        + QString::number(date.year());
}

QString formatDateLong(const QDate &date)
{
    static const char *const months[] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                         "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    if (!date.isValid())
        return QString();
    // For a valid date month() is 1 to 12, so months[month() - 1] stays within the twelve names;
    // the validity check above ensures this.
    return twoDigits(date.day()) + QLatin1Char(' ') + QString::fromUtf8(months[date.month() - 1])
        + QLatin1Char(' ') + QString::number(date.year());
}

QString shortDirector(const QString &director)
{
    // SkipEmptyParts drops empty words, so every word taken has a first letter. Words after the
    // third are dropped: "A B C D" gives "A B. C.".
    const QStringList words = director.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString result = words.value(0) + QLatin1Char(' ');
    if (words.size() > 1)
        result += words.at(1).at(0) + QStringLiteral(". ");
    if (words.size() > 2)
        result += words.at(2).at(0) + QLatin1Char('.');
    return result;
}
