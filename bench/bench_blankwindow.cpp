// Opens the layout editor on generated layouts and times what a clerk waits
// for: the window showing the layout, a Shift+arrow nudge of the selected
// frame and a change of its font size, each until the view has repainted (a
// nudge also until the view painted what changed, as it does on its own).
// Each figure is compared with a reference taken in the same run: the same
// gesture in a layout of a single item (what one item costs), and for the
// opening the bare scene of plain rectangles and texts at the same places
// (a selection is set against a selection of the 300,000-character text).
// Wall-clock, the best of several runs.
//   bench_blankwindow [count...]   (default: 500 5000)
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/velorixview.h"
#include "benchdatabase.h"
#include "benchprogram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QJsonObject item(int type, const QString &value, int i)
{
    QJsonObject field{{"type", type},      {"value", value},   {"pos_x", 20 + (i * 37) % 700},
                      {"pos_y", 20 + (i * 53) % 1000},         {"size_w", 200},
                      {"size_h", type == 1 ? 98 : 50},         {"h_align", 2},
                      {"v_align", 2},      {"font", "Liberation Serif"}, {"font_size", 11},
                      {"line_spacing", "1,0"}};
    if (type == 2) {
        field.insert("columns_width", QJsonArray{150, 60});
        field.insert("columns_align", QJsonArray{0, 2});
        field.insert("columns_align_vertical", QJsonArray{0, 2});
        field.insert("row_from", 1);
        field.insert("row_to", 10);
    }
    return field;
}

// count items: mostly texts, every 50th a table, every 100th a QR Code; with
// bigText, the first one holds 300,000 characters.
QByteArray makeLayout(int count, bool bigText)
{
    QJsonArray fields;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 99)
            fields << item(1, "#LNAME #FNAME #MNAME", i);
        else if (i % 50 == 49)
            fields << item(2, "#SUBJ", i);
        else
            fields << item(0, QString("#LNAME %1").arg(i), i);
    }
    if (bigText && !fields.isEmpty())
        fields[0] = item(0, QString(300000, QLatin1Char('x')), 0);
    return QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact);
}

