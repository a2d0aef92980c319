/*
 * Tests loadQtTranslation, which installs Qt's Russian translation as a QTranslator child of the
 * application. The effect is read through the button texts of standard Qt widgets and of the
 * program's own dialogs. The cleanup slot deletes every installed translator after each test, so
 * each test starts from Qt's untranslated English texts. Modal message boxes are answered through
 * ModalDriver callbacks that are queued before the call that opens them. The built .qm file is
 * found under the folder named by VELORIX_PROGRAM_DIR.
 */
#include "gui/widgets/dialoghelpers.h"
#include "gui/app/startup.h"
#include "gui/documents/textvaldialog.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

QString standardText(QDialogButtonBox::StandardButton button)
{
    // Builds a throwaway box holding only that button, so the text comes from whatever translator
    // is installed at this moment.
    QDialogButtonBox box(button);
    return box.button(button)->text();
}

QStringList buttonTexts(QWidget *widget)
{
    QStringList texts;
    // Collects every push button below the widget, nested ones included, in findChildren order.
    for (QPushButton *button : widget->findChildren<QPushButton *>())
        texts << button->text();
    return texts;
}

} // namespace

// Qt's own texts in Russian; the tests run under the C locale, so nothing but
// the program installs the translation.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void missingTranslationChangesNothing();
    void standardTextsInRussian();
    void ownButtonTextsStay();
    void buildCopiesTranslation();
    void programFolderComesFirst();

    // Deleting a QTranslator also removes it from the application, so the next test sees no
    // translation.
    void cleanup() { qDeleteAll(qApp->findChildren<QTranslator *>()); }
};

void TestTranslation::missingTranslationChangesNothing()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // A folder without the file makes the load fail and leaves nothing installed.
    QVERIFY(!loadQtTranslation(empty.path()));
    QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
    QCOMPARE(standardText(QDialogButtonBox::Cancel), QString("Cancel"));
}

void TestTranslation::standardTextsInRussian()
{
    // With no argument, the default lookup order is used.
    QVERIFY(loadQtTranslation());

    QCOMPARE(standardText(QDialogButtonBox::Cancel), QString("Отмена"));
    QCOMPARE(standardText(QDialogButtonBox::Close), QString("Закрыть"));
    // The ampersand is the mnemonic marker that the translation places on Yes.
    QCOMPARE(standardText(QDialogButtonBox::Yes), QString("&Да"));

    // The template name prompt: its OK button is Qt's, which the Russian
    // translation writes in Latin letters.
    TextValDialog prompt;
    auto *box = prompt.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(box);
    QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
    QCOMPARE(box->button(QDialogButtonBox::Ok)->text(), QString("OK"));

    // A message box of the program gets Qt's button text too.
    ModalDriver driver;
    QStringList aboutButtons;
    // Runs when the about box opens: it records the buttons and then accepts the box, so
    // QMessageBox::about can return.
    driver.act([&](QWidget *widget) {
        aboutButtons = buttonTexts(widget);
        QMetaObject::invokeMethod(widget, "accept");
    });
    // Blocks in its own event loop until the callback above accepts it.
    QMessageBox::about(nullptr, "Ошибка", "Текст");
    QVERIFY(driver.waitDone());
    QCOMPARE(aboutButtons, QStringList{"OK"});

    QPrinter printer;
    QPrintDialog print(&printer);
    QCOMPARE(print.windowTitle(), QString("Печать"));
    const QStringList printButtons = buttonTexts(&print);
    // On failure, the button texts are printed joined by |.
    QVERIFY2(printButtons.contains("&Печать") && printButtons.contains("Отмена"), qPrintable(printButtons.join('|')));
}

void TestTranslation::ownButtonTextsStay()
{
    QVERIFY(loadQtTranslation());
    ModalDriver driver;
    QStringList texts;
    driver.act([&](QWidget *widget) {
        texts = buttonTexts(widget);
        // Answering No must make askYesNo return false, as checked below.
        ModalDriver::clickButton(widget, "Нет");
    });
    QVERIFY(!askYesNo("Удалить?", nullptr));
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    texts.sort();
    // Sorted so the order of findChildren does not matter. The program's own Yes has no ampersand,
    // unlike Qt's translated Yes.
    QCOMPARE(texts, QStringList({"Да", "Нет"}));
}

namespace {

QString builtTranslation()
{
    // Path of the translation copied by the build into the program folder.
    return qEnvironmentVariable("VELORIX_PROGRAM_DIR") + QStringLiteral("/translations/qtbase_ru.qm");
}

} // namespace

void TestTranslation::buildCopiesTranslation()
{
    QVERIFY2(QFile::exists(builtTranslation()), qPrintable(builtTranslation()));
    // Passes the file's own folder, so only the built copy can be loaded.
    QVERIFY(loadQtTranslation(QFileInfo(builtTranslation()).path()));
    QCOMPARE(standardText(QDialogButtonBox::Cancel), QString("Отмена"));
}

// The copy beside the program is read even where the machine has Qt's own.
void TestTranslation::programFolderComesFirst()
{
    // Only the folder is needed here, without a database.
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir("translations"));
    const QString copy = folder.filePath("translations/qtbase_ru.qm");
    // Puts the built translation beside the program, where the default lookup must find it first.
    QVERIFY(QFile::copy(builtTranslation(), copy));

    QVERIFY(loadQtTranslation());
    const QList<QTranslator *> installed = qApp->findChildren<QTranslator *>();
    // Exactly one translator is installed, so the folder copy replaced, rather than joined, any
    // other candidate.
    QCOMPARE(installed.size(), 1);
    // Canonical paths are compared so that symlinks or relative parts in either path do not cause
    // a false mismatch.
    QCOMPARE(QFileInfo(installed.first()->filePath()).canonicalFilePath(), QFileInfo(copy).canonicalFilePath());
    QCOMPARE(standardText(QDialogButtonBox::Cancel), QString("Отмена"));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
