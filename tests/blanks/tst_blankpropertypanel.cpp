/*
 * Drives BlankPropertyPanel through its cell editors and records every fieldChanged emission to
 * check the record and frame geometry it sends. Panel builds the widget with an item builder and
 * resize limits, shows one text item whose frame sits away from its stored geometry, and finds
 * rows by the id kept in column 0. The tests then change a style editor or type into a cell, and
 * compare the captured record, the sent geometry and the cells left shown.
 */
#include "core/blanks/blankfield.h"
#include "gui/blanks/blankitembuilder.h"
#include "gui/blanks/blankpropertypanel.h"
#include "core/blanks/resizelimits.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QSpinBox>
#include <QtTest>

namespace {

// A text item without the style keys, shown after a gesture moved its frame
// away from the stored geometry.
const char *const bareItem = R"({"type":0,"value":"Текст","pos_x":50.25,"pos_y":60,"size_w":200,"size_h":50})";
// Differs from the record's pos_x 50.25 and pos_y 60 and carries a fraction, so the checks can
// tell which geometry the panel used.
const QRectF movedFrame(101.5, 81, 200, 50);

// One fieldChanged emission: the field's JSON record and the geometry sent with it.
struct Change
{
    QJsonObject record;
    QRectF geometry;
};

struct Panel
{
    BlankItemBuilder builder{QStringLiteral("Times New Roman"), 11};
    // Its 30 × 30 size is the least a typed width ends up as, as the "width below the least" row
    // shows.
    ResizeLimits limits{15.0, QSizeF(30, 30)};
    BlankPropertyPanel panel;
    QVector<Change> changes;

    Panel()
    {
        panel.setItemBuilder(&builder);
        panel.setSizeLimits(&limits);
        // Captures emissions in order, so changes.size() counts the edits the panel sent.
        QObject::connect(&panel, &BlankPropertyPanel::fieldChanged, [this](const BlankField &f, const QRectF &g) {
            changes.append({f.object(), g});
        });
        panel.showField(BlankField(QJsonDocument::fromJson(bareItem).object()), movedFrame);
    }
    // Scans column 0 for the item whose Qt::UserRole data equals the given row id; returns -1 when
    // no row carries it.
    int row(int id) const
    {
        for (int r = 0; r < panel.rowCount(); ++r) {
            if (panel.item(r, 0)->data(Qt::UserRole).toInt() == id)
                return r;
        }
        return -1;
    }
    QTableWidgetItem *cell(int id) const { return panel.item(row(id), 1); }
    template<typename T>
    T *editor(int id) const
    {
        return qobject_cast<T *>(panel.cellWidget(row(id), 1));
    }
};

} // namespace

class TestBlankPropertyPanel : public QObject
{
    Q_OBJECT

private slots:
    void styleEditKeepsTheFrameWhereItIs();
    void typedGeometry_data();
    void typedGeometry();

private:
    // Made before each test slot runs; no database is needed for the panel.
    TestProgramFolder folder{TestProgramFolder::WithoutDatabase};
};

// A style edit after a gesture: the record keeps its stored geometry and the
// frame stays where the gesture left it, fractions included.
void TestBlankPropertyPanel::styleEditKeepsTheFrameWhereItIs()
{
    Panel p;
    // The cell shows only the whole units of the moved frame, so 101.5 reads "101".
    QCOMPARE(p.cell(BlankPropertyPanel::RowX)->text(), QString("101"));
    // Index 1 reaches the record as "h_align": 1; the absent font keys are filled from the
    // builder's "Times New Roman" and 11, while pos_x and size_w keep their stored values.
    p.editor<QComboBox>(BlankPropertyPanel::RowAlignX)->setCurrentIndex(1);
    QCOMPARE(p.changes.size(), 1);
    const Change &change = p.changes.first();
    QCOMPARE(change.geometry, movedFrame);
    QCOMPARE(change.record.value("h_align"), QJsonValue(1));
    QCOMPARE(change.record.value("font"), QJsonValue("Times New Roman"));
    QCOMPARE(change.record.value("font_size"), QJsonValue(11));
    QCOMPARE(change.record.value("pos_x"), QJsonValue(50.25));
    QCOMPARE(change.record.value("size_w"), QJsonValue(200));

    // The next edit starts from the record just sent.
    p.editor<QSpinBox>(BlankPropertyPanel::RowFontSize)->setValue(14);
    QCOMPARE(p.changes.size(), 2);
    QCOMPARE(p.changes.last().record.value("h_align"), QJsonValue(1));
    QCOMPARE(p.changes.last().record.value("font_size"), QJsonValue(14));
    QCOMPARE(p.changes.last().geometry, movedFrame);
}

void TestBlankPropertyPanel::typedGeometry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QRectF>("geometry"); // sent, or still shown
    // The other cells as shown: the moved frame's whole units.
    QTest::newRow("X") << int(BlankPropertyPanel::RowX) << "120" << true << QRectF(120, 81, 200, 50);
    // Typing 5 is raised to the limits' least width 30; X and Y are taken from the shown cells, so
    // 101.5 becomes 101.
    QTest::newRow("width below the least") << int(BlankPropertyPanel::RowWidth) << "5" << true
                                           << QRectF(101, 81, 30, 50);
    QTest::newRow("text") << int(BlankPropertyPanel::RowText) << "#FNAME" << true << QRectF(101, 81, 200, 50);
    // Text that is not a number sends nothing, and the cells still show the moved frame.
    QTest::newRow("no number") << int(BlankPropertyPanel::RowY) << "abc" << false << movedFrame;
}

void TestBlankPropertyPanel::typedGeometry()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(bool, sent);
    QFETCH(QRectF, geometry);
    Panel p;
    p.cell(row)->setText(typed);
    QCOMPARE(p.changes.size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(p.changes.first().geometry, geometry);
        const QJsonObject &record = p.changes.first().record;
        // For a typed edit the record's position and size are replaced by the sent geometry,
        // unlike the style edit above.
        QCOMPARE(QRectF(record.value("pos_x").toDouble(), record.value("pos_y").toDouble(),
                        record.value("size_w").toDouble(), record.value("size_h").toDouble()),
                 geometry);
    }
    // The cells show the frame's geometry: as it is sent, or as it was.
    const QStringList shown{QString::number(int(geometry.x())), QString::number(int(geometry.y())),
                            QString::number(int(geometry.width())), QString::number(int(geometry.height()))};
    QCOMPARE((QStringList{p.cell(BlankPropertyPanel::RowX)->text(), p.cell(BlankPropertyPanel::RowY)->text(),
                          p.cell(BlankPropertyPanel::RowWidth)->text(),
                          p.cell(BlankPropertyPanel::RowHeight)->text()}),
             shown);
}

QTEST_MAIN(TestBlankPropertyPanel)
#include "tst_blankpropertypanel.moc"
