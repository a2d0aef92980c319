#include "core/blanks/blankrecord.h"

#include "core/base/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

#include <cmath>
#include <limits>

QString paperFormatName(int code)
{
    switch (code) {
    case int(PaperFormat::A3): return QStringLiteral("A3");
    case int(PaperFormat::A4): return QStringLiteral("A4");
    case int(PaperFormat::A5): return QStringLiteral("A5");
    case int(PaperFormat::CustomMM): return QStringLiteral("По размеру бланка");
    default: return QStringLiteral("Неизвестный");
    }
}

BlankRecord BlankRecord::fromRecord(const QSqlRecord &record)
{
    BlankRecord r;
    auto read = [&record](const char *column, auto &member, auto convert) {
        const int i = record.indexOf(QLatin1String(column));
        if (i >= 0)
            member = convert(record.value(i));
    };
    const auto asVariant = [](const QVariant &v) { return v; };
    const auto asText = [](const QVariant &v) { return v.toString(); };
    const auto bounded = [](int low, int high) {
        return [low, high](const QVariant &v) {
            const double number = v.toDouble();
            return std::isnan(number) ? 0 : static_cast<int>(qBound(double(low), number, double(high)));
        };
    };
    const auto asInt = bounded(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const auto asSize = bounded(0, maxSizeMm);
    const auto asOffset = bounded(-maxOffsetMm, maxOffsetMm);
    read("ID", r.id, asVariant);
    read("NAME", r.name, asText);
    read("FORM_ID", r.formId, asVariant);
    read("PAPER_FORMAT", r.paperFormat, asInt);
    read("PAPER_ORIENTATION", r.paperOrientation, asInt);
    read("PAGES", r.pages, asInt);
    read("FONT", r.font, asText);
    read("FONT_SIZE", r.fontSize, bounded(0, maxFontSize));
    read("BACKGROUND_IMG", r.backgroundImg, asText);
    read("SIZE_WIDTH", r.sizeWidth, asSize);
    read("SIZE_HEIGHT", r.sizeHeight, asSize);
    read("OFFSET_X", r.offsetX, asOffset);
    read("OFFSET_Y", r.offsetY, asOffset);
    read("CONTENT", r.content, asVariant);
    return r;
}

QSize BlankRecord::paperSizeMm() const
{
    switch (paperFormat) {
    case int(PaperFormat::A3): return QSize(297, 420);
    case int(PaperFormat::A4): return QSize(210, 297);
    case int(PaperFormat::A5): return QSize(148, 210);
    default: return QSize(sizeWidth, sizeHeight);
    }
}

QString BlankRecord::backgroundFilePath(const QString &stored)
{
    return programFilePath(stored);
}

QString BlankRecord::storedBackgroundPath(const QString &chosenFile)
{
    if (chosenFile.isEmpty())
        return QString();
    const QString file = QFileInfo(chosenFile).absoluteFilePath();
    const QString relative = QDir(programDir()).relativeFilePath(file);
    if (!relative.startsWith(QLatin1String("../")) && relative != QLatin1String("..") && !QDir::isAbsolutePath(relative))
        return relative;
    return QDir::cleanPath(file);
}
