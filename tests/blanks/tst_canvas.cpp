// Mouse events go through the window system layer, so a held button stays
// held during QTest::mouseMove as it does for a person dragging.
#define QTEST_QPA_MOUSE_HANDLING

#include "gui/blanks/resizablerectitem.h"
#include "core/blanks/resizelimits.h"
#include "gui/blanks/velorixview.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

// Lets QFETCH and the data tables carry cursor shapes, keys and modifier sets as column types.
Q_DECLARE_METATYPE(Qt::CursorShape)
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Size of the sheet and of the background picture in scene units; the scene rect is set to the
// same size.
constexpr QSize sheetSize(793, 1122);

// A sheet, a background picture and three layout frames A, B, C (C topmost),
// each with a text child, set up as the layout editor sets them up.
struct Canvas
{
    // Limits are built as ResizeLimits(15.0, QSizeF(30, 30)), the values the resize tests below
    // expect: at least 30 x 30 and at most 1000 on each side. Passing false leaves out the three
    // frames and their texts, so the scene holds only the sheet and the picture.
    explicit Canvas(bool withFrames = true)
        : limits(15.0, QSizeF(30, 30))
    {
        scene.setSceneRect(0, 0, sheetSize.width(), sheetSize.height());
        sheet = scene.addRect(0, 0, sheetSize.width(), sheetSize.height(), QPen(Qt::black, 1),
                              QBrush(Qt::white, Qt::SolidPattern));
        background = scene.addPixmap(backgroundPicture());
        // Frames are added in the order A, B, C, so C is stacked last and is topmost, the order
        // the arrow-key tests rely on.
        if (withFrames) {
            frames << addFrame(QRectF(200, 200, 200, 100), "Иванов")
                   << addFrame(QRectF(200, 400, 240, 60), "Пётр")
                   << addFrame(QRectF(500, 200, 200, 80), "Сергеевич");
        }
        view.setScene(&scene);
        view.resize(640, 480);
        view.show();
        // QVERIFY returns from the constructor on failure, and the failed check is still recorded
        // for the running test function.
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        // Scrolling to the top-left after the show gives every test the same start, with both
        // scroll bars at 0 before any view coordinate is mapped.
        view.horizontalScrollBar()->setValue(0);
        view.verticalScrollBar()->setValue(0);
    }

    // Builds a pale ruled page with a border. It only gives the screenshots something to show; no
    // test checks its pixels.
    static QPixmap backgroundPicture()
    {
        QPixmap picture(sheetSize);
        picture.fill(QColor(0xF4, 0xEE, 0xDC));
        QPainter painter(&picture);
        painter.setPen(QPen(QColor(0x9A, 0x8C, 0x6A), 2));
        for (int y = 120; y < sheetSize.height(); y += 80)
            painter.drawLine(60, y, sheetSize.width() - 60, y);
        painter.drawRect(30, 30, sheetSize.width() - 60, sheetSize.height() - 60);
        return picture;
    }

    ResizableRectItem *addFrame(const QRectF &geometry, const QString &text)
    {
        // The frame's rect always starts at its own origin and its place comes from pos(). The
        // gesture test checks that this still holds after a resize. The frame gets a pointer to
        // limits, which is declared as the first member, so it is destroyed last, after the scene
        // and the items the scene owns.
        auto *frame = new ResizableRectItem(QRectF(QPointF(0, 0), geometry.size()), &limits);
        frame->setPos(geometry.topLeft());
        frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable
                        | QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemSendsGeometryChanges);
        scene.addItem(frame);
        // The text is a child of the frame, so it moves with the frame. Having a child is also
        // what the arrow and Delete tests treat as the mark of a layout item.
        auto *label = new QGraphicsTextItem(frame);
        label->setPlainText(text);
        label->setPos(10, 10);
        return frame;
    }

    // The viewport point over a point of frame given in the frame's own coordinates.
    QPoint at(const QGraphicsItem *item, const QPointF &local) const
    {
        return view.mapFromScene(item->mapToScene(local));
    }

    // Positions in ascending stacking order, with the sheet, the picture, the frames and their
    // texts all included. Comparing two such lists shows that nothing moved, including a text
    // inside its frame.
    QList<QPointF> positions() const
    {
        QList<QPointF> result;
        for (const QGraphicsItem *item : scene.items(Qt::AscendingOrder))
            result << item->pos();
        return result;
    }

    ResizeLimits limits;
    QGraphicsScene scene;
    VelorixView view;
    QGraphicsRectItem *sheet = nullptr;
    QGraphicsPixmapItem *background = nullptr;
    QList<ResizableRectItem *> frames;
};