bool createDatabase(const QString &path, const QList<QByteArray> &layouts)
{
    return createBenchDatabase(path, [&layouts](QSqlDatabase db) {
        QSqlQuery query(db);
        const QString fields = QJsonDocument(QJsonObject{
            {"fields", QJsonArray{QJsonObject{{"name", "Дисциплины"}, {"tag", "#SUBJ"}, {"type", 4},
                                              {"content", QJsonArray{QJsonObject{{"name", "Дисциплина"}},
                                                                     QJsonObject{{"name", "Оценка"}}}}}}}})
                                   .toJson(QJsonDocument::Compact);
        bool ok = query.prepare("INSERT INTO forms (ID, FORM_NAME, FIELDS) VALUES (1, 'Диплом', ?)");
        query.addBindValue(fields);
        ok = ok && query.exec();
        for (int i = 0; ok && i < layouts.size(); ++i) {
            ok = query.prepare("INSERT INTO blanks (ID, NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, PAGES, FONT, "
                               "FONT_SIZE, BACKGROUND_IMG, SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y, CONTENT) "
                               "VALUES (?, 'Бланк', 1, 1, 1, 1, 'Liberation Serif', 11, '', 210, 297, 0, 0, ?)");
            query.addBindValue(i + 1);
            query.addBindValue(layouts.at(i));
            ok = ok && query.exec();
        }
        return ok;
    });
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Until every posted event ran and the view painted.
void settle(QWidget *view)
{
    QApplication::processEvents();
    view->repaint();
    QApplication::processEvents();
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Until the view painted what changed, as it does on its own after a gesture:
// the dirty area only, not the whole viewport.
void settleChanged(PaintCounter &counter)
{
    const int before = counter.paints;
    for (int round = 0; round < 1000 && counter.paints == before; ++round)
        QApplication::processEvents();
    QApplication::processEvents();
}

struct Figures
{
    double open = 1e300;
    double nudge = 1e300;        // and the whole viewport repainted
    double nudgeChanged = 1e300; // and the view's own repaint of what changed
    double property = 1e300;
    double select = 1e300;
};

Figures measureEditor(int blankId, int runs)
{
    Figures best;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        BlankWindow window;
        window.blankId = blankId;
        window.loadBlank();
        window.fillPlaceholderTree();
        window.show();
        VelorixView *view = window.blankView();
        settle(view->viewport());
        best.open = std::min(best.open, msSince(timer));

        // The topmost frame: the first stored item, the big text if any.
        QList<QGraphicsItem *> items = window.blankScene()->items(Qt::DescendingOrder);
        QGraphicsItem *frame = nullptr;
        for (QGraphicsItem *candidate : items) {
            if (!candidate->parentItem() && (candidate->flags() & QGraphicsItem::ItemIsMovable)) {
                frame = candidate;
                break;
            }
        }
        if (!frame)
            return best;
        // Selecting it from another frame, which refills the property table.
        QGraphicsItem *other = nullptr;
        for (QGraphicsItem *candidate : items) {
            if (candidate != frame && !candidate->parentItem()
                && (candidate->flags() & QGraphicsItem::ItemIsMovable)) {
                other = candidate;
                break;
            }
        }
        for (int i = 0; other && i < 5; ++i) {
            other->setSelected(true);
            frame->setSelected(false);
            settle(view->viewport());
            timer.restart();
            other->setSelected(false);
            frame->setSelected(true);
            settle(view->viewport());
            best.select = std::min(best.select, msSince(timer));
        }
        frame->setSelected(true);
        settle(view->viewport());
        for (int i = 0; i < 5; ++i) {
            timer.restart();
            QKeyEvent press(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::ShiftModifier);
            QApplication::sendEvent(view, &press);
            settle(view->viewport());
            best.nudge = std::min(best.nudge, msSince(timer));
        }
        PaintCounter counter(view->viewport());
        for (int i = 0; i < 5; ++i) {
            timer.restart();
            QKeyEvent press(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::ShiftModifier);
            QApplication::sendEvent(view, &press);
            settleChanged(counter);
            best.nudgeChanged = std::min(best.nudgeChanged, msSince(timer));
        }
        auto *table = window.findChild<QTableWidget *>("propertiesWidget");
        QSpinBox *size = nullptr;
        for (int r = 0; r < table->rowCount() && !size; ++r)
            size = qobject_cast<QSpinBox *>(table->cellWidget(r, 1));
        for (int i = 0; size && i < 5; ++i) {
            timer.restart();
            size->setValue(i % 2 ? 11 : 12);
            settle(view->viewport());
            best.property = std::min(best.property, msSince(timer));
        }
    }
    return best;
}

// The least a scene of count items costs: the layout parsed and each item a
// plain rectangle with its text, shown and painted once.
double bareScene(const QByteArray &layout, int runs)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QGraphicsScene scene(0, 0, 793, 1122);
        QGraphicsView view(&scene);
        for (const QJsonValue &value : QJsonDocument::fromJson(layout).object().value("fields").toArray()) {
            const QJsonObject field = value.toObject();
            auto *frame = scene.addRect(0, 0, field.value("size_w").toDouble(), field.value("size_h").toDouble());
            frame->setPos(field.value("pos_x").toDouble(), field.value("pos_y").toDouble());
            new QGraphicsSimpleTextItem(field.value("value").toString().left(100), frame);
        }
        view.show();
        settle(view.viewport());
        best = std::min(best, msSince(timer));
    }
    return best;
}

void printLine(const char *what, double figure, double reference)
{
    std::printf("  %-34s %10.1f ms   reference %8.1f ms   ratio %7.1f\n", what, figure, reference,
                reference > 0 ? figure / reference : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QApplication app(argc, argv);
    loadBaseStyleSheet();

    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {500, 5000};

    for (const int count : counts) {
        QTemporaryDir dir;
        const QList<QByteArray> layouts{makeLayout(count, false), makeLayout(count, true), makeLayout(1, false),
                                        makeLayout(1, true)};
        if (!openBenchProgram(dir, [&](const QString &path) { return createDatabase(path, layouts); }))
            return 1;
        const int runs = count > 1000 ? 2 : 3;
        const Figures many = measureEditor(1, runs);
        const Figures manyBig = measureEditor(2, runs);
        const Figures one = measureEditor(3, 5);
        const Figures oneBig = measureEditor(4, 5);
        const double bare = bareScene(layouts.at(0), runs);
        std::printf("%d items (best of %d):\n", count, runs);
        printLine("open", many.open, bare);
        printLine("nudge, whole view repainted", many.nudge, one.nudge);
        printLine("nudge, changed area painted", many.nudgeChanged, one.nudgeChanged);
        printLine("font size change", many.property, one.property);
        printLine("selection of another frame", many.select, manyBig.select);
        printLine("open, one text of 300,000 chars", manyBig.open, bare);
        printLine("nudge of that text, whole view", manyBig.nudge, oneBig.nudge);
        printLine("nudge of that text, changed area", manyBig.nudgeChanged, oneBig.nudgeChanged);
        printLine("font size change of that text", manyBig.property, oneBig.property);
        dataBase.close();
    }
    return 0;
}
