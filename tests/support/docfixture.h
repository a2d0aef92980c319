/*
 * Puts rows into the default database connection for the document tests: form definitions built
 * from FieldDef and ColumnDef objects, a value list, and documents whose content is filled through
 * DocContent and ContentEntry. Every insert goes through exec, which binds values in order and
 * logs the driver's reason when a statement fails; the inserting helpers give the new row's ID, or
 * -1 on failure. addTypes must run first, on empty forms and lists tables, because the IDs it
 * checks and the list ID that sampleDoc stores both come from insertion order. rawRow and docRow
 * read rows back using the column list of DocStore's schema.
 */
#pragma once

// Document types, a value list and documents for the tests of the document
// dialogs and commands, written with the records' own writers.
//
//   QVERIFY(DocFixture::addTypes());      // forms 1 "Диплом", 2 "Приложение", list 1
//   const int id = DocFixture::addDoc(DocFixture::sampleDoc());
//   QStringList before = DocFixture::rawRow(id);   // typeof and bytes of every column

#include "core/documents/doccontent.h"
#include "core/documents/docstore.h"
#include "core/documents/formfields.h"
#include "core/documents/listitems.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace DocFixture {

// Builds a field with only a tag, a name and a type; listField and dateField start from it and
// each add one setting.
inline FieldDef field(const QString &tag, const QString &name, int type)
{
    FieldDef def;
    def.setTag(tag);
    def.setName(name);
    def.setType(type);
    return def;
}

// A List field offering the list of listId.
inline FieldDef listField(const QString &tag, const QString &name, int listId)
{
    // Type 1 is paired with a list ID, which must name a row of lists, such as list 1 made by
    // addTypes.
    FieldDef def = field(tag, name, 1);
    def.setList(listId);
    return def;
}

inline FieldDef dateField(const QString &tag, const QString &name, const QString &format)
{
    FieldDef def = field(tag, name, 3);
    def.setFormat(format);
    return def;
}

// "Диплом": every field type, defined out of tag order.
inline FormFields diplomaFields()
{
    FormFields fields;
    fields.append(field("#SPEC", "Специальность", 0));
    fields.append(listField("#QUAL", "Квалификация", 1));
    fields.append(field("#SCORE", "Средний балл", 2));
    fields.append(dateField("#END", "Дата окончания", "dd-MM-yyyy"));
    // #SUBJ holds a table whose columns are given as JSON; their order, text then counter-typed
    // mark, matches the row values sampleDoc appends, such as {"Математика", "5"}.
    FieldDef subjects = field("#SUBJ", "Дисциплины", 4);
    ColumnDef subject;
    subject.setName("Дисциплина");
    subject.setTypeId(0);
    ColumnDef mark;
    mark.setName("Оценка");
    mark.setTypeId(2);
    subjects.setContent({subject.json(), mark.json()});
    fields.append(subjects);
    fields.append(field("#NOTE", "Примечание", 5));
    return fields;
}

inline FormFields supplementFields()
{
    FormFields fields;
    fields.append(field("#HOURS", "Часы", 2));
    fields.append(field("#SPEC", "Специальность", 0));
    return fields;
}

