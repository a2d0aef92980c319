#pragma once

// Export templates, type-30 documents and openpyxl-made workbooks for the
// export tests.
//
//   const int tmpl = ExportFixture::addTemplate("Выпуск", {{"A", "#LNAME"}}, path, 2);
//   QJsonObject book = ExportFixture::dump(file);   // openpyxl's view of a workbook

#include "docfixture.h"
#include "core/exchange/exportfields.h"
#include "pythonscript.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

namespace ExportFixture {

// The text of tests/exchange/export_workbooks.py.
inline QString script()
{
    QFile file(qEnvironmentVariable("VELORIX_SOURCE_DIR") + "/tests/exchange/export_workbooks.py");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QByteArray runScript(const QStringList &arguments, bool *ok)
{
    QByteArray output;
    QString error;
    *ok = runPythonScript(script(), arguments, &output, &error);
    if (!*ok)
        qWarning("workbook script failed: %s", qPrintable(error));
    return output;
}

inline bool makeTemplate(const QString &path)
{
    bool ok = false;
    runScript({"template", path}, &ok);
    return ok;
}

// openpyxl's view: "sheets", "cells"[sheet][address] = {value, type, style},
// "widths", "heights", "merges", "charts" and "parts" (a digest of every zip part).
inline QJsonObject dump(const QString &path)
{
    QByteArray output;
    QString error;
    if (!runReadingPythonScript(script(), {"dump", path}, &output, &error)) {
        qWarning("workbook script failed: %s", qPrintable(error));
        return QJsonObject();
    }
    return QJsonDocument::fromJson(output).object();
}

inline QJsonObject cell(const QJsonObject &book, const QString &address)
{
    const QString sheet = book.value("sheets").toArray().at(0).toString();
    return book.value("cells").toObject().value(sheet).toObject().value(address).toObject();
}

inline QString text(const QJsonObject &book, const QString &address)
{
    return cell(book, address).value("value").toVariant().toString();
}

struct Item
{
    QString col, tag;
};

inline int addTemplate(const QString &name, const QList<Item> &items, const QString &file, int fromRow,
                       const QString &dateFormat = "dd.MM.yyyy")
{
    ExportFields fields = ExportFields::fromStored(ExportFields::newTemplateText());
    for (const Item &item : items)
        fields.append({item.col, item.tag});
    QSqlQuery query;
    query.prepare("INSERT INTO export (NAME, FIELDS, TYPE, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT) "
                  "VALUES (?, ?, 0, ?, ?, 99, ?)");
    return DocFixture::exec(query, {name, fields.toCompact(), file, fromRow, dateFormat})
        ? query.lastInsertId().toInt()
        : -1;
}

// The fields of the exported type: a text, a date and a counter.
inline FormFields diplomaFields()
{
    FormFields fields;
    fields.append(DocFixture::field("#SPEC", "Специальность", 0));
    fields.append(DocFixture::dateField("#END", "Дата окончания", "dd-MM-yyyy"));
    fields.append(DocFixture::field("#SCORE", "Средний балл", 2));
    return fields;
}

// forms 30 "Диплом СПО" (the exported type) and 12 "Справка".
inline bool addTypes()
{
    QSqlQuery query;
    query.prepare("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?, ?)");
    if (!DocFixture::exec(query, {30, "Диплом СПО", "Диплом о СПО", diplomaFields().toStored()}))
        return false;
    return DocFixture::exec(query, {12, "Справка", "Справка", FormFields().toStored()});
}

// A diploma of type 30 finished on 2024-06-28.
inline DocFixture::Doc diploma(const QString &lname, const QString &group = "ТМ-21")
{
    DocFixture::Doc doc = DocFixture::sampleDoc(lname);
    doc.type = 30;
    doc.group = group;
    doc.content = DocFixture::diplomaContent(diplomaFields(), "Технология машиностроения", 5).json();
    return doc;
}

} // namespace ExportFixture
