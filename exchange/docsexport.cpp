/*
 * Fills a workbook with documents as an export template describes. The constructor turns each
 * template field into a column number, its tag, and whether the tag is the whole text. fill writes
 * the header titles to row 1, then writes one row per document of exportedDocType. For each
 * document it calls setDocument before reading the fields through value. value resolves columns,
 * dates and content fields of the current document only, so it must follow setDocument.
 */
#include "exchange/docsexport.h"

#include "app/dateformat.h"
#include "app/fieldtype.h"
#include "app/globals.h"
#include "app/placeholders.h"
#include "exchange/xlsx/xlsxdocument.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

const char *const allDocsQuery = "SELECT * FROM docs WHERE docs.TEMPLATE = 0;";

bool isDocDateTag(const QString &tag)
{
    return tag == QLatin1String("#ISSUE_DATE") || tag == QLatin1String("#EDIT_DATE")
        || tag == QLatin1String("#BIRTH_DATE");
}

} // namespace

// Title i heads the column of template field i, so the titles depend on the fields' order; fields
// past the last title get no header.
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

// An empty statement selects all non-template documents; otherwise the values are bound in the
// order given. The query is forward-only, so its rows can be read once.
bool DocsExport::selectDocuments(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    query.setForwardOnly(true);
    if (statement.isEmpty())
        return query.exec(QString::fromLatin1(allDocsQuery));
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// Only a non-empty run of capital letters counts. "AB" is checked as address "AB1" and gives its
// column, while "ab", "A1" or an unparseable address give 0, and a field with column 0 is not
// written.
int DocsExport::columnNumber(const QString &col)
{
    if (col.isEmpty())
        return 0;
    for (const QChar ch : col) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return 0;
    }
    int row = 0;
    int column = 0;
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
    }
}

// Example: "#LAST_NAME" matches, while "#LAST_NAME, #FIRST_NAME" or text with lowercase letters
// does not.
bool DocsExport::isSingleTag(const QString &text)
{
    static const QRegularExpression oneTag(QStringLiteral("^#[A-Z0-9_#]+$"));
    return oneTag.match(text).hasMatch();
}

int DocsExport::fill(XlsxDocument &book, QSqlQuery &docs)
{
    const QStringList &titles = headerTitles();
    const int titled = qMin(titles.size(), columns.size());
    for (int i = 0; i < titled; ++i) {
        if (columns.at(i) > 0)
            book.write(1, columns.at(i), titles.at(i));
    }

    int row = tmpl.firstDataRow();
    int written = 0;
    while (docs.next()) {
        // Documents of other types are skipped without using a row, so rows stay contiguous and
        // the count holds only written documents.
        if (docs.value(QStringLiteral("DOC_TYPE")).toInt() != exportedDocType)
            continue;
        setDocument(docs.record());
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i) > 0)
                book.write(row, columns.at(i), value(tags.at(i), singleTags.at(i)));
        }
        ++row;
        ++written;
    }
    return written;
}

void DocsExport::setDocument(const QSqlRecord &docRecord)
{
    record = docRecord;
    docColumns = makeDocColumns(record);
    content = DocContent::fromStored(record.value(QStringLiteral("CONTENT")));
}

QString DocsExport::value(const QString &tag) const
{
    return value(tag, isSingleTag(tag));
}

QString DocsExport::value(const QString &tag, bool singleTag) const
{
    // Checks run in order: the duplicate flag, the three document date columns, the type name,
    // content dates, and only then placeholder substitution.
    if (tag == QLatin1String("#DUPLICATE"))
        return record.value(QStringLiteral("DUPLICATE")).toInt() != 0 ? QStringLiteral("Дубликат")
                                                                      : QStringLiteral("Оригинал");
    if (isDocDateTag(tag))
        return parseDocsDate(record.value(tag.mid(1)).toString()).toString(tmpl.dateFormat);
    if (tag == QLatin1String("#DOC_NAME"))
        return docTypeNames.value(record.value(QStringLiteral("DOC_TYPE")).toInt());
    // A date field's column holds its dates in the template's format too, so
    // that a spreadsheet (and the import) reads them back.
    if (!docColumns.contains(tag)) {
        const ContentEntry entry = content.entry(tag); // a missing entry is no date
        if (entry.type() == FieldType::Date)
            return entry.date().toString(tmpl.dateFormat);
    }
    // A text that is one tag gives its value, unless the value holds what
    // the substitution changes afterwards ("^", a backslash-n pair).
    if (singleTag) {
        const QString single = resolvePlaceholder(tag, docColumns, content.json(), false);
        if (!single.contains(QLatin1Char('^')) && !single.contains(QLatin1Char('\\')))
            return single;
    }
    // Texts with several tags or with literal text, and single-tag values holding those
    // characters, go through the full substitution.
    return fillPlaceholders(tag, docColumns, content.json(), false);
}