// Sends the wheel event straight to the viewport, bypassing the window system, with only an angle
// delta: no pixel delta, no scroll phase and not inverted.
void sendWheel(QWidget *viewport, const QPoint &pos, const QPoint &angleDelta)
{
    QWheelEvent wheel(pos, viewport->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

} // namespace

// Checks the canvas through real input: resize limits, drag gestures with their cursors, wheel
// zoom, pan, keyboard stepping and nudging, and deletion. Each gesture is expected to emit
// VelorixView::endDrag once per release or nudge.
class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void limitsOfAResize_data();
    void limitsOfAResize();
    void typedSizesAreClamped_data();
    void typedSizesAreClamped();

    void viewSettings();
    void gestures_data();
    void gestures();
    void pressSelectsOnlyThePressedFrame();
    void dragOnTheSheetPansAndEndsOnce();

    void wheelZooms_data();
    void wheelZooms();
    void rightDoubleClickResetsZoomAndScroll();

    void shiftArrowNudgesTheSelectedFrame_data();
    void shiftArrowNudgesTheSelectedFrame();
    void shiftArrowWithoutSelectionMovesNothing();
    void arrowsStepThroughFrames_data();
    void arrowsStepThroughFrames();
    void arrowsWithoutLayoutItemsReturn();
    void deleteRemovesOnlyTheSelectedFrame();

    void screenshots();

private:
    // A fresh program folder without a database for each test function; init() creates it and
    // cleanup() drops it.
    std::unique_ptr<TestProgramFolder> folder;
};

void TestCanvas::init()
{
    folder = std::make_unique<TestProgramFolder>(TestProgramFolder::WithoutDatabase);
    QVERIFY(folder->isValid());
}

void TestCanvas::cleanup()
{
    folder.reset();
}

void TestCanvas::limitsOfAResize_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<QRectF>("expected");

    // r is not used by any row.
    const QRectF r(0, 0, 200, 50);
    QTest::newRow("left within") << QRectF(20, 0, 180, 50) << 1 << 0 << QRectF(20, 0, 180, 50);
    // Here the left edge is at 250 and the right edge at 200. The grabbed left edge is pushed back
    // to 200 - 30 = 170, so the width is the minimum of 30.
    QTest::newRow("left past the right") << QRectF(250, 0, -50, 50) << 1 << 0 << QRectF(170, 0, 30, 50);
    // Width 1100 is over the maximum of 1000, so the grabbed left edge moves to 200 - 1000 = -800
    // while the right edge stays at 200.
    QTest::newRow("left too far out") << QRectF(-900, 0, 1100, 50) << 1 << 0 << QRectF(-800, 0, 1000, 50);
    QTest::newRow("right too small") << QRectF(0, 0, 5, 50) << 2 << 0 << QRectF(0, 0, 30, 50);
    QTest::newRow("right too far out") << QRectF(0, 0, 1200, 50) << 2 << 0 << QRectF(0, 0, 1000, 50);
    // Top at 40 and bottom at 50 give a height of 10. The top is pulled up to 50 - 30 = 20.
    QTest::newRow("top too small") << QRectF(0, 40, 200, 10) << 0 << 1 << QRectF(0, 20, 200, 30);
    QTest::newRow("bottom too far out") << QRectF(0, 0, 200, 1500) << 0 << 2 << QRectF(0, 0, 200, 1000);
    // Height 1250 is cut to 1000, so the top moves to 50 - 1000 = -950.
    QTest::newRow("top too far out") << QRectF(0, -1200, 200, 1250) << 0 << 1 << QRectF(0, -950, 200, 1000);
    // Edges that are not grabbed stay as they are, even outside the limits.
    QTest::newRow("nothing grabbed") << QRectF(0, 0, 5, 1500) << 0 << 0 << QRectF(0, 0, 5, 1500);
    // Both grabbed edges are limited at once: the left edge becomes 0 - 30 = -30 and the top
    // becomes 50 - 30 = 20, while the right edge at 0 and the bottom at 50 stay.
    QTest::newRow("corner") << QRectF(-5, 45, 5, 5) << 1 << 1 << QRectF(-30, 20, 30, 30);
    Q_UNUSED(r)
}

