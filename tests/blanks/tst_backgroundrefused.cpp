/*
 * Each data row writes a bad background picture at a stored path and saves a blank that points to
 * it. Three windows then open in turn on that blank: the blank list, the print preview and the
 * layout editor. Each window must name the file and every expected reason part, within
 * refusalBoundMs. The timer is restarted between windows, so each window is timed on its own. init
 * gives every row a fresh program folder and document types; cleanup deletes the folder.
 */
#include "gui/blanks/blankdlg.h"
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "badpictures.h"
#include "docfixture.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

using PictureWriter = std::function<bool(const QString &)>;
// Lets a data column carry the lambda that creates the bad file.
Q_DECLARE_METATYPE(PictureWriter)

namespace {

// Far above the idle time of a refusal (well under a second), far below what
// the faults took: a FIFO blocked for ever, a large icon 35-54 s.
constexpr qint64 refusalBoundMs = 20'000;

QString listNotice(BlankDlg &dialog)
{
    // Only the first text item in the preview scene is examined; a hidden notice counts as none.
    for (QGraphicsItem *item : dialog.findChild<QGraphicsView *>("backgroundView")->scene()->items()) {
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            return text->isVisible() ? text->toPlainText() : QString();
    }
    return QString();
}

QString labelNotice(QWidget *window)
{
    auto *notice = window->findChild<QLabel *>("backgroundNotice");
    // A missing or hidden label gives an empty string, which then fails the path check in check.
    return notice && !notice->isHidden() ? notice->text() : QString();
}

} // namespace

// Background pictures that are not regular files or not what they seem:
// each window that shows a blank's background says why it is not shown, at
// once.
class TestBackgroundRefused : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusedEverywhere_data();
    void refusedEverywhere();

private:
    // Owned by the test and replaced in every init.
    TestProgramFolder *folder = nullptr;
};

void TestBackgroundRefused::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    // Document types must exist before DocFixture::addDoc can add the document used by the
    // preview.
    QVERIFY(DocFixture::addTypes());
}

void TestBackgroundRefused::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestBackgroundRefused::refusedEverywhere_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<PictureWriter>("write");
    QTest::addColumn<QStringList>("reason");
    using Write = PictureWriter;
    QTest::newRow("FIFO") << "blanks/pipe.png" << Write([](const QString &f) {
        // The FIFO has no writer, so anything that opens it to read would wait.
        return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0;
    }) << QStringList{"канал (FIFO)", "файл изображения"};
    // An absolute device path already exists, so nothing is written.
    QTest::newRow("device") << "/dev/zero" << Write([](const QString &) { return true; })
                            << QStringList{"устройство"};
    // A directory sits where the picture should be.
    QTest::newRow("directory") << "blanks/scan.png" << Write([](const QString &f) { return QDir().mkpath(f); })
                               << QStringList{"папка"};
    QTest::newRow("ICO holding a 20000 x 20000 PNG")
        << "blanks/icon.ico"
        << Write([](const QString &f) { return BadPictures::writeIcoWithPng(f, {20000, 20000}); })
        << QStringList{"ICO", "PNG, JPEG или BMP"};
    QTest::newRow("JPEG cut at half") << "blanks/cut.jpg"
                                      << Write([](const QString &f) { return BadPictures::writeTruncated(f, "jpeg"); })
                                      << QStringList{"обрезан", "JPEG"};
    // Same ICO content under a .png name, so the refusal must come from the bytes and not from the
    // file name.
    QTest::newRow("ICO named .png")
        << "blanks/scan.png"
        << Write([](const QString &f) { return BadPictures::writeIcoWithPng(f, {20000, 20000}); })
        << QStringList{"ICO", "PNG, JPEG или BMP"};
}

void TestBackgroundRefused::refusedEverywhere()
{
    QFETCH(QString, stored);
    QFETCH(PictureWriter, write);
    QFETCH(QStringList, reason);
    const QString file = BlankRecord::backgroundFilePath(stored);
    // A false return fails the row before any blank is stored.
    QVERIFY(write(file));

    BlankRecord blank;
    blank.name = QStringLiteral("Бланк");
    blank.formId = 1;
    blank.backgroundImg = stored;
    QVERIFY(BlankStore().write(&blank));
    const int docId = DocFixture::addDoc(DocFixture::sampleDoc());
    QVERIFY(docId > 0);

    // Logs the time taken, then requires the bound, the file's path in native form and every
    // reason part to appear in the notice.
    const auto check = [&](const char *where, const QString &said, qint64 elapsed) {
        qInfo("%s: %lld ms: %s", where, elapsed, qPrintable(said));
        QVERIFY2(elapsed < refusalBoundMs, where);
        QVERIFY2(said.contains(QDir::toNativeSeparators(file)), qPrintable(QString(where) + ": " + said));
        for (const QString &part : reason)
            QVERIFY2(said.contains(part), qPrintable(QString(where) + ": " + said));
    };

    QElapsedTimer timer;
    // Started before the list is built, so the first measurement includes loading the blanks.
    timer.start();
    {
        BlankDlg list;
        list.resize(989, 785);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        auto *rows = list.findChild<QTableWidget *>("blanksWidget");
        QCOMPARE(rows->rowCount(), 1);
        // Selecting the row makes the list load the background.
        rows->selectRow(0);
        check("blank list", listNotice(list), timer.restart());
    }

    {
        ModalDriver driver;
        PrinPreviewDialog preview(docId);
        QString said;
        // Runs once the preview is shown modally: it reads the notice, then rejects to end exec.
        driver.act([&](QWidget *) {
            said = labelNotice(&preview);
            preview.reject();
        });
        preview.exec();
        QVERIFY(driver.waitDone());
        QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
        check("preview", said, timer.restart());
    }

    BlankWindow editor;
    // The id filled in by BlankStore::write selects the blank to load.
    editor.blankId = blank.id.toInt();
    editor.loadBlank();
    // elapsed rather than restart, since this is the last measurement.
    check("editor", labelNotice(&editor), timer.elapsed());
}

QTEST_MAIN(TestBackgroundRefused)
#include "tst_backgroundrefused.moc"
