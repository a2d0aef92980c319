#pragma once

#include "core/blanks/blanklayout.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlRecord;

// blanks.PAPER_FORMAT: the printer's paper. No code from 3 to 41 is used.
enum class PaperFormat : int { A3 = 0, A4 = 1, A5 = 2, CustomMM = 42 };

// blanks.PAPER_ORIENTATION; readers treat every code but 0 as portrait.
enum class PaperOrientation : int { Landscape = 0, Portrait = 1 };

// "A3", "A4", "A5", "По размеру бланка" (the blank's own width and height),
// or "Неизвестный" for any other code.
QString paperFormatName(int code);

// One row of table blanks; lengths in whole millimetres. A default-constructed
// record holds the values of a new blank (its form aside, which the properties
// dialog chooses). BlankStore reads and writes it.
class BlankRecord
{
public:
    // Bounds of the stored numbers, wider than the properties dialog offers:
    // a blank of up to a metre a side (its scene stays within the layout's
    // geometry limit), print offsets of the dialog's range, a font of up to
    // maxFontSize points.
    static constexpr int maxSizeMm = 1000;
    static constexpr int maxOffsetMm = 999;
    static constexpr int maxFontSize = BlankField::maxFontSize;

    QVariant id; // null until the row is inserted
    QString name;
    QVariant formId; // forms ID; null (or any value that is no number) while no form is chosen
    int paperFormat = int(PaperFormat::CustomMM);
    int paperOrientation = int(PaperOrientation::Landscape);
    int pages = 1;
    QString font = QStringLiteral("Times New Roman");
    int fontSize = 11;
    QString backgroundImg; // as stored: relative to the program folder, or absolute; empty for none
    int sizeWidth = 297;
    int sizeHeight = 210;
    int offsetX = 0;
    int offsetY = 0;
    QVariant content; // CONTENT as stored: NULL until the layout editor saves

    // Takes the columns the record holds by name; columns it lacks keep the
    // values of a new blank, NULL values read as 0 or empty. Sizes, offsets
    // and the font size are kept within their bounds, every other number
    // within int (a stored text or NaN reads as 0).
    static BlankRecord fromRecord(const QSqlRecord &record);

    BlankLayout layout(bool *readable = nullptr) const { return BlankLayout::fromColumn(content, readable); }

    // The file a stored background path names: "\\" read as "/" (databases made
    // on Windows), an absolute path as it is, any other relative to the program
    // folder; empty for none. Every reader of BACKGROUND_IMG goes through here.
    static QString backgroundFilePath(const QString &stored);
    QString backgroundFile() const { return backgroundFilePath(backgroundImg); }
    // What to store for a chosen picture: its path relative to the program
    // folder when it lies inside it, else its absolute path.
    static QString storedBackgroundPath(const QString &chosenFile);

    // The paper in portrait, width x height: A3, A4 and A5 by their sizes,
    // any other code by the blank's own size.
    QSize paperSizeMm() const;
};
