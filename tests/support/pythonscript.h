#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a Python script with Debian's /usr/bin/python3 (the interpreter that
// has python3-openpyxl) and an argument vector; true when it exits with 0.
// The script's standard output goes to *output, its error text to *error.
bool runPythonScript(const QString &script, const QStringList &arguments,
                     QByteArray *output = nullptr, QString *error = nullptr, int timeoutMs = 120000);

// The same for a script that only reads the file named by its last argument:
// the script runs once for each content of that file, later calls give the
// output it gave then.
bool runReadingPythonScript(const QString &script, const QStringList &arguments, QByteArray *output,
                            QString *error = nullptr);
