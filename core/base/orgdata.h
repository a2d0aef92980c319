#pragma once

#include <QString>
#include <QVector>

// The organisation's own details, substituted into printed documents.
struct OrgData
{
    QString nameFormat1; // full name, accusative case
    QString nameFormat2; // full name, prepositional case
    QString region;
    QString locality;
    QString director;
};

// A tag the organisation's details answer, and what the layout editor's
// palette offers it as.
struct OrgTag
{
    QString tag; // "#ORG_REGION"
    QString label;
    QString OrgData::*member;
    bool shortened; // the director's name as "Иванов И. И." (shortDirector)
};

// Every organisation tag, in the palette's order.
const QVector<OrgTag> &orgTags();

// Program-wide, touched only by the GUI thread; orgData holds five empty
// strings until loaded.
extern OrgData orgData;
extern const QString orgDataPath;

// Reads orgData from the file at orgDataPath. A missing or unreadable file
// leaves orgData unchanged and gives false; a key that is missing or not a
// string empties its member.
bool loadOrgData();

// Writes orgData to orgDataPath as indented JSON, creating its folder and
// replacing the file atomically. On failure the old file is kept, false is
// returned and errorText (when given) says why.
bool saveOrgData(QString *errorText = nullptr);