void TestCanvas::limitsOfAResize()
{
    QFETCH(QRectF, rect);
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QFETCH(QRectF, expected);

    const ResizeLimits limits(15.0, QSizeF(30, 30));
    ResizeEdges edges;
    // In the rows, horizontal 1 is the left edge, 2 the right edge and 0 neither; vertical uses
    // the same values for top and bottom.
    edges.horizontal = horizontal;
    edges.vertical = vertical;
    limits.constrain(rect, edges);
    QCOMPARE(rect, expected);

    // An empty minimum size means side x side.
    QCOMPARE(ResizeLimits(15.0, QSizeF()).minSize, QSizeF(15, 15));
    // A minimum with one zero side counts as empty too, so even its 40 is dropped.
    QCOMPARE(ResizeLimits(15.0, QSizeF(40, 0)).minSize, QSizeF(15, 15));
}

void TestCanvas::typedSizesAreClamped_data()
{
    QTest::addColumn<QSizeF>("typed");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("inside") << QSizeF(200, 50) << QSizeF(200, 50);
    // A zero or negative side is raised to the minimum of 30, and each side is clamped on its own.
    QTest::newRow("zero") << QSizeF(0, 0) << QSizeF(30, 30);
    QTest::newRow("negative") << QSizeF(-5, 40) << QSizeF(30, 40);
    // Both sides are over the maximum and are cut to 1000.
    QTest::newRow("too large") << QSizeF(1024, 5000) << QSizeF(1000, 1000);
    QTest::newRow("bounds") << QSizeF(30, 1000) << QSizeF(30, 1000);
}

void TestCanvas::typedSizesAreClamped()
{
    QFETCH(QSizeF, typed);
    QFETCH(QSizeF, expected);
    QCOMPARE(ResizeLimits(15.0, QSizeF(30, 30)).clampedSize(typed), expected);
}

