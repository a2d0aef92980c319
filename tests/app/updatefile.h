/*
 * Test helpers that build update files as raw bytes. headerBytes and rawStep each write one
 * QDataStream block, stepBytes concatenates the steps in order, and updateFile prepends the
 * header. sqlStep writes ignore_errors only when it is true, while functionStep always writes it,
 * so both forms of the key can appear.
 */
#pragma once

// Update files as their producer writes them: a QDataStream (big-endian,
// Qt 5.15) holding the JSON header, then per step the descriptor, a text the
// reader skips and the payload.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

struct UpdateStep
{
    QJsonObject descriptor;
    QString payload;
};

inline QJsonObject sqlStep(const QString &version, bool ignoreErrors = false)
{
    QJsonObject step{{"version", version}, {"type", "sqlQuery"}};
    if (ignoreErrors)
        step.insert("ignore_errors", true);
    return step;
}

inline QJsonObject functionStep(const QString &version, const QString &name, bool ignoreErrors = false)
{
    return {{"version", version}, {"type", "cppFunction"}, {"function_name", name}, {"ignore_errors", ignoreErrors}};
}

inline QByteArray headerBytes(const QByteArray &headerJson)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    // A QByteArray is written with a 32-bit length prefix ahead of its bytes.
    out << headerJson;
    return bytes;
}

inline QByteArray rawStep(const QByteArray &descriptor, const QString &payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    // The middle QString is the text the reader skips; QStrings are written as UTF-16 with a
    // byte-length prefix.
    out << descriptor << QStringLiteral("описание шага") << payload;
    return bytes;
}

inline QByteArray stepBytes(const QList<UpdateStep> &steps)
{
    QByteArray bytes;
    for (const UpdateStep &step : steps)
        bytes += rawStep(QJsonDocument(step.descriptor).toJson(), step.payload);
    return bytes;
}

inline QByteArray updateFile(const QString &updateVersion, const QList<UpdateStep> &steps)
{
    // The header JSON carries only update_version.
    return headerBytes(QJsonDocument(QJsonObject{{"update_version", updateVersion}}).toJson()) + stepBytes(steps);
}

