/*
 * Unit tests for the blank layout model: how a frame aligns text inside a box, how a stored column
 * value is read into fields, and how fields are written back. Reading covers text and blob input,
 * rejected input and the size caps, and out-of-range geometry and line spacing are clamped.
 * Writing must give compact JSON that keeps unknown keys, and new items must get fixed default
 * keys. The last test sends a layout through a graphics scene and back to check that stacking
 * order survives the trip.
 */
#include "core/blanks/blanklayout.h"

#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class TestBlankLayout : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs each slot with the one named like it plus "_data" by name, not by where it is
    // declared, so the out-of-order declarations below still work.
    void alignedPosition_data();
    void alignedPosition();
    void readColumn_data();
    void readColumn();
    void missingKeysReadAsEmpty();
    void outOfRangeGeometry_data();
    void lineSpacingFactor_data();
    void lineSpacingFactor();
    void outOfRangeGeometry();
    void writeIsCompactAndKeepsEveryKey();
    void newItemKeys_data();
    void newItemKeys();
    void loadAndSaveKeepsStackingOrder();
};

// Horizontal codes here are 0 left, 1 right and 2 center, and vertical codes are 0 top, 1 bottom
// and 2 center. Each expected point is the outer origin plus the free space, or half of it, cut to
// int.
void TestBlankLayout::alignedPosition_data()
{
    QTest::addColumn<QRectF>("outer");
    QTest::addColumn<QSizeF>("inner");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::addColumn<QPoint>("pos");
    const QRectF frame(0, 0, 200, 50);
    const QSizeF text(120, 20);
    QTest::newRow("left top") << frame << text << 0 << 0 << QPoint(0, 0);
    // 200 - 120 = 80 and 50 - 20 = 30.
    QTest::newRow("right bottom") << frame << text << 1 << 1 << QPoint(80, 30);
    // (200 - 120) / 2 = 40 and (50 - 20) / 2 = 15.
    QTest::newRow("center") << frame << text << 2 << 2 << QPoint(40, 15);
    // (201 - 120) / 2 = 40.5, which is cut to 40 and not rounded to 41.
    QTest::newRow("center truncated") << QRectF(0, 0, 201, 50) << text << 2 << 0 << QPoint(40, 0);
    // The outer origin is truncated as well: 10.7 gives 10 and 20.9 gives 20.
    QTest::newRow("offset outer") << QRectF(10.7, 20.9, 200, 50) << text << 0 << 0 << QPoint(10, 20);
    // x is 10 + 80 for right; y is 20 + 15 for center.
    QTest::newRow("offset right") << QRectF(10, 20, 200, 50) << text << 1 << 2 << QPoint(90, 35);
    // An inner box larger than the outer one gives negative offsets: 200 - 260 = -60 and 50 - 80 =
    // -30.
    QTest::newRow("larger inner right") << frame << QSizeF(260, 80) << 1 << 1 << QPoint(-60, -30);
    QTest::newRow("larger inner center") << frame << QSizeF(260, 80) << 2 << 2 << QPoint(-30, -15);
    // -0.5 truncates toward zero
    QTest::newRow("toward zero") << QRectF(0, 0, 100, 50) << QSizeF(101, 51) << 2 << 2 << QPoint(0, 0);
    // Codes outside 0..2 give (0, 0), even though the outer origin is at (10, 20).
    QTest::newRow("unknown codes") << QRectF(10, 20, 200, 50) << text << 3 << -1 << QPoint(0, 0);
    // Beyond int: kept at the geometry limit, never converted unchecked.
    const int limit = int(BlankField::geometryLimit);
    // Each coordinate clamps to plus or minus geometryLimit on its own, keeping its sign.
    QTest::newRow("huge outer") << QRectF(1e300, -1e300, 200, 50) << text << 0 << 0 << QPoint(limit, -limit);
    QTest::newRow("huge inner") << frame << QSizeF(1e300, 1e300) << 1 << 2 << QPoint(-limit, -limit);
    QTest::newRow("infinite") << QRectF(qInf(), -qInf(), 200, 50) << text << 2 << 1 << QPoint(limit, -limit);
    // A NaN coordinate reads as 0.
    QTest::newRow("nan") << QRectF(qQNaN(), 0, 200, qQNaN()) << text << 0 << 1 << QPoint(0, 0);
}

