/*
 * Describes each docs column as a "#" tag made from the column name, with a label, a palette label
 * and a date flag. The table is built once on first use and can then be looked up in row order, by
 * column, or by tag text.
 */
#include "core/documents/docstags.h"

#include <QHash>

namespace {

struct Row
{
    DocsColumn column;
    const char *label;
    const char *paletteLabel;
    bool date;
};

// The order of these rows is the order docsTags() returns. An empty label string stays empty.
const Row rows[] = {
    {DocsColumn::LName, "Фамилия", "Фамилия", false},
    {DocsColumn::FName, "Имя", "Имя", false},
    {DocsColumn::MName, "Отчество", "Отчество", false},
    {DocsColumn::BirthDate, "Дата рождения", "Дата рождения", true},
    {DocsColumn::IssueDate, "Дата выдачи", "Дата выдачи", true},
    {DocsColumn::EditDate, "Дата изменения", "Дата изменения", true},
    {DocsColumn::BlankSer, "Серия", "Серия бланка", false},
    {DocsColumn::BlankNo, "Номер", "Номер бланка", false},
    {DocsColumn::Duplicate, "Дубликат", "Дубликат", false},
    {DocsColumn::DocType, "Тип документа", "", false},
    {DocsColumn::DocGroup, "Группа", "", false},
    {DocsColumn::Id, "", "", false},
    {DocsColumn::Template, "", "", false},
    {DocsColumn::TemplateName, "", "", false},
};

struct Tags
{
    QVector<DocsTag> list;
    QVector<DocsTag> byColumn;
    QHash<QString, int> byTag;
};

const Tags &tags()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const Tags tags = [] {
        Tags built;
        // The vector is sized to the schema so int(column) can index it; a column without a row
        // keeps a default-constructed DocsTag.
        built.byColumn.resize(DocStore::schema().columns.size());
        for (const Row &row : rows) {
            const DocsTag tag{row.column, QLatin1Char('#') + DocStore::column(row.column), QString::fromUtf8(row.label),
                              QString::fromUtf8(row.paletteLabel), row.date};
            // The index is taken before the append, so it is the position this tag is about to
            // occupy in list.
            built.byTag.insert(tag.tag, built.list.size());
            built.list << tag;
            built.byColumn[int(row.column)] = tag;
        }
        return built;
    }();
    return tags;
}

} // namespace

const QVector<DocsTag> &docsTags()
{
    return tags().list;
}

const DocsTag &docsTag(DocsColumn column)
{
    return tags().byColumn.at(int(column));
}

const DocsTag *findDocsTag(const QString &tag)
{
    const auto found = tags().byTag.constFind(tag);
    // The pointer points into the static list, which is never changed after it is built; an
    // unknown tag gives nullptr.
    return found == tags().byTag.constEnd() ? nullptr : &tags().list.at(*found);
}

bool isDocsDateTag(const QString &tag)
{
    const DocsTag *docs = findDocsTag(tag);
    return docs && docs->date;
}
