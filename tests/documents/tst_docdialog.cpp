#include "app/globals.h"
#include "docfixture.h"
#include "documents/docdialog.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

QTableWidget *contentTableOf(QWidget &dialog) { return dialog.findChild<QTableWidget *>("contentTable"); }
QComboBox *typesOf(QWidget &dialog) { return dialog.findChild<QComboBox *>("docTypeCmb"); }

QStringList tableTags(QTableWidget *table)
{
    QStringList tags;
    for (int row = 0; row < table->rowCount(); ++row)
        tags << table->item(row, 0)->data(Qt::UserRole).toString();
    return tags;
}

// The sample diploma as a saved dialog gives it back: the "dd-MM-yyyy" date
// is stored "yyyy-MM-dd".
QJsonObject sampleAsSaved()
{
    DocContent content(DocFixture::sampleDoc().content);
    ContentEntry end = content.entry("#END");
    end.setDate(QDate(2024, 6, 28), "dd-MM-yyyy");
    content.setEntry("#END", end);
    return content.json();
}

// A fresh skeleton of the type as a saved dialog gives it back.
QJsonObject skeletonAsSaved(const FormFields &fields)
{
    DocContent content = DocContent::skeleton(fields);
    for (const QString &tag : content.tags()) {
        ContentEntry entry = content.entry(tag);
        if (entry.type() == 2)
            entry.setCounter(0);
        if (entry.type() == 1) {
            entry.setList(entry.list());
            entry.setText("");
        }
        if (entry.type() == 3)
            entry.setDate(QDate::currentDate(), entry.format());
        if (entry.type() == 4)
            entry.setTable(TableValue());
        content.setEntry(tag, entry);
    }
    return content.json();
}

void save(QWidget &dialog)
{
    dialog.findChild<QPushButton *>("saveButton")->click();
}

} // namespace

class TestDocDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { folder.reset(); }
    void freshDialog();
    void typeAndContentOrder_data();
    void typeAndContentOrder();
    void handTypeChangeReplacesValues();
    void valuesComeBackAsSaved();
    void unreadableDatesStayUntilChanged_data();
    void unreadableDatesStayUntilChanged();
    void rejectKeepsSetterValues();
    void noValidTypeKeepsDialogOpen_data();
    void noValidTypeKeepsDialogOpen();

private:
    std::unique_ptr<TestProgramFolder> folder;
};

void TestDocDialog::init()
{
    folder = std::make_unique<TestProgramFolder>();
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
    docTypeNames = {{1, "Диплом"}, {2, "Приложение"}};
}

void TestDocDialog::freshDialog()
{
    docTypeNames = {{2, "Приложение"}, {1, "Диплом"}, {7, "Справка"}};
    DocDialog dialog;
    QCOMPARE(dialog.objectName(), QString("DocDialog"));
    QCOMPARE(dialog.windowTitle(), QString("Изменение документа"));
    QCOMPARE(dialog.size(), QSize(768, 696));
    QVERIFY(dialog.styleSheet().startsWith(baseStyleSheet + "\r\n"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    QComboBox *types = typesOf(dialog);
    QCOMPARE(types->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(types->itemData(i).toInt(), QList<int>({1, 2, 7}).at(i));
    QCOMPARE(types->itemText(2), QString("Справка"));
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(contentTableOf(dialog)->rowCount(), 0);
    QVERIFY(dialog.content().isEmpty());

    for (const char *name : {"birthDateEdit", "issueDateEdit", "editDateEdit"}) {
        auto *edit = dialog.findChild<QDateEdit *>(name);
        QCOMPARE(edit->displayFormat(), QString("dd-MM-yyyy"));
        QVERIFY(edit->calendarPopup());
        QCOMPARE(edit->calendarWidget()->size(), QSize(400, 300));
    }
    QCOMPARE(dialog.findChild<QPushButton *>("saveButton")->height(), 32);
    QCOMPARE(dialog.findChild<QToolButton *>("closeButton")->text(), QString("ЗАКРЫТЬ"));
}

void TestDocDialog::typeAndContentOrder_data()
{
    QTest::addColumn<bool>("contentFirst");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("saved");

    QTest::newRow("first type, then content") << false << 1 << sampleAsSaved();
    QTest::newRow("other type, then content") << false << 2 << sampleAsSaved();
    QTest::newRow("content, then other type") << true << 2 << skeletonAsSaved(DocFixture::supplementFields());
}

void TestDocDialog::typeAndContentOrder()
{
    QFETCH(bool, contentFirst);
    QFETCH(int, type);
    QFETCH(QJsonObject, saved);

    DocDialog dialog;
    const QJsonObject sample = DocFixture::sampleDoc().content;
    if (contentFirst) {
        dialog.setContent(sample);
        dialog.setDocType(type);
    } else {
        dialog.setDocType(type);
        dialog.setContent(sample);
    }
    QCOMPARE(tableTags(contentTableOf(dialog)), saved.keys());
    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), type);
    QCOMPARE(dialog.content(), saved);
}

void TestDocDialog::handTypeChangeReplacesValues()
{
    DocDialog dialog;
    dialog.setDocType(1);
    dialog.setContent(DocFixture::sampleDoc().content);
    QTableWidget *table = contentTableOf(dialog);
    QCOMPARE(table->rowCount(), 6);

    QCOMPARE(tableTags(table).at(4), QString("#SPEC"));
    table->item(4, 1)->setText("набрано вручную");
    typesOf(dialog)->setCurrentIndex(1);
    QCOMPARE(tableTags(table), QStringList({"#HOURS", "#SPEC"}));
    QCOMPARE(table->item(1, 1)->text(), QString());
    dialog.show();
    save(dialog);
    QCOMPARE(dialog.content(), skeletonAsSaved(DocFixture::supplementFields()));
}

void TestDocDialog::valuesComeBackAsSaved()
{
    DocDialog dialog;
    dialog.setBlankSeries("1158");
    dialog.setBlankNumber("024117");
    dialog.setFirstName("Пётр");
    dialog.setLastName("Иванов");
    dialog.setMiddleName(" Сергеевич ");
    dialog.setBirthDate("");
    dialog.setDocType(2);
    dialog.setGroup("ТМ-21");
    dialog.setIssueDate("2024-06-30");
    dialog.setEditDate("2024-13-01");
    dialog.setDuplicate(2);
    dialog.setContent({});

    QCOMPARE(dialog.findChild<QDateEdit *>("issueDateEdit")->text(), QString("30-06-2024"));
    QVERIFY(dialog.findChild<QCheckBox *>("duplicateCheck")->isChecked());
    QCOMPARE(dialog.duplicate(), 2);
    QCOMPARE(dialog.editDate(), QString("2024-13-01"));

    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.blankSeries(), QString("1158"));
    QCOMPARE(dialog.blankNumber(), QString("024117"));
    QCOMPARE(dialog.firstName(), QString("Пётр"));
    QCOMPARE(dialog.lastName(), QString("Иванов"));
    QCOMPARE(dialog.middleName(), QString(" Сергеевич "));
    QCOMPARE(dialog.docType(), 2);
    QCOMPARE(dialog.group(), QString("ТМ-21"));
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
    // Texts that do not read come back as stored, not as the dates the editors showed.
    QCOMPARE(dialog.birthDate(), QString());
    QCOMPARE(dialog.editDate(), QString("2024-13-01"));
    QCOMPARE(dialog.duplicate(), 1);
    QVERIFY(dialog.content().isEmpty());
}

