/*
 * Writes documents of one type into a workbook through template items, each pairing a column name
 * with a tag text. The constructor works out, for each item, its column number, whether its text
 * is a single tag, and which single tags may be answered straight from the CONTENT text. fill()
 * writes the titles, then hands each matching row to setDocument(), which scans those entries with
 * readStoredEntries. value() tries that scan first, then the fixed export tags, and only then
 * parses the whole document for full substitution. The parse is cached per document in mutable
 * members, so value() stays const.
 */
#include "core/exchange/docsexport.h"

#include "core/base/dateformat.h"
#include "core/base/globals.h"
#include "core/documents/placeholders.h"
#include "core/documents/docstags.h"
#include "core/documents/docstore.h"
#include "core/documents/fieldtypes.h"
#include "core/xlsx/xlsxdocument.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

const QString docNameTag = QStringLiteral("#DOC_NAME");

// The tags value() answers from the docs columns alone.
bool isFixedExportTag(const QString &tag)
{
    return tag == docsTag(DocsColumn::Duplicate).tag || isDocsDateTag(tag) || tag == docNameTag;
}

} // namespace

const QStringList &DocsExport::headerTitles()
{
    static const QStringList titles = {
        QStringLiteral("Название документа"),
        QStringLiteral("Вид документа"),
        QStringLiteral("Статус документа"),
        QStringLiteral("Подтверждение утраты"),
        QStringLiteral("Подтверждение обмена"),
        QStringLiteral("Уровень образования"),
        QStringLiteral("Серия документа"),
        QStringLiteral("Номер документа"),
        QStringLiteral("Дата выдачи"),
        QStringLiteral("Регистрационный номер"),
        QStringLiteral("Код профессии, специальности"),
        QStringLiteral("Наименование профессии, специальности"),
        QStringLiteral("Наименование квалификации"),
        QStringLiteral("Образовательная программа"),
        QStringLiteral("Год поступления"),
        QStringLiteral("Год окончания"),
        QStringLiteral("Срок обучения, лет"),
        QStringLiteral("Фамилия получателя"),
        QStringLiteral("Имя получателя"),
        QStringLiteral("Отчество получателя"),
        QStringLiteral("Дата рождения получателя"),
        QStringLiteral("Пол получателя"),
        QStringLiteral("СНИЛС"),
        QStringLiteral("Наименование документа об образовании (оригинала)"),
        QStringLiteral("Серия (оригинала)"),
        QStringLiteral("Номер (оригинала)"),
        QStringLiteral("Регистрационный N (оригинала)"),
        QStringLiteral("Дата выдачи (оригинала)"),
        QStringLiteral("Фамилия получателя (оригинала)"),
        QStringLiteral("Имя получателя (оригинала)"),
        QStringLiteral("Отчество получателя (оригинала)"),
    };
    return titles;
}

bool DocsExport::selectDocuments(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    return DocStore().selectDocuments(&query, statement, values);
}

int DocsExport::columnNumber(const QString &col)
{
    // Only runs of A to Z reach parseAddress; lower case or other characters, as in "колонка
    // excel", give 0 without parsing.
    if (col.isEmpty())
        return 0;
    for (const QChar ch : col) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return 0;
    }
    int row = 0;
    int column = 0;
    // Row 1 is appended so that "AB" is parsed as the address "AB1"; the row read back is ignored.
    return XlsxDocument::parseAddress(col + QLatin1Char('1'), &row, &column) ? column : 0;
}

DocsExport::DocsExport(const ExportTemplate &exportTemplate)
    : tmpl(exportTemplate)
{
    for (int i = 0; i < tmpl.fields.count(); ++i) {
        const ExportItem item = tmpl.fields.at(i);
        columns << columnNumber(item.col);
        tags << item.tag;
        singleTags << isSingleTag(item.tag);
        // A single tag of a column or an entry is read without the full
        // parse; the organisation's and the fixed tags are not.
        int key = -1;
        if (singleTags.last() && !isFixedExportTag(item.tag) && !item.tag.startsWith(QLatin1String("#ORG_"))) {
            // A tag used by several items gets one storedTags slot, so the keys given to
            // readStoredEntries stay distinct, as it requires.
            key = storedTags.indexOf(item.tag);
            if (key < 0) {
                key = storedTags.size();
                storedTags << item.tag;
            }
        }
        storedKeys << key;
    }
}

bool DocsExport::isSingleTag(const QString &text)
{
    // Anchored at both ends: "#A #B" or "#LNAME x" is not a single tag and goes through full
    // substitution.
    static const QRegularExpression oneTag(QStringLiteral("^#[A-Z0-9_#]+$"));
    return oneTag.match(text).hasMatch();
}

