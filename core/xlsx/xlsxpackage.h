#pragma once

#include "core/xlsx/xlsxlimits.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <quazipfileinfo.h>

#include <vector>

class QuaZip;

// The zip package of a workbook: its parts as they were stored, read
// inflated and checked where the layer needs their text, and written back
// unchanged unless the layer changes them.
class XlsxPackage
{
public:
    struct Relationship
    {
        QString type;
        QString target;
    };
    using Relationships = QList<QPair<QString, Relationship>>; // by Id, in document order

    // Reads the package of the file at path; false for a file that is no zip
    // package, with *error set when the file cannot be read and *refusal
    // when it is no regular file, too large, damaged or encrypted.
    bool read(const QString &path, QString *error, QString *refusal);
    // The parts of an empty workbook of one sheet, made here.
    void makeEmpty();

    // The entry of the part of that name (case-insensitive); -1 when none.
    int indexOf(const QString &name) const { return entryByName.value(name.toLower(), -1); }
    // The text of a part, inflated and checked; false when it is missing,
    // and false with *refusal saying why when it is present but cannot be
    // read: damaged, compressed in a way not read here, or larger than limit.
    bool partData(const QString &name, QByteArray *out, QString *refusal,
                  qint64 limit = XlsxLimits::bounds().maxPartSize) const;

    static bool parseRelationships(const QByteArray &xml, const QString &folder, Relationships *out);
    static QString partFolder(const QString &partName);
    // "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"
    static QString relsNameOf(const QString &partName);

    // Leaves the calculation chain out of the package written next: the
    // part, its content type and the workbook's relationship to it.
    void dropCalcChain(const QString &calcChainName, const QString &workbookRelsName,
                       QHash<int, QByteArray> *changed, int *dropped) const;

    // Writes the package to path through QSaveFile: the entries in changed
    // with their new text, the one at dropped left out, the others as they
    // were stored. A package the reader would refuse (a part copied that is
    // damaged, one changed that would exceed its bounds) is not written.
    // False with *error on failure (why, in Russian: a full disk, no right to
    // write), and then nothing at path has changed.
    bool saveAs(const QString &path, const QHash<int, QByteArray> &changed, int dropped, QString *error) const;

private:
    // One entry of the zip package as it was read.
    struct Entry
    {
        QuaZipFileInfo64 info;
        QByteArray raw;
        int method = 0;
        int level = 0;
        bool generated = false; // a part made here; raw holds its text
        mutable bool checked = false; // inflated and its checksum found right
    };
    // A changed part, deflated as the reader will take it.
    struct Packed
    {
        QByteArray data;
        int size = 0; // inflated
        quint32 crc = 0;
    };

    void add(Entry entry);
    bool readEntry(const Entry &entry, QByteArray *out, QString *refusal, qint64 limit) const;
    bool inflate(const QString &name, const Entry &entry, QByteArray *out, QString *refusal, qint64 limit) const;
    bool checkCopied(const QHash<int, QByteArray> &changed, int dropped, QString *refusal) const;
    bool pack(const QHash<int, QByteArray> &changed, QHash<int, Packed> *packed, QString *refusal) const;
    bool writeEntries(QuaZip &zip, const QHash<int, Packed> &changed, int dropped) const;

    std::vector<Entry> entries;
    QHash<QString, int> entryByName; // lower-case part names
};
