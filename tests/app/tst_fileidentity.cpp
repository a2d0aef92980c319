/*
 * Checks how file identity is decided. sameFile must follow the file itself and not the path
 * spelling, so a hard link or a path through another folder counts as the same file. A copy,
 * another file or a missing file does not. fileIdentity is tested the same way: after a rename
 * puts another file over a path, that path reports the new file's identity. The database paths
 * must follow the program folder, or the application folder when none is set.
 */
#include "core/base/fileidentity.h"
#include "core/base/programfolder.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

class TestFileIdentity : public QObject
{
    Q_OBJECT

private slots:
    void sameFile_data();
    void sameFile();
    void renamedOverIsAnotherFile();
    void databasePaths();
};

void TestFileIdentity::sameFile_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same path") << "a.db" << true;
    QTest::newRow("the same file through another folder name") << "sub/../a.db" << true;
    QTest::newRow("a hard link") << "link.db" << true;
    QTest::newRow("another file") << "b.db" << false;
    QTest::newRow("a copy") << "copy.db" << false;
    QTest::newRow("a missing file") << "missing.db" << false;
}

void TestFileIdentity::sameFile()
{
    QFETCH(QString, second);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    for (const char *name : {"a.db", "b.db"})
        QVERIFY(writeFile(dir.filePath(name), {}));
    QVERIFY(QFile::copy(dir.filePath("a.db"), dir.filePath("copy.db")));
    // A hard link shares the file's identity. ::link is the POSIX call, which is why unistd.h is
    // included.
    QCOMPARE(::link(QFile::encodeName(dir.filePath("a.db")).constData(),
                    QFile::encodeName(dir.filePath("link.db")).constData()),
             0);

    QCOMPARE(::sameFile(dir.filePath("a.db"), dir.filePath(second)), same);
    // Both argument orders are checked, so the comparison must be symmetric, including when the
    // missing file comes first.
    QCOMPARE(::sameFile(dir.filePath(second), dir.filePath("a.db")), same);
}

// The identity stays with the file, not with its name: what tells the open
// database that another program put a new docs.db in its place.
void TestFileIdentity::renamedOverIsAnotherFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("docs.db"), other = dir.filePath("new.db");
    for (const QString &name : {path, other})
        QVERIFY(writeFile(name, {}));
    FileIdentity before, now, renamed;
    QVERIFY(fileIdentity(path, &before));
    QVERIFY(fileIdentity(path, &now));
    QCOMPARE(now, before);
    QVERIFY(fileIdentity(other, &renamed));
    QVERIFY(renamed != before);

    // After the rename, docs.db is the file that was new.db, and new.db no longer exists, so
    // asking for its identity must fail.
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    QVERIFY(fileIdentity(path, &now));
    QVERIFY(now != before);
    QCOMPARE(now, renamed);
    QVERIFY(!fileIdentity(other, &now));
}

void TestFileIdentity::databasePaths()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    // The test folder is the program directory, so both database files sit directly inside it.
    QCOMPARE(docsDbPath(), folder.path() + "/docs.db");
    QCOMPARE(backupDbPath(), folder.path() + "/docs_backup.db");
    // With an empty program directory, the path falls back to the application's own folder.
    setProgramDir(QString());
    QCOMPARE(docsDbPath(), QCoreApplication::applicationDirPath() + "/docs.db");
}

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