void TestBlankLayout::alignedPosition()
{
    QFETCH(QRectF, outer);
    QFETCH(QSizeF, inner);
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(QPoint, pos);
    // the inner rectangle's own position does not matter
    QCOMPARE(alignedPos(outer, QRectF(QPointF(33, 44), inner), h, v), pos);
}

void TestBlankLayout::readColumn_data()
{
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstValue");
    QTest::addColumn<int>("firstType");
    // count is the expected number of fields; firstValue and firstType are checked only when count
    // is above zero.
    QTest::addColumn<bool>("readable"); // false: content there but no layout can be read from it

    const QByteArray two = R"({"fields":[{"type":1,"value":"#LNAME Ф.И.О.","pos_x":10.5},)"
                           R"({"type":0,"value":"второй"}]})";
    // Null and empty input of either variant type counts as readable and gives no fields.
    QTest::newRow("null") << QVariant() << 0 << QString() << 0 << true;
    QTest::newRow("null blob") << QVariant(QVariant::ByteArray) << 0 << QString() << 0 << true;
    QTest::newRow("null text") << QVariant(QVariant::String) << 0 << QString() << 0 << true;
    QTest::newRow("empty text") << QVariant(QString("")) << 0 << QString() << 0 << true;
    QTest::newRow("empty blob") << QVariant(QByteArray("")) << 0 << QString() << 0 << true;
    // Broken JSON, a top-level array or a number, a "fields" that is not an array, and oversized
    // input each give no fields and clear the readable flag.
    QTest::newRow("malformed") << QVariant(QString(R"({"fields":[{"type":1,)")) << 0 << QString() << 0 << false;
    QTest::newRow("garbage bytes") << QVariant(QByteArray("\xff\xfe\x00{", 4)) << 0 << QString() << 0 << false;
    QTest::newRow("array") << QVariant(QString(R"([{"type":1}])")) << 0 << QString() << 0 << false;
    QTest::newRow("number") << QVariant(QString("42")) << 0 << QString() << 0 << false;
    // An object without "fields" is readable and simply empty.
    QTest::newRow("no fields") << QVariant(QString(R"({"items":[{"type":1}]})")) << 0 << QString() << 0 << true;
    QTest::newRow("fields not array") << QVariant(QString(R"({"fields":{"type":1}})")) << 0 << QString() << 0
                                      << false;
    QTest::newRow("empty fields") << QVariant(QString(R"({"fields":[]})")) << 0 << QString() << 0 << true;
    // The same layout must read alike from a QString, from UTF-8 bytes and from indented JSON.
    QTest::newRow("text") << QVariant(QString::fromUtf8(two)) << 2 << QStringLiteral("#LNAME Ф.И.О.") << 1
                          << true;
    QTest::newRow("utf-8 blob") << QVariant(two) << 2 << QStringLiteral("#LNAME Ф.И.О.") << 1 << true;
    QTest::newRow("indented") << QVariant(QJsonDocument::fromJson(two).toJson(QJsonDocument::Indented))
                              << 2 << QStringLiteral("#LNAME Ф.И.О.") << 1 << true;
    // A non-object element still counts as a field: the 7 becomes an empty field of type 0, so the
    // field count stays 2.
    QTest::newRow("element not object") << QVariant(QString(R"({"fields":[7,{"type":2}]})")) << 2
                                        << QString() << 0 << true;

    // Builds a "fields" array of count elements: one object with type 1 and a value, then count -
    // 1 empty objects.
    const auto items = [](int count) {
        QByteArray json = R"({"fields":[{"type":1,"value":"первый"})";
        for (int i = 1; i < count; ++i)
            json += ",{}";
        return json + "]}";
    };
    // Exactly maxFields elements is accepted; one more is rejected as a whole, not cut down.
    QTest::newRow("most items") << QVariant(items(BlankLayout::maxFields)) << BlankLayout::maxFields
                                << QStringLiteral("первый") << 1 << true;
    QTest::newRow("too many items") << QVariant(items(BlankLayout::maxFields + 1)) << 0 << QString() << 0 << false;
    QTest::newRow("too many items as text") << QVariant(QString::fromUtf8(items(100000))) << 0 << QString() << 0
                                            << false;
    QByteArray huge = R"({"fields":[{"type":0,"value":")";
    // The value alone takes maxColumnBytes bytes, so with the JSON around it the input is over the
    // byte cap.
    huge += QByteArray(BlankLayout::maxColumnBytes, 'x') + R"("}]})";
    QTest::newRow("too many bytes") << QVariant(huge) << 0 << QString() << 0 << false;
}

