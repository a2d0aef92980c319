#include "app/dialoghelpers.h"
#include "blanks/blankitempicture.h"
#include "blanks/blankrecord.h"
#include "blanks/blankwindow.h"
#include "blanks/qrencoder.h"
#include "blanks/velorixview.h"
#include "docfixture.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A blank of form 1 ("Диплом" of the documents fixture, with the Table field
// "#SUBJ" and the Date field "#END"): A5 portrait, Times New Roman 11.
QVariant addBlank(const QVariant &content, int format = 2, int orientation = 1)
{
    BlankRecord blank;
    blank.name = "Приложение";
    blank.formId = 1;
    blank.paperFormat = format;
    blank.paperOrientation = orientation;
    blank.sizeWidth = 148;
    blank.sizeHeight = 210;
    if (!blank.write())
        return {};
    QSqlQuery query;
    query.prepare("UPDATE blanks SET CONTENT = ? WHERE ID = ?");
    query.addBindValue(content);
    query.addBindValue(blank.id);
    return query.exec() ? blank.id : QVariant();
}

// CONTENT as SQLite keeps it: its type and bytes.
QString rawContent(const QVariant &id)
{
    QSqlQuery query;
    query.prepare("SELECT typeof(CONTENT) || ':' || hex(CONTENT) FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    return query.exec() && query.next() ? query.value(0).toString() : QString("no row");
}

QJsonArray storedFields(const QVariant &id)
{
    QSqlQuery query;
    query.prepare("SELECT CONTENT FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return QJsonDocument::fromJson(query.value(0).toByteArray()).object().value("fields").toArray();
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The keys whose values differ between two records.
QStringList changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    QStringList keys;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            keys << it.key();
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            keys << it.key();
    }
    keys.sort();
    return keys;
}

struct Editor
{
    std::unique_ptr<BlankWindow> window;

    explicit Editor(const QVariant &blankId)
        : window(new BlankWindow)
    {
        window->blankId = blankId.toInt();
        window->loadBlank();
        window->fillPlaceholderTree();
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QGraphicsScene *scene() const { return window->blankScene(); }

    QAction *action(const QString &text) const
    {
        for (QAction *a : window->findChild<QToolBar *>("toolBarTop")->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
    void add(const QString &text) const { action(text)->trigger(); }

    // Layout frames, topmost first.
    QList<QGraphicsRectItem *> frames() const
    {
        QList<QGraphicsRectItem *> list;
        for (QGraphicsItem *item : scene()->items(Qt::DescendingOrder)) {
            auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(item);
            if (frame && !frame->parentItem() && !frame->childItems().isEmpty())
                list << frame;
        }
        return list;
    }
    QGraphicsRectItem *selected() const
    {
        const QList<QGraphicsItem *> selection = scene()->selectedItems();
        return selection.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsRectItem *>(selection.first());
    }
    static QJsonObject record(const QGraphicsItem *frame)
    {
        return QJsonDocument::fromJson(frame->data(Qt::UserRole).toByteArray()).object();
    }

    QTableWidget *properties() const { return window->findChild<QTableWidget *>("propertiesWidget"); }
    int row(int id) const
    {
        for (int r = 0; r < properties()->rowCount(); ++r) {
            if (properties()->item(r, 0)->data(Qt::UserRole).toInt() == id)
                return r;
        }
        return -1;
    }
    QString label(int id) const { return properties()->item(row(id), 0)->text(); }
    QTableWidgetItem *cell(int id) const { return properties()->item(row(id), 1); }
    template<typename T>
    T *editor(int id) const
    {
        return qobject_cast<T *>(properties()->cellWidget(row(id), 1));
    }

    void accept() const { window->findChild<QPushButton *>("buttonAccept")->click(); }
    void reject() const { window->findChild<QPushButton *>("buttonReject")->click(); }

    QTreeWidgetItem *treeChild(const QString &group, const QString &label) const
    {
        auto *tree = window->findChild<QTreeWidget *>("blankTree");
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem *top = tree->topLevelItem(g);
            for (int c = 0; top->text(0) == group && c < top->childCount(); ++c) {
                if (top->child(c)->text(0) == label)
                    return top->child(c);
            }
        }
        return nullptr;
    }
};

const char *const textItem =
    R"({"type":0,"value":"#LNAME #FNAME","pos_x":100.5,"pos_y":80,"size_w":300,"size_h":40,"h_align":0,)"
    R"("v_align":1,"font":"Liberation Sans","font_size":14,"line_spacing":"1,5","f_cut":1,"note":"kept"})";
const char *const qrItem = R"({"type":1,"value":"#LNAME #FNAME #MNAME","pos_x":400,"pos_y":300,"size_w":98,)"
                           R"("size_h":98,"h_align":2,"v_align":2,"font":"","font_size":11,"line_spacing":"1,0"})";
const char *const tableItem =
    R"({"type":2,"value":"#SUBJ","pos_x":40,"pos_y":400,"size_w":450,"size_h":200,"h_align":0,"v_align":0,)"
    R"("font":"Times New Roman","font_size":10,"line_spacing":"1,15","columns_width":[300,100],)"
    R"("columns_align":[0,2],"columns_align_vertical":[0,2],"row_from":1,"row_to":10})";
const char *const unknownItem = R"({"type":7,"value":"?","pos_x":10,"pos_y":10,"size_w":50,"size_h":50,"x":[1]})";

QByteArray layoutOf(const QList<const char *> &items)
{
    QJsonArray fields;
    for (const char *item : items)
        fields << json(item);
    return QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestBlankWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripKeepsKeysAndOrder();
    void cancelLeavesContentAlone_data();
    void cancelLeavesContentAlone();
    void newItems_data();
    void newItems();
    void sheetAndBackground_data();
    void sheetAndBackground();

private:
    TestProgramFolder *folder = nullptr;
};

void TestBlankWindow::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
}

void TestBlankWindow::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestBlankWindow::roundTripKeepsKeysAndOrder()
{
    const QByteArray stored = layoutOf({textItem, qrItem, unknownItem, tableItem});
    const QVariant id = addBlank(stored);
    Editor editor(id);
    QVERIFY(editor.window->isLoaded());
    // The first stored item is the topmost one.
    QCOMPARE(editor.frames().size(), 3);
    QCOMPARE(Editor::record(editor.frames().first()).value("value").toString(), QString("#LNAME #FNAME"));
    editor.accept();
    QVERIFY(!editor.window->isVisible());

    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved, QJsonDocument::fromJson(stored).object().value("fields").toArray());
}

void TestBlankWindow::cancelLeavesContentAlone_data()
{
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<bool>("titleBar");
    QTest::newRow("indented text, Отмена")
        << QVariant(QString::fromUtf8(QJsonDocument::fromJson(layoutOf({textItem, qrItem})).toJson())) << false;
    QTest::newRow("compact blob, title bar") << QVariant(layoutOf({tableItem})) << true;
    QTest::newRow("never saved") << QVariant(QVariant::String) << false;
}

void TestBlankWindow::cancelLeavesContentAlone()
{
    QFETCH(QVariant, content);
    QFETCH(bool, titleBar);
    const QVariant id = addBlank(content);
    const QString before = rawContent(id);
    Editor editor(id);
    editor.add("ДОБАВИТЬ QR");
    editor.add("ДОБАВИТЬ\nТЕКСТ");
    editor.cell(BlankWindow::RowText)->setText("изменено");
    if (titleBar)
        editor.window->close();
    else
        editor.reject();
    QVERIFY(!editor.window->isVisible());
    QCOMPARE(rawContent(id), before);
}

void TestBlankWindow::newItems_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("treeGroup");
    QTest::addColumn<QString>("expected");
    const QString text = R"({"type":0,"value":"#LNAME","size_w":200,"size_h":50,"h_align":2,"v_align":2,)"
                         R"("font":"Times New Roman","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("text") << "ДОБАВИТЬ\nТЕКСТ" << "" << text;
    QTest::newRow("table") << "ДОБАВИТЬ\nТАБЛИЦУ" << ""
                           << R"({"type":2,"value":"#TABLE","size_w":200,"size_h":50,"h_align":0,"v_align":0,)"
                              R"("font":"Times New Roman","font_size":11,"line_spacing":"1,0","columns_width":[150],)"
                              R"("columns_align":[0],"columns_align_vertical":[0],"row_from":1,"row_to":10})";
    QTest::newRow("qr") << "ДОБАВИТЬ QR" << ""
                        << R"({"type":1,"value":"#LNAME #FNAME #MNAME","size_w":98,"size_h":98,"h_align":2,)"
                           R"("v_align":2,"font":"Times New Roman","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("tree: Фамилия") << "Фамилия" << "Основные поля" << text;
    QTest::newRow("tree: table field") << "Дисциплины" << "Дополнительные поля"
                                       << R"({"type":2,"value":"#SUBJ","size_w":200,"size_h":50,"h_align":0,)"
                                          R"("v_align":0,"font":"Times New Roman","font_size":11,)"
                                          R"("line_spacing":"1,0","columns_width":[150],"columns_align":[0],)"
                                          R"("columns_align_vertical":[0],"row_from":1,"row_to":10})";
    QTest::newRow("tree: date field") << "Дата окончания" << "Дополнительные поля"
                                      << QString(text).replace("#LNAME", "#END");
    QTest::newRow("tree: organisation") << "Регион (область)" << "Организация"
                                        << QString(text).replace("#LNAME", "#ORG_REGION");
}