// Values are bound in list order, so the list must follow the order of the ? placeholders; on
// failure the error is logged and false is returned, so callers must not read lastInsertId.
inline bool exec(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning("fixture statement failed: %s", qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

inline int addType(const QString &name, const FormFields &fields)
{
    QSqlQuery query;
    query.prepare("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?)");
    // The full name is derived from the short one, so "Диплом" is stored with "Диплом (полное
    // название)"; the result is -1 when the insert fails.
    return exec(query, {name, name + " (полное название)", fields.toStored()}) ? query.lastInsertId().toInt()
                                                                                : -1;
}

// forms 1 "Диплом" and 2 "Приложение", list 1 "Квалификации".
inline bool addTypes()
{
    ListItems items;
    items.append("Техник");
    items.append("Техник-программист");
    QSqlQuery query;
    query.prepare("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (?, ?)");
    // The && chain stops at the first failure. The checks for IDs 1 and 2 make a non-empty forms
    // table fail instead of shifting IDs. The list's own ID is not checked, although #QUAL and
    // sampleDoc refer to list 1.
    return exec(query, {"Квалификации", items.toStored()}) && addType("Диплом", diplomaFields()) == 1
        && addType("Приложение", supplementFields()) == 2;
}

// Holds one docs row in addDoc's column order; sampleDoc fills it positionally, so reordering
// members changes which column gets which value.
struct Doc
{
    QString series, number, fname, lname, mname, birth;
    int type = 1;
    QString group, issue, edit;
    int duplicate = 0;
    int isTemplate = 0;
    QString templateName;
    QJsonObject content;
};

// The content of a diploma of these fields finished on 2024-06-28, with its
// profession (#SPEC) and its score (#SCORE).
inline DocContent diplomaContent(const FormFields &fields, const QString &profession, int score)
{
    // skeleton gives an entry for each field. Each entry is edited as a local copy and must be
    // written back with setEntry, or the change is lost.
    DocContent content = DocContent::skeleton(fields, QDate(2024, 6, 28));
    ContentEntry entry = content.entry("#SPEC");
    entry.setText(profession);
    content.setEntry("#SPEC", entry);
    entry = content.entry("#SCORE");
    entry.setCounter(score);
    content.setEntry("#SCORE", entry);
    return content;
}

// A filled diploma of type 1.
inline Doc sampleDoc(const QString &lname = "Иванов")
{
    DocContent content = diplomaContent(diplomaFields(), "Программирование в компьютерных системах", 4);
    ContentEntry qual = content.entry("#QUAL");
    qual.setText("Техник-программист");
    // List 1 is the list that diplomaFields gives #QUAL, and that addTypes inserts first.
    qual.setList(1);
    content.setEntry("#QUAL", qual);
    ContentEntry note = content.entry("#NOTE");
    note.setText("Первая строка\nвторая строка");
    content.setEntry("#NOTE", note);
    ContentEntry subjects = content.entry("#SUBJ");
    TableValue rows;
    rows.appendRow({"Математика", "5"});
    rows.appendRow({"Физика", "4"});
    subjects.setTable(rows);
    content.setEntry("#SUBJ", subjects);
    // Positional fill: type 1, duplicate 0, not a template, an empty template name, then the
    // content as JSON.
    return {"1158", "024117", "Пётр", lname, "Сергеевич", "2004-05-06", 1, "ТМ-21",
            "2024-06-30", "2024-07-01", 0, 0, "", content.json()};
}

inline int addDoc(const Doc &doc)
{
    QSqlQuery query;
    query.prepare("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
                  "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The content goes through DocContent::toText, so the stored CONTENT is in that writer's text
    // form rather than in the raw JSON of Doc.
    return exec(query, {doc.series, doc.number, doc.fname, doc.lname, doc.mname, doc.birth, doc.type, doc.group,
                        doc.issue, doc.edit, doc.duplicate, doc.isTemplate, doc.templateName,
                        DocContent(doc.content).toText()})
        ? query.lastInsertId().toInt()
        : -1;
}

inline const QStringList &docColumns()
{
    return DocStore::schema().columns;
}

// Every column of the row as "type:hex bytes", empty when there is no such row.
inline QStringList rawRow(int id)
{
    QStringList parts;
    // One expression per column. For example, FNAME holding the text "ab" reads back as
    // "text:6162", so a test sees both the storage class and the exact bytes, not Qt's conversion
    // of them.
    for (const QString &column : docColumns())
        parts << "typeof(" + column + ") || ':' || hex(" + column + ")";
    QSqlQuery query;
    query.prepare("SELECT " + parts.join(", ") + " FROM docs WHERE ID = ?");
    QStringList row;
    // A failed query and a missing row both give an empty list.
    if (!exec(query, {id}) || !query.next())
        return row;
    for (int i = 0; i < parts.size(); ++i)
        row << query.value(i).toString();
    return row;
}

// The row's columns by name, values as stored.
inline QVariantMap docRow(int id)
{
    QSqlQuery query;
    query.prepare("SELECT * FROM docs WHERE ID = ?");
    QVariantMap row;
    if (!exec(query, {id}) || !query.next())
        return row;
    // Only the schema's columns are copied by name; any other column from SELECT * is left out.
    for (const QString &column : docColumns())
        row.insert(column, query.value(column));
    return row;
}

// where is spliced in as raw SQL, and the default "1" matches every row. A failed query gives {-1}
// rather than an empty list, so it cannot pass for "no matching rows".
inline QList<int> ids(const QString &where = "1")
{
    QSqlQuery query;
    QList<int> result;
    if (!query.exec("SELECT ID FROM docs WHERE " + where + " ORDER BY ID"))
        return {-1};
    while (query.next())
        result << query.value(0).toInt();
    return result;
}

} // namespace DocFixture
