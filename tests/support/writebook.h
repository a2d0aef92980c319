#pragma once

// Source workbooks for the import tests, written by openpyxl
// (tests/exchange/writebook.py).
//
//   writeBook(path, {{"A2", "Иванов"}, {"B2", 12}, {"C2", bookDate("2021-03-05", "dd.mm.yyyy")}});

#include "pythonscript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

// A date cell with its number format.
inline QJsonObject bookDate(const QString &isoDate, const QString &format)
{
    return {{"date", isoDate}, {"format", format}};
}

// Texts become shared strings, but for the cells listed as inline.
inline bool writeBook(const QString &path, const QJsonObject &cells, const QStringList &inlineCells = {})
{
    QFile file(qEnvironmentVariable("VELORIX_SOURCE_DIR") + "/tests/exchange/writebook.py");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject book{{"cells", cells}, {"inline", QJsonArray::fromStringList(inlineCells)}};
    QString error;
    const bool ok = runPythonScript(QString::fromUtf8(file.readAll()),
                                    {path, QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Compact))},
                                    nullptr, &error);
    if (!ok)
        qWarning("writebook.py failed: %s", qPrintable(error));
    return ok;
}