void TestBlankLayout::readColumn()
{
    QFETCH(QVariant, content);
    QFETCH(int, count);
    QFETCH(QString, firstValue);
    QFETCH(int, firstType);
    QFETCH(bool, readable);
    // Starts the flag opposite to the expected result, so the test fails unless fromColumn writes
    // the flag on every path.
    bool isReadable = !readable;
    const BlankLayout layout = BlankLayout::fromColumn(content, &isReadable);
    QCOMPARE(isReadable, readable);
    QCOMPARE(layout.fields.size(), count);
    if (count > 0) {
        QCOMPARE(layout.fields[0].value(), firstValue);
        QCOMPARE(layout.fields[0].type(), firstType);
        QVERIFY(layout.fields[0].hasKnownType());
    }
}

void TestBlankLayout::missingKeysReadAsEmpty()
{
    // Wrong JSON types such as the string "wide" for size_w, or absent keys, read as empty or zero
    // values and do not make the field unreadable.
    const BlankLayout layout = BlankLayout::fromColumn(QString(
        R"({"fields":[{"type":2,"pos_x":98,"pos_y":12.75,"size_w":"wide","columns_width":[100,200],)"
        R"("columns_align":[2],"line_spacing":"1,15","f_cut":1},{"type":7}]})"));
    QCOMPARE(layout.fields.size(), 2);
    const BlankField &table = layout.fields[0];
    // size_w is a string and size_h is missing, so both read as 0.
    QCOMPARE(table.geometry(), QRectF(98, 12.75, 0, 0));
    QCOMPARE(table.hAlign(), 0);
    // The argument is a fallback returned only when the key is absent.
    QCOMPARE(table.hAlign(2), 2);
    QCOMPARE(table.fontSize(), 0);
    QCOMPARE(table.font(), QString());
    QCOMPARE(table.lineSpacing(), QStringLiteral("1,15"));
    QCOMPARE(table.fCut(), 1);
    QCOMPARE(table.columnsWidth(), QVector<int>({100, 200}));
    // columns_align holds one element, so index 1 is out of range and reads as 0.
    QCOMPARE(table.columnsAlign().value(1), 0); // an element missing reads as 0
    QVERIFY(table.columnsAlignVertical().isEmpty());
    QCOMPARE(table.rowFrom(), 0);
    QCOMPARE(table.rowFrom(1), 1);

    const BlankField &unknown = layout.fields[1];
    QCOMPARE(unknown.type(), 7);
    // Type 7 is kept as stored but is not one of the known types.
    QVERIFY(!unknown.hasKnownType());
    QCOMPARE(unknown.fCut(), 0);
    QCOMPARE(unknown.lineSpacing(), QString());
}

void TestBlankLayout::outOfRangeGeometry_data()
{
    // stored is written to all four geometry keys; read is the value each must return after
    // clamping.
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<double>("read");
    QTest::newRow("1e300") << QJsonValue(1e300) << BlankField::geometryLimit;
    QTest::newRow("-1e300") << QJsonValue(-1e300) << -BlankField::geometryLimit;
    QTest::newRow("inf") << QJsonValue(qInf()) << BlankField::geometryLimit;
    QTest::newRow("-inf") << QJsonValue(-qInf()) << -BlankField::geometryLimit;
    QTest::newRow("nan") << QJsonValue(qQNaN()) << 0.0;
    QTest::newRow("in range") << QJsonValue(-1234.5) << -1234.5;
    QTest::newRow("whole") << QJsonValue(98) << 98.0;
}

