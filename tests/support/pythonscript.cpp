#include "pythonscript.h"

#include <QProcess>

bool runPythonScript(const QString &script, const QStringList &arguments, QByteArray *output,
                     QString *error, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script} + arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    if (output)
        *output = process.readAllStandardOutput();
    if (error)
        *error = QString::fromUtf8(process.readAllStandardError()) + process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