void TestBlankWindow::newItems()
{
    QFETCH(QString, action);
    QFETCH(QString, treeGroup);
    QFETCH(QString, expected);
    const QVariant id = addBlank(QVariant(QVariant::String));
    Editor editor(id);
    if (treeGroup.isEmpty()) {
        editor.add(action);
    } else {
        QTreeWidgetItem *item = editor.treeChild(treeGroup, action);
        QVERIFY(item);
        emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(item, 0);
    }
    QCOMPARE(editor.frames().size(), 1);
    QCOMPARE(editor.selected(), editor.frames().first());
    QCOMPARE(editor.properties()->rowCount(), expected.contains("\"type\":2") ? 12 : 11);
    editor.accept();

    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved.size(), 1);
    QJsonObject item = saved.first().toObject();
    // Placed near the top-left corner of the view, which shows the sheet's.
    const QPointF pos(item.take("pos_x").toDouble(), item.take("pos_y").toDouble());
    QVERIFY2(pos.x() >= 10 && pos.x() < 60 && pos.y() >= 10 && pos.y() < 60,
             qPrintable(QString("%1, %2").arg(pos.x()).arg(pos.y())));
    QCOMPARE(item, QJsonDocument::fromJson(expected.toUtf8()).object());
}

void TestBlankWindow::sheetAndBackground_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("blankMm");
    QTest::addColumn<QSizeF>("sheet");
    QTest::newRow("A4 landscape") << 1 << 0 << QSize(210, 297) << QSizeF(1122, 793);
    QTest::newRow("A3 portrait") << 0 << 1 << QSize(210, 297) << QSizeF(1122, 1587);
    QTest::newRow("custom wide, landscape") << 42 << 0 << QSize(297, 210) << QSizeF(1122, 793);
    QTest::newRow("custom tall, landscape") << 42 << 0 << QSize(210, 297) << QSizeF(793, 1122);
}

