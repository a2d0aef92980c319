#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

class FormFields;
class QDataStream;
class QIODevice;

// Applies a schema update file ("dbUpdate.bin") to the database on the default
// connection. The file is a QDataStream (big-endian, Qt 5.15): a byte array
// with the JSON header {"update_version": ...}, then per step a byte array with
// the step's JSON descriptor, a string that is skipped and the payload string.
// All steps and the new version are written in one transaction: the update is
// applied completely or not at all. A step may not begin, end or split that
// transaction (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE): such a step
// fails the update.
class DataBaseUpdater
{
public:
    // True when the update was applied or was not needed; false with
    // errorText() (and for query failures lastQuery()) set.
    bool runUpdate(QIODevice *device);

    QString errorText() const { return m_errorText; }
    QString lastQuery() const { return m_lastQuery; }

    // Dotted versions compared part by part as unsigned numbers; a missing,
    // empty or non-numeric part counts as 0, so 1.2 equals 1.2.0.
    static bool isVersionLess(const QString &left, const QString &right);

private:
    // Refuses the transaction statements of the steps while the update runs.
    class StepLock;

    bool readOrCreateDbVersion();
    // Reads one byte array and parses it as a JSON object; false when the
    // stream could not deliver it or it holds no JSON object.
    bool readJsonObject(QDataStream &stream, QJsonObject *object);
    bool applyStep(QDataStream &stream, int number, StepLock &lock);
    // Runs a step's function so that it changes all or nothing of the database.
    bool runAtomically(const std::function<bool()> &function);
    bool setDbVersion(const QString &version);
    QVariant listIdByName(const QString &name);
    bool crutchFrdoA(const QString &payload);
    // Adds to the documents of the type an entry for every field they lack.
    bool updateFormExistDocuments(const QVariant &formId, const FormFields &fields, QString *errorText);

    void setQueryError(const QString &text, const QString &driverText, const QString &query);

    QString m_dbVersion;
    QString m_errorText;
    QString m_lastQuery;
};
