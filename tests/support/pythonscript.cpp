/*
 * Runs Python code as /usr/bin/python3 -c, followed by the given arguments. Runs that only read a
 * file are cached for the life of the process, keyed by a SHA-256 of the script, the leading
 * arguments and the bytes of the file named last.
 */
#include "pythonscript.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QProcess>

bool runPythonScript(const QString &script, const QStringList &arguments, QByteArray *output,
                     QString *error, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script} + arguments);
    // Waits for the start before the finish. A process that did not start or finish in time is
    // killed, and the call reports failure.
    const bool finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    if (output)
        *output = process.readAllStandardOutput();
    if (error)
        *error = QString::fromUtf8(process.readAllStandardError()) + process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runReadingPythonScript(const QString &script, const QStringList &arguments, QByteArray *output,
                            QString *error)
{
    static QHash<QByteArray, QByteArray> outputs;
    QFile file(arguments.value(arguments.size() - 1));
    // With the file missing or unreadable, or with no arguments, the script runs without the
    // cache.
    if (!file.open(QIODevice::ReadOnly))
        return runPythonScript(script, arguments, output, error);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(script.toUtf8());
    // Joining with a NUL character keeps ["a", "b"] and ["ab"] apart in the key.
    hash.addData(arguments.mid(0, arguments.size() - 1).join(QChar(0)).toUtf8());
    hash.addData(&file);
    const QByteArray key = hash.result();
    auto known = outputs.constFind(key);
    if (known == outputs.constEnd()) {
        QByteArray result;
        // A failed run is not cached, so the next call runs the script again.
        if (!runPythonScript(script, arguments, &result, error))
            return false;
        known = outputs.insert(key, result);
    }
    if (output)
        *output = *known;
    return true;
}
