// Opens the print preview of a blank whose one text item holds a long value:
// typed into the layout (default 2 MB), or a document's #LNAME (default
// 500,000 characters); then the layout editor of a blank whose text item
// holds 16 MB, the most a layout may hold. Each is timed until its window is
// drawn, and the preview also printed to PDF; the reference is the same value
// laid out whole at the item's width by a bare QTextLayout and its first
// lines drawn by QPainter, in the same run. Wall-clock and peak memory.
//   bench_longtext [layout characters] [#LNAME characters]
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "benchdatabase.h"
#include "benchmemory.h"
#include "benchprogram.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/prinpreviewdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrinter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <cstdio>

namespace {

const QRectF itemRect(100, 100, 300, 40);

QString longValue(int length)
{
    QString value = QStringLiteral("Иванов Пётр Сергеевич ").repeated(length / 22 + 1);
    value.truncate(length);
    return value;
}

QString layoutWith(const QString &value)
{
    const QJsonObject field{{"type", 0},
                            {"value", value},
                            {"pos_x", itemRect.x()},
                            {"pos_y", itemRect.y()},
                            {"size_w", itemRect.width()},
                            {"size_h", itemRect.height()}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"fields", QJsonArray{field}}}).toJson(QJsonDocument::Compact));
}

bool createDatabase(const QString &path, int layoutLength, int nameLength)
{
    return createBenchDatabase(path, [&](QSqlDatabase db) {
        if (!runBenchStatement(db, QStringLiteral("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) "
                                                  "VALUES (1, 'Диплом', 'Диплом', '{\"fields\": []}')")))
            return false;
        QSqlQuery doc(db);
        doc.prepare(QStringLiteral("INSERT INTO docs (ID, FNAME, LNAME, DOC_TYPE, TEMPLATE, CONTENT) "
                                   "VALUES (1, 'Пётр', ?, 1, 0, '{}')"));
        doc.addBindValue(longValue(nameLength));
        if (!doc.exec())
            return false;
        // 1: the long value in the layout, 2: #LNAME, 3: the largest layout.
        const QStringList layouts{layoutWith(longValue(layoutLength)), layoutWith(QStringLiteral("#LNAME")),
                                  layoutWith(longValue(16 * 1024 * 1024 - 200))};
        for (int i = 0; i < layouts.size(); ++i) {
            QSqlQuery blank(db);
            blank.prepare(QStringLiteral("INSERT INTO blanks (ID, NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, "
                                         "PAGES, FONT, FONT_SIZE, SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y, "
                                         "CONTENT) VALUES (?, ?, ?, 1, 1, 1, 'Liberation Serif', 11, 210, 297, 0, "
                                         "0, ?)"));
            // Only the blank of its own form is offered in the preview.
            blank.addBindValue(i + 1);
            blank.addBindValue(QStringLiteral("Бланк %1").arg(i + 1));
            blank.addBindValue(i == 1 ? 1 : 100 + i);
            blank.addBindValue(layouts.at(i));
            if (!blank.exec())
                return false;
        }
        return true;
    });
}

bool setForm(int blank, int form)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("UPDATE blanks SET FORM_ID = ? WHERE ID = ?"));
    query.addBindValue(form);
    query.addBindValue(blank);
    return query.exec();
}

struct Figure
{
    double seconds = -1;
    double printSeconds = -1; // the print, or the selection in the editor
    const char *printLabel = "printed";
    long peak = -1;
};

// From the preview's start to its drawn window, then its print.
Figure preview(const QString &pdf)
{
    Figure figure;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    PrinPreviewDialog dialog(1);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.grab();
        figure.seconds = clock.nsecsElapsed() / 1e9;
        clock.restart();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        if (!dialog.printDocument(&printer))
            dialog.reject();
        figure.printSeconds = clock.nsecsElapsed() / 1e9;
        figure.peak = peakMegabytes();
    });
    dialog.exec();
    return figure;
}

Figure editor(int blankId)
{
    Figure figure;
    figure.printLabel = "selected";
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    {
        BlankWindow window;
        window.blankId = blankId;
        window.loadBlank();
        window.resize(1200, 900);
        window.grab();
        figure.seconds = clock.nsecsElapsed() / 1e9;
        clock.restart();
        // Its properties, the text among them, shown for the selected item.
        for (QGraphicsItem *item : window.blankScene()->items())
            item->setSelected(true);
        window.grab();
        figure.printSeconds = clock.nsecsElapsed() / 1e9;
    }
    figure.peak = peakMegabytes();
    return figure;
}

// The value laid out whole at the item's width and its first lines drawn.
Figure bareLayout(const QString &value)
{
    Figure figure;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(15);
    QTextLayout layout(value, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(itemRect.width() - 18);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QImage image(itemRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.draw(&painter, QPointF(), {}, QRectF(QPointF(), itemRect.size()));
    painter.end();
    figure.seconds = clock.nsecsElapsed() / 1e9;
    figure.peak = peakMegabytes();
    return figure;
}

void report(const char *what, const Figure &shown, const Figure &reference)
{
    std::printf("%s\n", what);
    std::printf("  shown          %7.2f s", shown.seconds);
    if (shown.printSeconds >= 0)
        std::printf("  %s %6.2f s", shown.printLabel, shown.printSeconds);
    std::printf("  peak %5ld MB\n", shown.peak);
    std::printf("  bare layout    %7.2f s  peak %5ld MB   ratio %.2f\n", reference.seconds, reference.peak,
                reference.seconds > 0 ? shown.seconds / reference.seconds : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const int layoutLength = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2'000'000;
    const int nameLength = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 500'000;
    QTemporaryDir dir;
    if (layoutLength <= 0 || nameLength <= 0) {
        std::fprintf(stderr, "lengths must be positive\n");
        return 1;
    }
    if (!openBenchProgram(dir, [&](const QString &path) { return createDatabase(path, layoutLength, nameLength); }))
        return 1;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));

    // The document's form offers one blank at a time.
    if (!setForm(2, 102) || !setForm(1, 1))
        return 1;
    const Figure layoutPreview = preview(pdf);
    report(qPrintable(QStringLiteral("preview, layout text of %1 characters").arg(layoutLength)), layoutPreview,
           bareLayout(longValue(layoutLength)));
    if (!setForm(1, 101) || !setForm(2, 1))
        return 1;
    const Figure namePreview = preview(pdf);
    report(qPrintable(QStringLiteral("preview, #LNAME of %1 characters").arg(nameLength)), namePreview,
           bareLayout(longValue(nameLength)));
    const Figure largest = editor(3);
    report("layout editor, text of 16 MB", largest, bareLayout(longValue(16 * 1024 * 1024 - 200)));
    dataBase.close();
    setProgramDir(QString());
    return 0;
}