void TestCanvas::viewSettings()
{
    // Checks the defaults a freshly built view sets on itself, with no scene attached.
    VelorixView view;
    QCOMPARE(view.alignment(), Qt::AlignCenter);
    QCOMPARE(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(view.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(view.minimumSize(), QSize(100, 100));
    // Zooming anchors under the mouse. This is why the wheel test only checks scroll values when
    // no zoom happened.
    QCOMPARE(view.transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    QCOMPARE(view.dragMode(), QGraphicsView::ScrollHandDrag);
    QCOMPARE(view.backgroundBrush().style(), Qt::SolidPattern);
    QCOMPARE(view.backgroundBrush().color(), QColor("#B9E5FF"));
    QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestCanvas::gestures_data()
{
    QTest::addColumn<QPointF>("press"); // in the frame's coordinates
    QTest::addColumn<QPoint>("drag"); // scene units
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRectF>("expected"); // position and size afterwards
    QTest::addColumn<Qt::CursorShape>("cursor"); // during the drag

    // The frame under test is at (200, 200), 200 x 100; its bands are 8 wide.
    const double one = 1.0;
    // A press inside both bands drags the whole frame: (200, 200) plus (32, 20) gives (232, 220)
    // with the size kept.
    QTest::newRow("move") << QPointF(100, 52) << QPoint(32, 20) << one << QRectF(232, 220, 200, 100)
                          << Qt::ArrowCursor;
    // The left band only moves the left edge. 200 - 40 = 160 gives width 240, and the vertical
    // part of the drag is ignored.
    QTest::newRow("left") << QPointF(4, 52) << QPoint(-40, 12) << one << QRectF(160, 200, 240, 100)
                          << Qt::SizeHorCursor;
    QTest::newRow("right") << QPointF(196, 52) << QPoint(52, -12) << one << QRectF(200, 200, 252, 100)
                           << Qt::SizeHorCursor;
    QTest::newRow("top") << QPointF(100, 4) << QPoint(8, -32) << one << QRectF(200, 168, 200, 132)
                         << Qt::SizeVerCursor;
    QTest::newRow("bottom") << QPointF(100, 96) << QPoint(-8, 24) << one << QRectF(200, 200, 200, 124)
                            << Qt::SizeVerCursor;
    QTest::newRow("top-left") << QPointF(4, 4) << QPoint(-12, -12) << one << QRectF(188, 188, 212, 112)
                              << Qt::SizeFDiagCursor;
    // The top-right corner moves the top up by 12 (to 188, height 112) and the right edge out by
    // 12 (width 212).
    QTest::newRow("top-right") << QPointF(196, 4) << QPoint(12, -12) << one << QRectF(200, 188, 212, 112)
                               << Qt::SizeBDiagCursor;
    QTest::newRow("bottom-left") << QPointF(4, 96) << QPoint(-12, 12) << one << QRectF(188, 200, 212, 112)
                                 << Qt::SizeBDiagCursor;
    QTest::newRow("bottom-right") << QPointF(196, 96) << QPoint(12, 12) << one << QRectF(200, 200, 212, 112)
                                  << Qt::SizeFDiagCursor;
    // The left edge stops 30 before the right one; the pointer is then right
    // of the frame, so the cursor shows the right band it passes over.
    QTest::newRow("left at the minimum") << QPointF(4, 52) << QPoint(248, 0) << one
                                         << QRectF(370, 200, 30, 100) << Qt::SizeHorCursor;
    // The top edge stops 30 above the bottom at 300, so it lands at 270.
    QTest::newRow("top at the minimum") << QPointF(100, 4) << QPoint(0, 200) << one
                                        << QRectF(200, 270, 200, 30) << Qt::SizeVerCursor;
    QTest::newRow("bottom at the minimum") << QPointF(100, 96) << QPoint(0, -200) << one
                                           << QRectF(200, 200, 200, 30) << Qt::SizeVerCursor;
    // Zoomed out so that the pointer stays over the view.
    QTest::newRow("right at the maximum") << QPointF(196, 52) << QPoint(1200, 0) << 0.25
                                          << QRectF(200, 200, 1000, 100) << Qt::SizeHorCursor;
    // The left edge stops 1000 left of the right edge at 400, at -600.
    QTest::newRow("left at the maximum") << QPointF(4, 52) << QPoint(-1200, 0) << 0.25
                                         << QRectF(-600, 200, 1000, 100) << Qt::SizeHorCursor;
    QTest::newRow("bottom-right at the maximum") << QPointF(196, 96) << QPoint(1200, 1200) << 0.25
                                                 << QRectF(200, 200, 1000, 1000) << Qt::SizeFDiagCursor;
}

void TestCanvas::gestures()
{
    QFETCH(QPointF, press);
    QFETCH(QPoint, drag);
    QFETCH(double, zoom);
    QFETCH(QRectF, expected);
    QFETCH(Qt::CursorShape, cursor);

    Canvas canvas;
    // The scroll bars are reset after scaling because the scale changes their range and the
    // earlier value no longer points at the sheet's corner.
    canvas.view.scale(zoom, zoom);
    canvas.view.horizontalScrollBar()->setValue(canvas.view.horizontalScrollBar()->minimum());
    canvas.view.verticalScrollBar()->setValue(canvas.view.verticalScrollBar()->minimum());
    ResizableRectItem *frame = canvas.frames.at(0);
    // The text added by addFrame is the frame's only child.
    QGraphicsItem *label = frame->childItems().first();
    const QPointF labelPos = label->pos();
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);
    QWidget *viewport = canvas.view.viewport();

    // The press point and each later point are worked out in scene units and mapped through the
    // current zoom. This keeps the drag column in scene units for every row.
    const QPointF start = frame->mapToScene(press);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, canvas.view.mapFromScene(start));
    // The press alone selects the frame, but it must not end a gesture yet.
    QVERIFY(frame->isSelected());
    QCOMPARE(ended.count(), 0);
    // Two steps: the second starts from wherever the first left the frame.
    QTest::mouseMove(viewport, canvas.view.mapFromScene(start + QPointF(drag) / 2));
    QTest::mouseMove(viewport, canvas.view.mapFromScene(start + QPointF(drag)));
    // The cursor is read while the button is still down. After the release it must be back to an
    // arrow.
    QCOMPARE(frame->cursor().shape(), cursor);
    QCOMPARE(ended.count(), 0);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, canvas.view.mapFromScene(start + QPointF(drag)));

    // Exactly one endDrag for the whole gesture, however many moves it took.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(QRectF(frame->pos(), frame->rect().size()), expected);
    // The frame's corner stays at its own origin; the child moves with it.
    QCOMPARE(frame->rect().topLeft(), QPointF(0, 0));
    QCOMPARE(label->pos(), labelPos);
    if (cursor != Qt::ArrowCursor)
        QCOMPARE(frame->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    // The other frames are untouched.
    QCOMPARE(canvas.frames.at(1)->pos(), QPointF(200, 400));
    QCOMPARE(canvas.frames.at(2)->rect(), QRectF(0, 0, 200, 80));
}

void TestCanvas::pressSelectsOnlyThePressedFrame()
{
    Canvas canvas;
    // A and C are selected beforehand so that the click must also clear the selection of the
    // frames that were not pressed.
    canvas.frames.at(0)->setSelected(true);
    canvas.frames.at(2)->setSelected(true);
    ResizableRectItem *frame = canvas.frames.at(1);
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);

    // A click on the frame's text selects the frame beneath it.
    const QPoint onText = canvas.at(frame, QPointF(20, 20));
    QTest::mouseClick(canvas.view.viewport(), Qt::LeftButton, Qt::NoModifier, onText);
    QCOMPARE(canvas.scene.selectedItems(), QList<QGraphicsItem *>{frame});
    QCOMPARE(frame->pos(), QPointF(200, 400));
    QCOMPARE(ended.count(), 1);

    // Shift+arrow, sent where the keyboard is, nudges the frame just clicked.
    QVERIFY(QTest::qWaitForWindowActive(&canvas.view, 30000));
    QCOMPARE(QApplication::focusWidget(), &canvas.view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(frame->pos(), QPointF(201, 400));
    QCOMPARE(ended.count(), 2);
    // B is put back and the spy cleared so the narrow-frame part starts from a known place with a
    // count of 0.
    frame->setPos(200, 400);
    ended.clear();

    // A frame narrower than both bands is resized by any press, never moved.
    frame->setRect(0, 0, 10, 60);
    QTest::mousePress(canvas.view.viewport(), Qt::LeftButton, Qt::NoModifier, canvas.at(frame, QPointF(5, 30)));
    QTest::mouseMove(canvas.view.viewport(), canvas.at(frame, QPointF(-35, 30)));
    // The frame moved 40 to the left, to pos 160. Local (5, 30) now maps to scene (165, 430), the
    // same point as the last move.
    QTest::mouseRelease(canvas.view.viewport(), Qt::LeftButton, Qt::NoModifier, canvas.at(frame, QPointF(5, 30)));
    // The left edge followed the pointer from 205 to 165, so pos goes from 200 to 160 and width
    // from 10 to 50.
    QCOMPARE(frame->pos(), QPointF(160, 400));
    QCOMPARE(frame->rect(), QRectF(0, 0, 50, 60));
    QCOMPARE(ended.count(), 1);
}

void TestCanvas::dragOnTheSheetPansAndEndsOnce()
{
    Canvas canvas;
    QWidget *viewport = canvas.view.viewport();
    QScrollBar *h = canvas.view.horizontalScrollBar();
    QScrollBar *v = canvas.view.verticalScrollBar();
    // The scroll ranges have to exceed the 50 and 60 of the pan, or clamping would hide a wrong
    // result.
    QVERIFY(h->maximum() > 60 && v->maximum() > 60);
    const QList<QPointF> before = canvas.positions();
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);

    // An empty spot of the sheet, away from every frame.
    const QPoint start = canvas.view.mapFromScene(QPointF(100, 150));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // ScrollHandDrag shows a closed hand while the button is held over empty sheet.
    QCOMPARE(viewport->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(viewport, start - QPoint(20, 30));
    QTest::mouseMove(viewport, start - QPoint(50, 60));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start - QPoint(50, 60));

    // Dragging the pointer up-left by (50, 60) scrolls the view by the same amount from 0, because
    // the zoom is 1.
    QCOMPARE(h->value(), 50);
    QCOMPARE(v->value(), 60);
    QCOMPARE(canvas.positions(), before);
    // Pressing on empty sheet selects nothing, and no item moves.
    QVERIFY(canvas.scene.selectedItems().isEmpty());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);

    // A plain click ends a gesture too: one signal per release.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, start);
    QCOMPARE(ended.count(), 2);
}