void TestBlankLayout::outOfRangeGeometry()
{
    QFETCH(QJsonValue, stored);
    QFETCH(double, read);
    const BlankField field(QJsonObject{{"pos_x", stored}, {"pos_y", stored}, {"size_w", stored}, {"size_h", stored}});
    QCOMPARE(field.geometry(), QRectF(read, read, read, read));
    // Every reader may convert it to int.
    QCOMPARE(static_cast<int>(field.posX()), static_cast<int>(read));
    QCOMPARE(alignedPos(field.geometry(), QRectF(0, 0, 10, 10), 0, 0),
             QPoint(static_cast<int>(read), static_cast<int>(read)));

    // The same from a stored layout text.
    if (qIsFinite(stored.toDouble())) {
        // 17 significant digits let the double survive the text round trip exactly.
        const QByteArray text = "{\"fields\":[{\"type\":0,\"pos_x\":" + QByteArray::number(stored.toDouble(), 'g', 17)
            + ",\"size_h\":" + QByteArray::number(stored.toDouble(), 'g', 17) + "}]}";
        const BlankLayout layout = BlankLayout::fromColumn(text);
        QCOMPARE(layout.fields.size(), 1);
        QCOMPARE(layout.fields[0].posX(), read);
        QCOMPARE(layout.fields[0].height(), read);
    }
}

void TestBlankLayout::lineSpacingFactor_data()
{
    // line_spacing is stored as text; factor is the number it must yield.
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<float>("factor");
    // A comma is accepted as the decimal separator, and a point works too.
    QTest::newRow("offered 1,0") << QJsonValue("1,0") << 1.0f;
    QTest::newRow("offered 1,15") << QJsonValue("1,15") << 1.15f;
    QTest::newRow("offered 2,0") << QJsonValue("2,0") << 2.0f;
    QTest::newRow("decimal point") << QJsonValue("1.5") << 1.5f;
    // A missing value, text with no number, values below 0.1, negatives and NaN all fall back to
    // 1.0.
    QTest::newRow("missing") << QJsonValue() << 1.0f;
    QTest::newRow("no number") << QJsonValue("широкий") << 1.0f;
    QTest::newRow("below 0,1") << QJsonValue("0,05") << 1.0f;
    QTest::newRow("negative") << QJsonValue("-3") << 1.0f;
    QTest::newRow("nan") << QJsonValue("nan") << 1.0f;
    // Large values and infinity are capped at 10.0, so 20 * 10.0 gives 200.
    QTest::newRow("huge") << QJsonValue("1e37") << 10.0f;
    QTest::newRow("inf") << QJsonValue("inf") << 10.0f;
}

void TestBlankLayout::lineSpacingFactor()
{
    QFETCH(QJsonValue, stored);
    QFETCH(float, factor);
    const BlankField field(QJsonObject{{"line_spacing", stored}});
    QCOMPARE(field.lineSpacingFactor(), factor);
    // It multiplies a font height and converts to int safely.
    QCOMPARE(static_cast<int>(20 * field.lineSpacingFactor()), static_cast<int>(20 * factor));
}