int DocsExport::fill(XlsxDocument &book, QSqlQuery &docs)
{
    const QStringList &titles = headerTitles();
    // Titles beyond the item count, and items beyond the 31 titles, get no title.
    const int titled = qMin(titles.size(), columns.size());
    for (int i = 0; i < titled; ++i) {
        // Items whose col gives 0 are skipped here and for the data rows.
        if (columns.at(i) > 0)
            book.write(1, columns.at(i), titles.at(i));
    }

    int row = tmpl.firstDataRow();
    int written = 0;
    const int docType = docs.record().indexOf(DocStore::column(DocsColumn::DocType));
    while (docs.next()) {
        // Rows of other types are skipped without advancing the output row, so the written rows
        // stay contiguous.
        if (docs.value(docType).toInt() != exportedDocType)
            continue;
        setDocument(docs.record());
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i) > 0)
                book.write(row, columns.at(i), value(tags.at(i), singleTags.at(i), storedKeys.at(i)));
        }
        ++row;
        ++written;
    }
    return written;
}

void DocsExport::setDocument(const QSqlRecord &docRecord)
{
    record = docRecord;
    // The layout is rebuilt only when the field count or a name differs from the previous record,
    // so the rows of one query pay for it once.
    bool sameLayout = record.count() == fieldNames.size();
    for (int i = 0; i < fieldNames.size() && sameLayout; ++i)
        sameLayout = record.fieldName(i) == fieldNames.at(i);
    if (!sameLayout) {
        fieldNames.clear();
        tagColumns.clear();
        for (int i = 0; i < record.count(); ++i) {
            fieldNames << record.fieldName(i);
            if (fieldNames.last() != DocStore::column(DocsColumn::Content))
                tagColumns.insert(QLatin1Char('#') + fieldNames.last(), i);
        }
        duplicateColumn = record.indexOf(DocStore::column(DocsColumn::Duplicate));
        docTypeColumn = record.indexOf(DocStore::column(DocsColumn::DocType));
        contentColumn = record.indexOf(DocStore::column(DocsColumn::Content));
    }
    // parsed is reset so that the columns and content of the previous row are never reused.
    parsed = false;
    // scanned is false when no item has a stored tag or when the scan refuses the text; value()
    // then falls back to the full parse.
    scanned = !storedTags.isEmpty() && readStoredEntries(record.value(contentColumn), storedTags, &stored);
}

void DocsExport::parseDocument() const
{
    if (parsed)
        return;
    // Built lazily: a document whose items are all answered by the scan or by the fixed tags never
    // builds these.
    docColumns = makeDocColumns(record);
    content = DocContent::fromStored(record.value(contentColumn));
    parsed = true;
}

QString DocsExport::value(const QString &tag) const
{
    const bool singleTag = isSingleTag(tag);
    // indexOf gives -1 for a tag that no item uses, so such a tag always takes the slower path.
    return value(tag, singleTag, singleTag ? int(storedTags.indexOf(tag)) : -1);
}

QString DocsExport::value(const QString &tag, bool singleTag, int storedKey) const
{
    // -1 when the tag names no docs column in the current layout.
    const int column = tagColumns.value(tag, -1);
    // The answers of the code below, from the entries read for the document:
    // a stored tag is none of the fixed export tags.
    if (scanned && storedKey >= 0) {
        const StoredEntry &entry = stored.at(storedKey);
        const FieldTypeInfo &type = fieldTypeInfo(entry.type);
        const FieldValue entryValue{entry.format, entry.text, entry.counter};
        QString own;
        // Only a tag without a docs column may take the type's export text, the same condition as
        // the column < 0 branch below.
        if (column < 0 && type.exportText(entryValue, tmpl.dateFormat, &own))
            return own;
        // Column first, then the entry's placeholder, then the tag itself: the order in which
        // resolvePlaceholder tries a docs column, a content entry and no match.
        const QString single = column >= 0 ? docColumnText(record.value(column))
            : entry.present                ? type.placeholder(tag, entryValue)
                                           : tag;
        // A value with '^' or a backslash would be changed by the post-processing of
        // fillPlaceholders ("A^B" becomes "AB"), so it falls through to the full path.
        if (!single.contains(QLatin1Char('^')) && !single.contains(QLatin1Char('\\')))
            return single;
    }
    if (tag == docsTag(DocsColumn::Duplicate).tag)
        return record.value(duplicateColumn).toInt() != 0 ? QStringLiteral("Дубликат") : QStringLiteral("Оригинал");
    if (isDocsDateTag(tag))
        return parseDocsDate(record.value(tag.mid(1)).toString()).toString(tmpl.dateFormat);
    if (tag == docNameTag)
        return docTypeNames.value(record.value(docTypeColumn).toInt());
    parseDocument();
    // A type's own export text (a date in the template's format).
    if (column < 0) {
        const ContentEntry entry = content.entry(tag); // a missing entry is a String's
        QString own;
        if (fieldTypeInfo(entry.type()).exportText(FieldValue::of(entry), tmpl.dateFormat, &own))
            return own;
    }
    // A text that is one tag gives its value, unless the value holds what
    // the substitution changes afterwards ("^", a backslash-n pair).
    if (singleTag) {
        // Reached for single tags the scan did not answer, such as "#ORG_" tags, or when the
        // document was not scanned.
        const QString single = resolvePlaceholder(tag, docColumns, content.json(), false);
        if (!single.contains(QLatin1Char('^')) && !single.contains(QLatin1Char('\\')))
            return single;
    }
    // Everything else goes through full substitution with long dates: several tags, text around a
    // tag, or a single value holding '^' or a backslash.
    return fillPlaceholders(tag, docColumns, content.json(), false);
}