void TestCanvas::wheelZooms_data()
{
    QTest::addColumn<QList<QPoint>>("turns");
    QTest::addColumn<double>("factor");
    // Every vertical step zooms by 1.15, whatever its size. Three forward steps give 1.15 cubed.
    QTest::newRow("three forward") << QList<QPoint>{{0, 120}, {0, 120}, {0, 120}} << 1.15 * 1.15 * 1.15;
    QTest::newRow("one backward") << QList<QPoint>{{0, -120}} << 1 / 1.15;
    // A 15-unit step counts as a full step, so the zoom is not a ratio of the delta to 120.
    QTest::newRow("small forward step") << QList<QPoint>{{0, 15}} << 1.15;
    // Forward then back returns to exactly 1 within 1e-9; the check tolerates rounding.
    QTest::newRow("forward and back") << QList<QPoint>{{0, 120}, {0, -120}} << 1.0;
    // A sideways turn (tilt wheel, touchpad) has no vertical delta: no zoom.
    QTest::newRow("sideways") << QList<QPoint>{{120, 0}, {-120, 0}} << 1.0;
    QTest::newRow("no delta") << QList<QPoint>{{0, 0}} << 1.0;
}

void TestCanvas::wheelZooms()
{
    QFETCH(QList<QPoint>, turns);
    QFETCH(double, factor);

    Canvas canvas;
    // Scrolling starts away from 0 so that an unwanted scroll by the wheel would show.
    canvas.view.horizontalScrollBar()->setValue(40);
    canvas.view.verticalScrollBar()->setValue(70);
    const QPoint pointer = canvas.view.viewport()->rect().center();
    for (const QPoint &turn : turns)
        sendWheel(canvas.view.viewport(), pointer, turn);

    // The failure message prints the actual scale with 17 significant digits so the rounding is
    // visible.
    QVERIFY2(qAbs(canvas.view.transform().m11() - factor) < 1e-9,
             qPrintable(QString::number(canvas.view.transform().m11(), 'g', 17)));
    QVERIFY(qAbs(canvas.view.transform().m22() - factor) < 1e-9);
    // m12 of 0 means the zoom added no rotation or shear.
    QCOMPARE(canvas.view.transform().m12(), 0.0);
    // Scroll values are only checked when no turn had a vertical delta, since a real zoom anchored
    // under the mouse moves the scroll bars.
    if (std::all_of(turns.cbegin(), turns.cend(), [](const QPoint &turn) { return turn.y() == 0; })) {
        // The wheel never scrolls.
        QCOMPARE(canvas.view.horizontalScrollBar()->value(), 40);
        QCOMPARE(canvas.view.verticalScrollBar()->value(), 70);
    }
}

