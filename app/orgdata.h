#pragma once

#include <QString>

// The organisation's own details, substituted into printed documents.
struct OrgData
{
    QString nameFormat1; // full name, accusative case
    QString nameFormat2; // full name, prepositional case
    QString region;
    QString locality;
    QString director;
};