void TestBlankWindow::sheetAndBackground()
{
    QFETCH(int, format);
    QFETCH(int, orientation);
    QFETCH(QSize, blankMm);
    QFETCH(QSizeF, sheet);
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(folder->filePath("blanks/bg.png")));
    const QVariant id = addBlank(QVariant(QVariant::String), format, orientation);
    QSqlQuery query;
    QVERIFY(query.exec(QString("UPDATE blanks SET BACKGROUND_IMG = 'blanks\\bg.png', SIZE_WIDTH = %1, "
                               "SIZE_HEIGHT = %2 WHERE ID = %3")
                           .arg(blankMm.width()).arg(blankMm.height()).arg(id.toInt())));
    Editor editor(id);
    QCOMPARE(editor.scene()->sceneRect(), QRectF(QPointF(0, 0), sheet));
    QGraphicsPixmapItem *background = nullptr;
    for (QGraphicsItem *item : editor.scene()->items())
        if (item->type() == QGraphicsPixmapItem::Type && !item->parentItem())
            background = qgraphicsitem_cast<QGraphicsPixmapItem *>(item);
    QVERIFY(background);
    // Scaled to the blank's own size, keeping its aspect ratio.
    const int width = mmToPx(blankMm.width());
    QCOMPARE(background->pixmap().size(), QSize(width, width / 2));
}

int main(int argc, char *argv[])
{
    // The scene must not depend on the screen: run at a logical DPI other than 96.
    qputenv("QT_FONT_DPI", "144");
    QApplication app(argc, argv);
    TestBlankWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blankwindow.moc"
