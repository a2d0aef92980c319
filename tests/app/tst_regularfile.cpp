/*
 * Tests how pathKind, notRegularFileReason and openRegularFile handle each kind of filesystem
 * path. makePath creates one sample of each kind in a QTemporaryDir with POSIX calls. kinds checks
 * all three functions against the expected kind and reason, where an empty reason marks the one
 * kind that must open. regularFileReadsAsUsual checks that an accepted file reads back whole.
 */
#include "core/base/regularfile.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void regularFileReadsAsUsual();
};

namespace {

// Makes the named kind of path in dir; false when the system refuses.
bool makePath(const QTemporaryDir &dir, const QString &kind, QString *path)
{
    *path = dir.filePath(kind);
    // The POSIX calls below need the path in the local file name encoding.
    const QByteArray name = QFile::encodeName(*path);
    if (kind == "regular")
        return writeFile(*path, "data");
    if (kind == "missing")
        return true;
    if (kind == "folder")
        return QDir(dir.path()).mkdir(kind);
    if (kind == "fifo")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == "device") {
        *path = QStringLiteral("/dev/null");
        return true;
    }
    // The link target "target" is relative, so it resolves beside the link; the expected kind Fifo
    // shows the link is followed.
    if (kind == "link to a fifo")
        return ::mkfifo(QFile::encodeName(dir.filePath("target")).constData(), 0600) == 0
               && ::symlink("target", name.constData()) == 0;
    if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address is zeroed, so a name shorter than sun_path keeps its terminating zero; a
        // longer temporary path returns false and fails the row.
        if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
            return false;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket file in dir, and it stays there after the descriptor is
        // closed.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    }
    // An unknown kind fails the row through QVERIFY.
    return false;
}

} // namespace

void TestRegularFile::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expectedKind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("regular") << "regular" << int(PathKind::Regular) << QString();
    QTest::newRow("missing") << "missing" << int(PathKind::Missing) << "Файл не найден";
    QTest::newRow("folder") << "folder" << int(PathKind::Directory) << "Это папка, а не файл архива";
    QTest::newRow("fifo") << "fifo" << int(PathKind::Fifo) << "Это канал (FIFO), а не файл архива";
    QTest::newRow("link to a fifo") << "link to a fifo" << int(PathKind::Fifo)
                                    << "Это канал (FIFO), а не файл архива";
    QTest::newRow("device") << "device" << int(PathKind::Device) << "Это устройство, а не файл архива";
    QTest::newRow("socket") << "socket" << int(PathKind::Socket) << "Это сокет, а не файл архива";
}

// Each kind is told, and opening one that is not a regular file returns at
// once (a FIFO without a writer would block a plain open for ever).
void TestRegularFile::kinds()
{
    QFETCH(QString, kind);
    QFETCH(int, expectedKind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    QVERIFY(makePath(dir, kind, &path));

    QCOMPARE(int(pathKind(path)), expectedKind);
    const QString expected = QStringLiteral("файл архива");
    QCOMPARE(notRegularFileReason(path, expected), reason);

    QFile file(path);
    QString why;
    // On refusal the reason comes back through why; on success why stays empty.
    QCOMPARE(openRegularFile(file, expected, &why), reason.isEmpty());
    QCOMPARE(file.isOpen(), reason.isEmpty());
    QCOMPARE(why, reason);
}

void TestRegularFile::regularFileReadsAsUsual()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("a.png");
    // The whole content must read back unchanged, not just the start.
    const QByteArray bytes(100000, 'x');
    QVERIFY(writeFile(path, bytes));
    QFile file(path);
    QVERIFY(openRegularFile(file, QStringLiteral("рисунок")));
    QCOMPARE(file.size(), qint64(bytes.size()));
    QCOMPARE(file.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