void TestDocDialog::unreadableDatesStayUntilChanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("chosen");
    QTest::addColumn<QString>("saved");

    QTest::newRow("empty") << "" << QDate() << "";
    QTest::newRow("impossible month") << "2024-13-01" << QDate() << "2024-13-01";
    QTest::newRow("other form") << "05.03.2001" << QDate() << "05.03.2001";
    QTest::newRow("readable") << "2001-03-05" << QDate() << "2001-03-05";
    QTest::newRow("empty, then chosen") << "" << QDate(2001, 3, 5) << "2001-03-05";
    QTest::newRow("other form, then chosen") << "05.03.2001" << QDate(2024, 6, 28) << "2024-06-28";
}

// A document opened and saved unchanged keeps its dates, also those that the
// editors cannot show; a date the user chooses replaces them.
void TestDocDialog::unreadableDatesStayUntilChanged()
{
    QFETCH(QString, stored);
    QFETCH(QDate, chosen);
    QFETCH(QString, saved);

    DocDialog dialog;
    dialog.setBirthDate(stored);
    dialog.setDocType(1);
    dialog.setIssueDate(stored);
    dialog.setEditDate(stored);
    dialog.setContent({});
    if (chosen.isValid()) {
        for (const char *name : {"birthDateEdit", "issueDateEdit", "editDateEdit"})
            dialog.findChild<QDateEdit *>(name)->setDate(chosen);
    }
    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.birthDate(), saved);
    QCOMPARE(dialog.issueDate(), saved);
    QCOMPARE(dialog.editDate(), saved);
}

void TestDocDialog::rejectKeepsSetterValues()
{
    DocDialog dialog;
    dialog.setLastName("Иванов");
    dialog.setDocType(2);
    dialog.setGroup("ТМ-21");
    dialog.setIssueDate("2024-06-30");
    dialog.setDuplicate(0);
    dialog.setBlankSeries("1158");

    ModalDriver driver;
    driver.act([](QWidget *w) {
        w->findChild<QLineEdit *>("lnameEdit")->setText("Петров");
        w->findChild<QLineEdit *>("groupEdit")->setText("ЭК-1");
        w->findChild<QComboBox *>("docTypeCmb")->setCurrentIndex(0);
        w->findChild<QCheckBox *>("duplicateCheck")->setChecked(true);
        w->findChild<QToolButton *>("closeButton")->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(dialog.lastName(), QString("Иванов"));
    QCOMPARE(dialog.docType(), 2);
    QCOMPARE(dialog.group(), QString("ТМ-21"));
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
    QCOMPARE(dialog.duplicate(), 0);
    QCOMPARE(dialog.blankSeries(), QString("1158"));
}

void TestDocDialog::noValidTypeKeepsDialogOpen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("type no form lists") << 99 << "Не выбран тип документа. Выберите тип документа.";
    QTest::newRow("type deleted meanwhile") << 2 << "Тип документа «Приложение» удалён. Выберите другой тип документа.";
}

void TestDocDialog::noValidTypeKeepsDialogOpen()
{
    QFETCH(int, type);
    QFETCH(QString, message);

    DocDialog dialog;
    dialog.setDocType(type);
    dialog.setContent(DocFixture::sampleDoc().content);
    QSqlQuery query;
    QVERIFY(query.exec("DELETE FROM forms WHERE ID = 2"));

    ModalDriver driver;
    driver.pressButton("OK");
    dialog.show();
    save(dialog);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, message);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The values shown are still there to be saved with a valid type.
    QCOMPARE(contentTableOf(dialog)->rowCount(), 6);

    typesOf(dialog)->setCurrentIndex(0);
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), 1);
    QCOMPARE(driver.seen().size(), 1);
}

QTEST_MAIN(TestDocDialog)
#include "tst_docdialog.moc"
