/*
 * Keeps the organisation's details in the global orgData and stores them as one JSON object in
 * orgData.json under the user's data folder. orgTags maps each template tag to its label and to
 * the OrgData field that fills it.
 */
#include "core/base/orgdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QLatin1String keyName1("nameFormat1");
const QLatin1String keyName2("nameFormat2");
const QLatin1String keyRegion("region");
const QLatin1String keyLocality("locality");
const QLatin1String keyDirector("director");

} // namespace

const QVector<OrgTag> &orgTags()
{
    // The director field serves two tags; the final true marks the short form.
    static const QVector<OrgTag> tags = {
        {QStringLiteral("#ORG_NAME_1"), QStringLiteral("Название огранизации ВП"), &OrgData::nameFormat1, false},
        {QStringLiteral("#ORG_NAME_2"), QStringLiteral("Название организации ПП"), &OrgData::nameFormat2, false},
        {QStringLiteral("#ORG_REGION"), QStringLiteral("Регион (область)"), &OrgData::region, false},
        {QStringLiteral("#ORG_LOCALITY"), QStringLiteral("Населённый пункт"), &OrgData::locality, false},
        {QStringLiteral("#ORG_DIRECTOR"), QStringLiteral("Полное имя директора"), &OrgData::director, false},
        {QStringLiteral("#ORG_DIRECTOR_SHORT"), QStringLiteral("Сокращенное имя директора"), &OrgData::director, true},
    };
    return tags;
}

OrgData orgData;

// Computed before the application object exists: organisation and application
// names are still empty, so the location has no sub-folder of Qt's own.
const QString orgDataPath = QStandardPaths::writableLocation(QStandardPaths::DataLocation)
        + QStringLiteral("/VelorixCollege") + QStringLiteral("/orgData.json");

bool loadOrgData()
{
    QFile file(orgDataPath);
    // A missing or unreadable file leaves orgData unchanged.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // Content that is not a JSON object reads as an empty object.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // Every field is replaced; a missing key or a value that is not a string gives empty text.
    orgData.nameFormat1 = object.value(keyName1).toString();
    orgData.nameFormat2 = object.value(keyName2).toString();
    orgData.region = object.value(keyRegion).toString();
    orgData.locality = object.value(keyLocality).toString();
    orgData.director = object.value(keyDirector).toString();
    return true;
}

bool saveOrgData(QString *errorText)
{
    const QJsonObject object{
        {keyName1, orgData.nameFormat1},
        {keyName2, orgData.nameFormat2},
        {keyRegion, orgData.region},
        {keyLocality, orgData.locality},
        {keyDirector, orgData.director},
    };

    QString error;
    const QString folder = QFileInfo(orgDataPath).absolutePath();
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed save
    // leaves the old file whole.
    QSaveFile file(orgDataPath);
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("не удалось создать папку ") + QDir::toNativeSeparators(folder);
    } else if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else {
        // A failed write makes commit fail, so that is where it is reported.
        file.write(QJsonDocument(object).toJson());
        if (!file.commit())
            error = file.errorString();
    }
    if (error.isEmpty())
        return true;
    // errorText may be null, and on success it is left untouched.
    if (errorText)
        *errorText = error;
    return false;
}