void TestBlankLayout::writeIsCompactAndKeepsEveryKey()
{
    // The stored layout is indented on purpose so the test can tell that the written form comes
    // out compact.
    const QByteArray stored = QJsonDocument::fromJson(
        R"({"fields":[{"type":0,"value":"Строка 1\nСтрока 2","pos_x":10,"pos_y":20,"size_w":200,"size_h":50,)"
        R"("h_align":1,"extra":"kept"},{"type":2,"value":"#TABLE","columns_width":[150],"row_from":2}]})")
                                  .toJson(QJsonDocument::Indented);
    BlankLayout layout = BlankLayout::fromColumn(stored);
    QCOMPARE(layout.fields.size(), 2);
    // Sets fractional geometry to show that written coordinates keep their decimals and are not
    // cut to int.
    layout.fields[0].setGeometry(QRectF(10.25, 20, 199.5, 50));

    const QByteArray written = layout.toColumn();
    // Compact output has no newlines and no spaces after ":" or ",".
    QVERIFY(!written.contains('\n'));
    QVERIFY(!written.contains(": "));
    QVERIFY(!written.contains(", "));
    const QJsonObject root = QJsonDocument::fromJson(written).object();
    QCOMPARE(root.keys(), QStringList{"fields"});
    const QJsonArray fields = root.value("fields").toArray();
    QCOMPARE(fields.size(), 2);
    const QJsonObject text = fields[0].toObject();
    QCOMPARE(text.value("value").toString(), QStringLiteral("Строка 1\nСтрока 2"));
    QCOMPARE(text.value("pos_x").toDouble(), 10.25);
    QCOMPARE(text.value("size_w").toDouble(), 199.5);
    // The key "extra" is not read by the model yet survives the write.
    QCOMPARE(text.value("extra").toString(), QStringLiteral("kept"));
    QVERIFY(!text.contains("f_cut")); // absent keys stay absent
    QVERIFY(!text.contains("v_align"));
    QCOMPARE(fields[1].toObject().value("row_from").toInt(), 2);

    // A field's working copy survives its text form unchanged.
    const BlankField copy = BlankField::fromText(layout.fields[0].toText());
    QCOMPARE(copy.object(), layout.fields[0].object());
    // Unparseable text gives a field with an empty object.
    QVERIFY(BlankField::fromText(QString("{broken")).object().isEmpty());
}

void TestBlankLayout::newItemKeys_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // Text and qr items get centered alignment (2, 2); table items get 0, 0 and the table keys
    // with one column of 150 and rows 1 to 10.
    QTest::newRow("text") << 0
                          << R"({"type":0,"value":"v","pos_x":5,"pos_y":6.5,"size_w":200,"size_h":50,)"
                             R"("h_align":2,"v_align":2,"font":"Liberation Serif","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("qr") << 1
                        << R"({"type":1,"value":"v","pos_x":5,"pos_y":6.5,"size_w":200,"size_h":50,)"
                           R"("h_align":2,"v_align":2,"font":"Liberation Serif","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("table") << 2
                           << R"({"type":2,"value":"v","pos_x":5,"pos_y":6.5,"size_w":200,"size_h":50,)"
                              R"("h_align":0,"v_align":0,"font":"Liberation Serif","font_size":11,"line_spacing":"1,0",)"
                              R"("columns_width":[150],"columns_align":[0],"columns_align_vertical":[0],)"
                              R"("row_from":1,"row_to":10})";
}

void TestBlankLayout::newItemKeys()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    // Every row uses the same geometry, value, font and size, so only the type and its defaults
    // differ.
    const BlankField item = BlankField::newItem(BlankItemType(type), QRectF(5, 6.5, 200, 50), "v",
                                                "Liberation Serif", 11);
    // Compares the whole object, so any extra or missing key fails.
    QCOMPARE(item.object(), QJsonDocument::fromJson(expected.toUtf8()).object());
}

// The editor and the print preview create scene items from the layout; the one
// created last stands on top, and the editor saves the scene topmost first.
void TestBlankLayout::loadAndSaveKeepsStackingOrder()
{
    // Fields without "type" must be written back with no keys added.
    const QByteArray stored = R"({"fields":[{"value":"A"},{"value":"B"},{"value":"C"}]})";
    const BlankLayout layout = BlankLayout::fromColumn(stored);

    QGraphicsScene scene;
    // creationOrder yields the fields so that the first stored field, "A", is added last; with
    // equal z-values the item added last is on top.
    for (const BlankField &field : layout.creationOrder()) {
        auto *item = scene.addRect(field.geometry());
        item->setData(Qt::UserRole, field.toText());
    }
    BlankLayout saved;
    // DescendingOrder lists the topmost item first, which restores the stored order A, B, C.
    for (QGraphicsItem *item : scene.items(Qt::DescendingOrder))
        saved.fields.append(BlankField::fromText(item->data(Qt::UserRole)));

    QCOMPARE(saved.toColumn(), stored);
    // The topmost item holds the first stored field.
    QCOMPARE(scene.items(Qt::DescendingOrder).first()->data(Qt::UserRole).toByteArray(),
             QByteArray(R"({"value":"A"})"));
}

// QTEST_MAIN supplies main() and runs every test slot with its data rows; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestBlankLayout)
#include "tst_blanklayout.moc"