void TestCanvas::rightDoubleClickResetsZoomAndScroll()
{
    Canvas canvas;
    QWidget *viewport = canvas.view.viewport();
    const QPoint empty = canvas.view.mapFromScene(QPointF(100, 150));
    // Two forward steps give zoom 1.15 squared before the double clicks, and the scroll is moved
    // from 0 so the reset can be seen.
    sendWheel(viewport, empty, QPoint(0, 120));
    sendWheel(viewport, empty, QPoint(0, 120));
    canvas.view.horizontalScrollBar()->setValue(120);
    canvas.view.verticalScrollBar()->setValue(90);
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);

    // A left double click keeps the zoom.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->rect().center());
    QVERIFY(qAbs(canvas.view.transform().m11() - 1.15 * 1.15) < 1e-9);
    QCOMPARE(canvas.view.horizontalScrollBar()->value(), 120);

    // Waiting past the double-click interval keeps the right-button clicks from being paired with
    // the earlier left ones.
    QTest::qWait(QTest::mouseDoubleClickInterval + 50);
    QTest::mouseDClick(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
    QVERIFY(canvas.view.transform().isIdentity());
    QCOMPARE(canvas.view.horizontalScrollBar()->value(), 0);
    QCOMPARE(canvas.view.verticalScrollBar()->value(), 0);
    // After the reset, the viewport's corner shows the sheet's corner with no scaling.
    QCOMPARE(canvas.view.mapToScene(0, 0), QPointF(0, 0));
    // Each double click is two releases.
    QCOMPARE(ended.count(), 4);
}

void TestCanvas::shiftArrowNudgesTheSelectedFrame_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("expected");
    // Shift with arrows nudges by one scene unit. Control added to Shift keeps the step at 1.
    const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
    QTest::newRow("left") << Qt::Key_Left << shift << QPointF(199, 400);
    QTest::newRow("right") << Qt::Key_Right << shift << QPointF(201, 400);
    QTest::newRow("up") << Qt::Key_Up << shift << QPointF(200, 399);
    QTest::newRow("down") << Qt::Key_Down << shift << QPointF(200, 401);
    QTest::newRow("ctrl+shift+right") << Qt::Key_Right << (shift | Qt::ControlModifier) << QPointF(201, 400);
}

