#pragma once

#include <QString>

class QFileDevice;

// The system's reason for an errno value, in Russian: strerror() and Qt give
// it in the system's language, often English.
QString systemReason(int error);

// Why a file operation failed, for the clerk: the system's reason behind
// file.errorString() in Russian; the text itself when it names no errno
// value of the table (a reason of Qt's own).
QString fileErrorReason(const QFileDevice &file);
