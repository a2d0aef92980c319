#include "gui/blanks/prinpreviewdialog.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
const QString cupsPdfBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString cupsPdfPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// A CUPS server of the test's own: its configuration, spool, logs and socket
// in a temporary folder, with one CUPS-PDF queue that writes its PDFs into
// that folder. It ends with the object.
class CupsServer
{
public:
    CupsServer()
        : queue(QStringLiteral("velorix%1").arg(QCoreApplication::applicationPid()))
        , instanceConfig(QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue))
    {
    }

    ~CupsServer()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(30000)) {
                daemon.kill();
                daemon.waitForFinished(30000);
            }
        }
        if (wroteInstanceConfig)
            QFile::remove(instanceConfig);
    }

    QString socketPath() const { return dir.filePath("cups.sock"); }
    QString outputDir() const { return dir.filePath("out"); }
    QString errorLog() const { return dir.filePath("log/error_log"); }

    // Writes the configuration, starts cupsd in the foreground and adds the
    // queue; the reason when it could not.
    QString start()
    {
        if (!dir.isValid())
            return "no temporary folder";
        // Filters run as the server's own user: they must reach the spool.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::ExeOther);
        // cupsd gives its folders the owners and modes its filters need; its
        // temporary folder, in the spool, it makes itself.
        for (const char *sub : {"spool", "cache", "state", "log", "out", "pdfspool"})
            QDir(dir.path()).mkpath(sub);
        const QString root = dir.path();
        if (!write("cupsd.conf", "Listen " + socketPath() + "\nLogLevel info\nMaxLogSize 0\nBrowsing No\nWebInterface No\n"
                                 "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
            || !write("cups-files.conf", "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root + "/cache\nStateDir " + root
                                             + "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root
                                             + "/log/access_log\nPageLog " + root
                                             + "/log/page_log\nSystemGroup root\n"))
            return "cannot write the server's configuration";
        // CUPS-PDF reads the configuration of the queue's instance from its
        // own folder only.
        QFile config(instanceConfig);
        if (!config.open(QIODevice::WriteOnly))
            return "cannot write " + instanceConfig;
        wroteInstanceConfig = true;
        config.write(QString("Out " + outputDir() + "\nAnonDirName " + outputDir() + "\nSpool " + root
                             + "/pdfspool\nLog " + root + "/log\nGrp root\n")
                         .toUtf8());
        config.close();

        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Bounded by the test's own time limit, should the test be killed.
        daemon.start("timeout", {"600", cupsd, "-f", "-c", dir.filePath("cupsd.conf"), "-s",
                                 dir.filePath("cups-files.conf")});
        if (!daemon.waitForStarted(30000))
            return "cupsd did not start: " + daemon.errorString();
        if (!QTest::qWaitFor(
                [&] {
                    QString answer;
                    return (tool("lpstat", {"-r"}, &answer) && answer.startsWith("scheduler is running"))
                        || daemon.state() == QProcess::NotRunning;
                },
                60000)
            || daemon.state() == QProcess::NotRunning)
            return "cupsd did not answer: " + log();
        if (!tool("lpadmin", {"-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P", cupsPdfPpd}))
            return "lpadmin could not add the queue: " + log();
        return QString();
    }

    // Runs a CUPS client tool against this server; false when it failed.
    bool tool(const QString &program, const QStringList &arguments, QString *output = nullptr) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", socketPath());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ran = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(process.readAll());
        return ran;
    }

    QString log() const
    {
        QFile file(errorLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(3000)) : QString();
    }

    const QString queue;

private:
    bool write(const QString &name, const QString &text) { return writeFile(dir.filePath(name), text.toUtf8()); }

    QTemporaryDir dir;
    const QString instanceConfig;
    bool wroteInstanceConfig = false;
    QProcess daemon;
};

} // namespace

class TestCupsPrint : public QObject
{
    Q_OBJECT

private slots:
    void qrStoredFirstReachesCupsPdf();
};