void TestCanvas::shiftArrowNudgesTheSelectedFrame()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, expected);

    Canvas canvas;
    ResizableRectItem *frame = canvas.frames.at(1);
    frame->setSelected(true);
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);
    // The key goes to the view directly; it has focus as the only shown window, and no activation
    // wait is done here.
    QTest::keyClick(&canvas.view, key, modifiers);
    QCOMPARE(frame->pos(), expected);
    // A nudge only moves the frame, keeping its 240 x 60 size and its selection.
    QCOMPARE(frame->rect(), QRectF(0, 0, 240, 60));
    // Each nudge counts as one finished gesture.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(canvas.scene.selectedItems(), QList<QGraphicsItem *>{frame});
    QCOMPARE(canvas.frames.at(0)->pos(), QPointF(200, 200));
    QCOMPARE(canvas.frames.at(2)->pos(), QPointF(500, 200));
}

void TestCanvas::shiftArrowWithoutSelectionMovesNothing()
{
    // With nothing selected the topmost item is a frame's text: it must not
    // slide inside its frame, nor may the sheet or the picture move.
    Canvas canvas;
    const QList<QPointF> before = canvas.positions();
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);
    // Without a selection none of the four Shift+arrows may move anything or emit endDrag.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(&canvas.view, key, Qt::ShiftModifier);
    QCOMPARE(canvas.positions(), before);
    QCOMPARE(ended.count(), 0);

    // A canvas with no frames, so only the sheet and the picture could be taken as the item to
    // move.
    Canvas empty(false);
    const QList<QPointF> bare = empty.positions();
    QTest::keyClick(&empty.view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(empty.positions(), bare);
}

void TestCanvas::arrowsStepThroughFrames_data()
{
    QTest::addColumn<int>("selected"); // index of the selected frame, -1 none
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<int>("expected");

    // C (2) is topmost, A (0) lowest; forward goes down the stack.
    using Keys = QList<Qt::Key>;
    // Right and Up step forward, to the next frame down the stack; Left and Down step backward.
    QTest::newRow("right from the top") << 2 << Keys{Qt::Key_Right} << 1;
    QTest::newRow("up steps forward") << 2 << Keys{Qt::Key_Up} << 1;
    QTest::newRow("forward to the bottom") << 2 << Keys{Qt::Key_Right, Qt::Key_Right} << 0;
    QTest::newRow("forward wraps to the top") << 0 << Keys{Qt::Key_Right} << 2;
    QTest::newRow("left goes up") << 0 << Keys{Qt::Key_Left} << 1;
    QTest::newRow("down steps backward") << 1 << Keys{Qt::Key_Down} << 2;
    QTest::newRow("backward wraps to the bottom") << 2 << Keys{Qt::Key_Left} << 0;
    QTest::newRow("round trip") << 1 << Keys{Qt::Key_Right, Qt::Key_Left} << 1;
    // With nothing selected, forward starts at the top frame C and backward at the bottom frame A.
    QTest::newRow("none selected, forward") << -1 << Keys{Qt::Key_Right} << 2;
    QTest::newRow("none selected, backward") << -1 << Keys{Qt::Key_Left} << 0;
}

void TestCanvas::arrowsStepThroughFrames()
{
    QFETCH(int, selected);
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(int, expected);

    Canvas canvas;
    if (selected >= 0)
        canvas.frames.at(selected)->setSelected(true);
    // Both scroll bars are set to 50 so that a scroll caused by an arrow key would show in the
    // final check.
    canvas.view.horizontalScrollBar()->setValue(50);
    canvas.view.verticalScrollBar()->setValue(50);
    const QList<QPointF> before = canvas.positions();
    QSignalSpy ended(&canvas.view, &VelorixView::endDrag);
    for (Qt::Key key : keys)
        QTest::keyClick(&canvas.view, key);
    // Exactly one frame is selected afterwards; stepping replaces the selection instead of adding
    // to it.
    QCOMPARE(canvas.scene.selectedItems(), QList<QGraphicsItem *>{canvas.frames.at(expected)});
    QCOMPARE(canvas.positions(), before);
    // Selecting by keys is not a gesture and emits no endDrag.
    QCOMPARE(ended.count(), 0);
    // The arrows select; they do not scroll the view.
    QCOMPARE(canvas.view.horizontalScrollBar()->value(), 50);
    QCOMPARE(canvas.view.verticalScrollBar()->value(), 50);
}

void TestCanvas::arrowsWithoutLayoutItemsReturn()
{
    // Only the sheet and the picture: no item has a child, so the search for
    // the next layout item must give up at once (it used to loop forever).
    Canvas canvas(false);
    const QList<QPointF> before = canvas.positions();
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(&canvas.view, key);
    QVERIFY(canvas.scene.selectedItems().isEmpty());
    QCOMPARE(canvas.positions(), before);

    // A frame without a child (an item the editor cannot show) is no layout item either.
    auto *frame = new ResizableRectItem(QRectF(0, 0, 100, 40), &canvas.limits);
    // Selectable and movable, but with no child, so stepping must skip it and select nothing.
    frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    canvas.scene.addItem(frame);
    QTest::keyClick(&canvas.view, Qt::Key_Right);
    QVERIFY(canvas.scene.selectedItems().isEmpty());

    // An empty view.
    VelorixView bare;
    // Keys on a view with no scene at all must simply return.
    QTest::keyClick(&bare, Qt::Key_Right);
    QGraphicsScene scene;
    bare.setScene(&scene);
    QTest::keyClick(&bare, Qt::Key_Left);
    // Delete on an empty scene leaves it empty without failing.
    QTest::keyClick(&bare, Qt::Key_Delete);
    QVERIFY(scene.items().isEmpty());
}

void TestCanvas::deleteRemovesOnlyTheSelectedFrame()
{
    Canvas canvas;
    // The count is 8: the sheet, the picture, three frames and three texts.
    const int count = canvas.scene.items().size();
    QSignalSpy selection(&canvas.scene, &QGraphicsScene::selectionChanged);

    // Nothing selected: the topmost item is a text, which is not deleted.
    QTest::keyClick(&canvas.view, Qt::Key_Delete);
    QCOMPARE(canvas.scene.items().size(), count);

    // takeAt also removes B from the list, so afterwards frames.at(1) is C.
    ResizableRectItem *doomed = canvas.frames.takeAt(1);
    doomed->setSelected(true);
    // The spy is cleared after the selection is made so only changes caused by the deletion are
    // counted.
    selection.clear();
    QTest::keyClick(&canvas.view, Qt::Key_Delete);
    QCOMPARE(canvas.scene.items().size(), count - 2); // the frame and its text
    QVERIFY(canvas.scene.selectedItems().isEmpty());
    QVERIFY(selection.count() >= 1);
    QVERIFY(canvas.scene.items().contains(canvas.frames.at(0)));
    QVERIFY(canvas.scene.items().contains(canvas.frames.at(1)));
    QVERIFY(canvas.scene.items().contains(canvas.sheet));
    QVERIFY(canvas.scene.items().contains(canvas.background));

    // Other keys do nothing.
    QTest::keyClick(&canvas.view, Qt::Key_Backspace);
    QTest::keyClick(&canvas.view, Qt::Key_A);
    QCOMPARE(canvas.scene.items().size(), count - 2);
}

// With VELORIX_SCREENSHOT_DIR set, saves the canvas with frames and one
// during a resize (run under xvfb-run with QT_QPA_PLATFORM=xcb to look at them).
void TestCanvas::screenshots()
{
    // screenshotFolder() is empty when the variable is not set, and then the test is skipped.
    if (screenshotFolder().isEmpty())
        QSKIP("VELORIX_SCREENSHOT_DIR is not set");
    Canvas canvas;
    canvas.view.resize(900, 640);
    canvas.frames.at(0)->setSelected(true);
    // The short wait gives the view time to paint before the capture.
    QTest::qWait(50);
    QVERIFY(keepScreenshot(&canvas.view, "canvas"));

    ResizableRectItem *frame = canvas.frames.at(2);
    QWidget *viewport = canvas.view.viewport();
    // C is at (500, 200), 200 x 80, so local (196, 76) lies in the bottom-right corner band.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(frame, QPointF(196, 76)));
    QTest::mouseMove(viewport, canvas.at(frame, QPointF(230, 130)));
    // A bottom-right resize keeps pos, so the local points stay valid. The corner moves by (60,
    // 80), giving 260 x 160.
    QTest::mouseMove(viewport, canvas.at(frame, QPointF(256, 156)));
    QTest::qWait(50);
    QVERIFY(keepScreenshot(&canvas.view, "canvas-resizing"));
    QCOMPARE(frame->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(frame, QPointF(256, 156)));
    QCOMPARE(frame->rect(), QRectF(0, 0, 260, 160));
}

int main(int argc, char *argv[])
{
    // The attribute must be set before the QApplication exists. It fixes the logical DPI so that
    // sizes are the same on every machine.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QApplication app(argc, argv);
    TestCanvas test;
    // Records the source location so that QFINDTESTDATA can find files next to this test.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_canvas.moc"