void TestCupsPrint::qrStoredFirstReachesCupsPdf()
{
    for (const QString &needed : {cupsd, cupsPdfBackend, cupsPdfPpd}) {
        if (!QFileInfo::exists(needed))
            QSKIP(qPrintable(needed + " is missing: the packages cups and printer-driver-cups-pdf are not installed"));
    }
    if (geteuid() != 0)
        QSKIP("the CUPS-PDF backend runs only under a cupsd started as root");

    CupsServer server;
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Qt's print support asks this server for its printers and sends it the job.
    qputenv("CUPS_SERVER", server.socketPath().toLocal8Bit());

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestProgramFolder::exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, ?, ?, ?)",
                                    {"Диплом", "Диплом", "{\"fields\": []}"}));
    QVERIFY(TestProgramFolder::exec("INSERT INTO docs (ID, BLANK_NO, FNAME, LNAME, MNAME, DOC_TYPE, TEMPLATE, CONTENT) "
                                    "VALUES (1, '567890', 'Пётр', 'Иванов', 'Сергеевич', 1, 0, '{}')"));
    // As a clerk makes it: a text, then a QR Code moved above and left of
    // it, which the editor stores first.
    const QJsonArray fields{
        QJsonObject{{"type", 1}, {"value", "#LNAME #FNAME #MNAME #BLANK_NO"}, {"pos_x", 100}, {"pos_y", 100},
                    {"size_w", 98}, {"size_h", 98}},
        QJsonObject{{"type", 0}, {"value", "#LNAME"}, {"pos_x", 300}, {"pos_y", 300}, {"size_w", 200},
                    {"size_h", 50}}};
    QVERIFY(TestProgramFolder::exec(
        "INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, PAGES, FONT, FONT_SIZE, SIZE_WIDTH, "
        "SIZE_HEIGHT, OFFSET_X, OFFSET_Y, CONTENT) VALUES ('Диплом', 1, 1, 1, 1, 'Liberation Serif', 12, 210, 297, "
        "0, 0, ?)",
        {QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact)}));

    // "Печать", the queue chosen in the print dialog, OK.
    ModalDriver driver;
    PrinPreviewDialog preview(1);
    QString chosen;
    driver.act([&](QWidget *) { preview.findChild<QPushButton *>("buttonPrint")->click(); });
    driver.act([&](QWidget *printDialog) {
        auto *printers = printDialog->findChild<QComboBox *>("printers");
        if (printers)
            printers->setCurrentIndex(printers->findText(server.queue));
        chosen = printers ? printers->currentText() : QString();
        QMetaObject::invokeMethod(printDialog, chosen == server.queue ? "accept" : "reject");
    });
    const int result = preview.exec();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(chosen, server.queue);
    QCOMPARE(result, int(QDialog::Accepted));

    // The job's PDF, once CUPS-PDF has written it whole.
    QString pdf;
    const bool written = QTest::qWaitFor(
        [&] {
            const QStringList jobs = QDir(server.outputDir()).entryList({"*.pdf"}, QDir::Files);
            pdf = jobs.isEmpty() ? QString() : QDir(server.outputDir()).filePath(jobs.first());
            int exitCode = -1;
            if (!pdf.isEmpty())
                PdfText::run("pdfinfo", {pdf}, &exitCode);
            // Written whole once the queue holds no job.
            QString jobsLeft;
            return exitCode == 0 && server.tool("lpstat", {"-o", server.queue}, &jobsLeft)
                && jobsLeft.trimmed().isEmpty();
        },
        180000);
    QVERIFY2(written, qPrintable("no PDF from the queue: " + server.log()));

    const QRectF around(QPointF(60, 60) * PdfText::ptPerPx, QSizeF(200, 200) * PdfText::ptPerPx);
    int exitCode = -1;
    QCOMPARE(PdfText::decodeQr(pdf, around, &exitCode), QStringLiteral("Иванов Пётр Сергеевич 567890"));
    QCOMPARE(exitCode, 0);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestCupsPrint test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cupsprint.moc"
