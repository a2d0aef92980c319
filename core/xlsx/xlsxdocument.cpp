/*
 * Reads and writes the cells of one worksheet in an .xlsx package. Loading reads the package, then
 * follows the package relationships to the workbook, and the workbook's relationships to styles,
 * shared strings, the calc chain and the worksheets. It then indexes the sheet the workbook opens
 * on. A cell's value is scanned from the sheet's raw XML only when it is read. Writes are kept as
 * text edits by row and column and are merged into a rebuilt sheet only in saveAs, which passes
 * the rebuilt sheet and any dropped calc chain to the package writer. A failed load leaves a
 * generated one-sheet workbook in its place, with the error and refusal kept.
 */
#include "core/xlsx/xlsxdocument.h"

#include "core/xlsx/sharedformulas.h"
#include "core/xlsx/sharedstrings.h"
#include "core/xlsx/sheetindex.h"
#include "core/xlsx/sheetparser.h"
#include "core/xlsx/sheetwriter.h"
#include "core/xlsx/textcollector.h"
#include "core/xlsx/xlsxdateformat.h"
#include "core/xlsx/xlsxlimits.h"
#include "core/xlsx/xlsxpackage.h"
#include "core/xlsx/xlsxtext.h"
#include "core/xlsx/xlsxxml.h"
#include "core/xlsx/xmlscanner.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

using namespace XlsxLimits;

namespace {

// The transitional and the strict namespace of a sheet's r:id attribute; parseWorkbook looks up
// the first and falls back to the second.
const char relationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char strictRelationshipsNamespace[] =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

using Token = XmlScanner::Token;

// The value of a t="d" cell as openpyxl reads it: a date, a date and time,
// a time of day ("13:45:00") or a duration ("PT36H", given as its text
// "36:00:00"); the text itself when it is none of them.
QVariant isoValue(const QString &iso)
{
    // Hours and minutes, then optional seconds with up to three decimals, then an optional Z:
    // "13:45:00.5" gives QTime(13, 45, 0, 500), since ".5" reads as 0.5 and times 1000 gives 500.
    static const QRegularExpression time(QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2})(\\.\\d{1,3})?)?Z?$"));
    static const QRegularExpression duration(
        QStringLiteral("^PT(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d{1,3})?)S)?$"));
    // The bare "PT" matches the pattern with every group empty, so its length of 2 is refused
    // separately; a text over 40 characters also stays text.
    if (iso.startsWith(QLatin1String("PT"))) {
        const QRegularExpressionMatch match = duration.match(iso);
        if (!match.hasMatch() || iso.size() == 2 || iso.size() > 40)
            return iso;
        // The hours, minutes and seconds add up to seconds and are then passed on as days: "PT36H"
        // gives 129600 seconds, and divided by 86400 that is 1.5 days for durationText.
        const double seconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60
            + match.captured(3).toDouble();
        const QString text = XlsxDateFormat::durationText(seconds / 86400);
        return text.isEmpty() ? QVariant(iso) : QVariant(text);
    }
    const QRegularExpressionMatch match = time.match(iso);
    if (match.hasMatch()) {
        const QTime t(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                      qRound(match.captured(4).toDouble() * 1000));
        // A match that is no real time, such as "25:00", stays text.
        return t.isValid() ? QVariant(t) : QVariant(iso);
    }
    // A text without a 'T' is read as a date alone.
    if (!iso.contains('T'))
        return QDate::fromString(iso, Qt::ISODate);
    const QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODate);
    return dateTime.isValid() ? QVariant(dateTime) : QVariant(iso);
}

} // namespace

// All of a document's state, replaced as a whole by makeEmpty; the public class only forwards to
// it.
struct XlsxDocument::Private
{
    bool loaded = false;
    QString error;
    // Why a workbook is refused although it may be one: too large or too
    // dense to hold; empty for a file that is no workbook.
    QString refusal;

    XlsxPackage package;
    XlsxDateFormat dates;
    SharedStrings strings;
    // The package entry of the worksheet read, -1 until parseParts finds it; write refuses while
    // it is negative, and saveAs replaces this entry.
    int sheetEntry = -1;
    SheetIndex sheet;

    // Rows to columns to written cells, ordered by row, so lastRow takes the highest written row
    // from its end.
    CellEdits edits;
    SharedFormulas formulas;
    // Both names are kept from loading so that saveAs can drop the calc chain and its
    // relationship.
    QString calcChainName;
    QString workbookRelsName;

    bool load(const QString &path);
    void makeEmpty();
    bool parseParts();
    // Small parts are bounded by maxPartSize; the sheet and the shared strings pass their own
    // limit. A missing part gives false with the refusal still empty, and callers use that to tell
    // missing from unreadable.
    bool partData(const QString &name, QByteArray *out, qint64 limit = bounds().maxPartSize)
    {
        return package.partData(name, out, &refusal, limit);
    }
    bool parseWorkbook(const QByteArray &xml, QStringList *sheetIds, int *activeTab);
    QVariant cellValue(int begin, int end) const;
};

bool XlsxDocument::Private::load(const QString &path)
{
    // Whatever a hostile file asks for, an allocation that fails refuses it.
    try {
        // Any std::bad_alloc thrown inside the package read or parseParts, including the one
        // inflate throws when zlib cannot start, ends up in the catch below.
        if (package.read(path, &error, &refusal) && parseParts())
            return true;
    } catch (const std::bad_alloc &) {
        refusal = QStringLiteral("книга не помещается в памяти");
    }
    // A refusal outranks everything and is wrapped with the path. Otherwise an error set by the
    // package read (such as a missing file) stays, and only a failure with no reason at all is
    // called "not a workbook".
    if (!refusal.isEmpty())
        error = QStringLiteral("Книга Excel %1 не прочитана: %2").arg(path, refusal);
    else if (error.isEmpty())
        error = QStringLiteral("Файл %1 не является книгой Excel (.xlsx)").arg(path);
    return false;
}

void XlsxDocument::Private::makeEmpty()
{
    // Assigning a fresh Private clears error and refusal along with everything else, so both are
    // saved first and restored after the generated package has been parsed.
    const QString reason = error;
    const QString refused = refusal;
    *this = Private();
    package.makeEmpty();
    // The generated package goes through the same parsing as a loaded one, so reads and writes on
    // an empty workbook find a real sheet entry.
    parseParts();
    error = reason;
    refusal = refused;
}

bool XlsxDocument::Private::parseParts()
{
    QByteArray xml;
    if (!partData("_rels/.rels", &xml))
        return false;
    XlsxPackage::Relationships packageRels;
    if (!XlsxPackage::parseRelationships(xml, QString(), &packageRels))
        return false;
    QString workbookName;
    // Only the first officeDocument relationship counts; without one, the workbook name stays
    // empty and loading fails.
    for (const auto &relationship : packageRels) {
        if (relationship.second.type.endsWith("/officeDocument")) {
            workbookName = relationship.second.target;
            break;
        }
    }
    QStringList sheetIds;
    int activeTab = 0;
    if (workbookName.isEmpty() || !partData(workbookName, &xml) || !parseWorkbook(xml, &sheetIds, &activeTab))
        return false;

    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels"; targets inside it resolve
    // against the folder "xl".
    workbookRelsName = XlsxPackage::relsNameOf(workbookName);
    XlsxPackage::Relationships workbookRels;
    if (!partData(workbookRelsName, &xml)
        || !XlsxPackage::parseRelationships(xml, XlsxPackage::partFolder(workbookName), &workbookRels))
        return false;
    QHash<QString, QString> worksheets; // Id -> part of each worksheet
    QString stylesName, stringsName;
    for (const auto &relationship : workbookRels) {
        if (relationship.second.type.endsWith("/worksheet"))
            worksheets.insert(relationship.first, relationship.second.target);
        else if (relationship.second.type.endsWith("/styles"))
            stylesName = relationship.second.target;
        else if (relationship.second.type.endsWith("/sharedStrings"))
            stringsName = relationship.second.target;
        else if (relationship.second.type.endsWith("/calcChain"))
            calcChainName = relationship.second.target;
    }
    // The sheet a spreadsheet program opens on: the active tab when it is a
    // worksheet, else the first worksheet; chart, dialog and macro sheets
    // hold no cells of ours.
    QString sheetName = worksheets.value(sheetIds.value(activeTab));
    // When activeTab names no worksheet (a chart sheet, or an index past the end, where value()
    // gives an empty Id), the first sheet Id that maps to a worksheet is taken.
    for (int i = 0; sheetName.isEmpty() && i < sheetIds.size(); ++i)
        sheetName = worksheets.value(sheetIds.at(i));
    // A part the workbook names may be missing; one that is present but
    // cannot be read refuses the workbook (refusal says why), never reads
    // as empty.
    if (!stylesName.isEmpty() && partData(stylesName, &xml) && !dates.parseStyles(xml))
        return false;
    // Checked separately because partData may have failed on a present part (too large, damaged)
    // without parseStyles ever running.
    if (!refusal.isEmpty())
        return false;
    // The comma operator converts the shared strings from UTF-16 once they are read and before
    // they are parsed; parsing runs only when the part was read.
    if (!stringsName.isEmpty() && partData(stringsName, &strings.part(), bounds().maxHeldSize)
        && (XlsxXml::convertFromUtf16(strings.part()), !strings.parse(&refusal)))
        return false;
    if (!refusal.isEmpty())
        return false;

    // The sheet may inflate only to what the shared strings leave of maxHeldSize, so the two
    // together stay within one bound.
    sheetEntry = package.indexOf(sheetName);
    if (sheetEntry < 0 || !partData(sheetName, &sheet.sheet, bounds().maxHeldSize - strings.size()))
        return false;
    XlsxXml::convertFromUtf16(sheet.sheet);
    return SheetParser::parse(&sheet, &refusal);
}

// The relationship Ids of the workbook's sheets in tab order, and the tab
// its view opens on.
bool XlsxDocument::Private::parseWorkbook(const QByteArray &xml, QStringList *sheetIds, int *activeTab)
{
    // QXmlStreamReader::name() is the local name, so the elements match whatever prefix the
    // workbook uses.
    QXmlStreamReader reader(xml);
    *activeTab = 0;
    bool viewSeen = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("workbookPr")) {
            const QStringRef value = attributes.value("date1904");
            // Only "1" and "true" turn the 1904 date system on; a workbookPr without the attribute
            // sets it off.
            dates.setDate1904(value == QLatin1String("1") || value == QLatin1String("true"));
        } else if (reader.name() == QLatin1String("workbookView") && !viewSeen) {
            viewSeen = true;
            *activeTab = attributes.value("activeTab").toInt();
        } else if (reader.name() == QLatin1String("sheet")) {
            QString id = attributes.value(relationshipsNamespace, "id").toString();
            if (id.isEmpty())
                id = attributes.value(strictRelationshipsNamespace, "id").toString();
            // An empty Id is still appended, so that positions in the list stay the tab positions
            // that activeTab counts.
            sheetIds->append(id);
        }
    }
    // A workbook that lists no sheet fails just as malformed XML does.
    return !reader.hasError() && !sheetIds->isEmpty();
}

// begin and end are byte offsets of one c element in the sheet buffer; the value is scanned from
// those bytes on each call, and nothing is cached.
QVariant XlsxDocument::Private::cellValue(int begin, int end) const
{
    const char *data = sheet.sheet.constData();
    XmlScanner scanner(data, begin, end);
    Token c;
    // A self-closed <c .../> holds no value whatever its type.
    if (!scanner.next(c) || c.kind == Token::Empty)
        return QVariant();
    // The type and the style in one walk over the attributes, the first of
    // each name counting.
    int typeBegin = 0, typeEnd = 0, styleBegin = 0, styleEnd = 0;
    bool typeSeen = false, styleSeen = false;
    int from = c.nameEnd;
    int nb, ne, vb, ve;
    while ((!typeSeen || !styleSeen) && scanner.nextAttribute(c, &from, &nb, &ne, &vb, &ve)) {
        // Only one-letter attribute names are compared, so "t" and "s" are told apart from their
        // first byte; any longer name is passed over.
        if (ne - nb != 1)
            continue;
        if (data[nb] == 't' && !typeSeen) {
            typeSeen = true;
            typeBegin = vb;
            typeEnd = ve;
        } else if (data[nb] == 's' && !styleSeen) {
            styleSeen = true;
            styleBegin = vb;
            styleEnd = ve;
        }
    }
    const auto typeIs = [&](const char *name) {
        const size_t length = std::strlen(name);
        return size_t(typeEnd - typeBegin) == length && std::memcmp(data + typeBegin, name, length) == 0;
    };
    int style = 0;
    // The loop stops at the first non-digit and once the style reaches 1000000, so the int cannot
    // overflow; s="12" gives 12, and a missing s gives 0.
    for (int i = styleBegin; i < styleEnd && data[i] >= '0' && data[i] <= '9' && style < 1000000; ++i)
        style = style * 10 + (data[i] - '0');

    TextCollector value(scanner, data);
    bool hasValue = false;
    TextCollector inlineText(scanner, data);
    bool hasInline = false;
    // The sheet's names serve until a cell or child declares namespaces; noteNames then points
    // this at a copy held in declared.
    const XlsxNames *names = &sheet.names;
    std::optional<XlsxNames> declared;
    Token t;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start)
            continue;
        // A declaration that rebinds a SpreadsheetML prefix stops the scan, and the cell keeps
        // whatever was collected before.
        if (!TextCollector::noteNames(scanner, data, t, &names, &declared))
            break;
        if (names->matches(data, t, names->v)) {
            hasValue = TextCollector::collect(scanner, *names, value, true);
        } else if (names->matches(data, t, names->is)) {
            hasInline = TextCollector::collect(scanner, *names, inlineText, false);
        } else if (!scanner.skipElement()) {
            break;
        }
    }
    // An inline string reads from is alone, even when the cell also holds a v.
    if (typeIs("inlineStr"))
        return hasInline ? QVariant(inlineText.text()) : QVariant();
    if (!hasValue || value.isEmpty())
        return QVariant();
    // A view into the sheet: trimmed() of a temporary one would cut the
    // sheet's own bytes.
    const QByteArray bytes = value.bytes();
    // The shared string index must parse as an integer inside the table; an index out of range
    // gives an empty value instead of an error.
    if (typeIs("s")) {
        bool ok = false;
        const int index = bytes.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= strings.count())
            return QVariant();
        return strings.text(index);
    }
    if (typeIs("b"))
        return bytes.trimmed().toInt() != 0;
    if (typeIs("str") || typeIs("e"))
        return value.text();
    if (typeIs("d"))
        return isoValue(value.text().trimmed());
    // Numbers, and cells with no t attribute or an unknown one, go through the style so that date
    // formats become dates.
    return dates.numberValue(bytes, style);
}

XlsxDocument::XlsxDocument()
    : d(new Private)
{
    d->makeEmpty();
}

XlsxDocument::XlsxDocument(const QString &path)
    : d(new Private)
{
    // When loading fails, makeEmpty resets loaded along with everything else, so it stays false.
    d->loaded = d->load(path);
    if (!d->loaded)
        d->makeEmpty();
}

XlsxDocument::~XlsxDocument() = default;

bool XlsxDocument::isLoaded() const
{
    return d->loaded;
}

bool XlsxDocument::isRefused() const
{
    return !d->loaded && !d->refusal.isEmpty();
}

QString XlsxDocument::errorString() const
{
    return d->error;
}

bool XlsxDocument::parseAddress(const QString &address, int *row, int *column)
{
    return XlsxText::parseCellAddress(address, row, column);
}

QString XlsxDocument::columnName(int column)
{
    return XlsxText::columnName(column);
}

QVariant XlsxDocument::read(const QString &address) const
{
    int row, column;
    if (!parseAddress(address, &row, &column))
        return QVariant();
    return read(row, column);
}

QVariant XlsxDocument::read(int row, int column) const
{
    return read(row, column, nullptr);
}

QVariant XlsxDocument::read(int row, int column, bool *cut) const
{
    if (cut)
        *cut = false;
    // Addresses outside Excel's grid read as empty rather than failing.
    if (row < 1 || row > maxRows || column < 1 || column > maxColumns)
        return QVariant();
    QVariant value;
    const auto edit = d->edits.find(row);
    const auto written = edit != d->edits.end() ? edit->second.find(column) : std::map<int, NewCell>::const_iterator();
    // A written cell overrides the sheet even when its text is empty: writing "" makes the cell
    // read as empty.
    if (edit != d->edits.end() && written != edit->second.end()) {
        if (!written->second.text.isEmpty())
            value = written->second.text;
    } else if (const CellSpan *cell = d->sheet.findAnyCell(row, column)) {
        value = d->cellValue(cell->begin, cell->end);
    }
    // Only text is cut: a shared or inline string over 32,767 characters is shortened, and cut
    // reports it.
    if (value.userType() == QMetaType::QString && value.toString().size() > maxCellText) {
        value = XlsxText::cutText(value.toString());
        if (cut)
            *cut = true;
    }
    return value;
}

int XlsxDocument::lastRow() const
{
    const int stored = d->sheet.lastRow();
    const int written = d->edits.empty() ? 0 : d->edits.rbegin()->first;
    return std::max(stored, written);
}

bool XlsxDocument::write(const QString &address, const QString &text)
{
    int row, column;
    return parseAddress(address, &row, &column) && write(row, column, text);
}

bool XlsxDocument::write(int row, int column, const QString &text)
{
    // Outside the grid, or with no sheet entry, nothing is recorded.
    if (row < 1 || row > maxRows || column < 1 || column > maxColumns || d->sheetEntry < 0)
        return false;
    // operator[] makes the row's map before the column lookup; every path after it records a cell,
    // so no empty row is left behind.
    std::map<int, NewCell> &cells = d->edits[row];
    const auto cell = cells.find(column);
    // A cell written again keeps the style chosen when it was first written and takes only the new
    // text.
    if (cell != cells.end()) {
        cell->second.text = text;
        return true;
    }
    const RowSpan *span = d->sheet.findRow(row);
    const CellSpan *original = span ? d->sheet.findCell(*span, column) : nullptr;
    // The style comes from the cell the sheet holds at that place, or from its row or column when
    // there is none (SheetIndex::styleFor).
    cells.emplace(column, NewCell{d->sheet.styleFor(span, original, column), text});
    // Only a cell that existed in the sheet is reported to the formula tracker, which may then owe
    // rewrites of cells that used its formula.
    if (original)
        d->formulas.noteWrittenOver(d->sheet, *original, row);
    return true;
}

bool XlsxDocument::saveAs(const QString &path)
{
    QHash<int, QByteArray> changed;
    // -1 drops no entry; dropCalcChain sets it to the calc chain's entry.
    int dropped = -1;
    // The calc chain is dropped only when the formula tracker reports a replaced formula and the
    // workbook has a calc chain.
    if (d->formulas.anyReplaced() && !d->calcChainName.isEmpty())
        d->package.dropCalcChain(d->calcChainName, d->workbookRelsName, &changed, &dropped);
    const CellRewrites rewrites = d->formulas.rewrites(d->sheet, d->edits);
    // A workbook with no edits and no rewrites is saved with its sheet copied as stored.
    const bool sheetChanged = !d->edits.empty() || !rewrites.empty();
    if (sheetChanged) {
        // The writer keeps each row element: two of one number would stay
        // two, and a program would show one of them.
        if (d->sheet.rowIndex.size() != d->sheet.rows.size()) {
            d->error = QStringLiteral("Не удалось собрать книгу Excel: на листе несколько строк с одним номером, "
                                      "а такой лист не сохранить без потерь");
            return false;
        }
        const SheetWriter writer(d->sheet, d->edits, rewrites);
        const QByteArray sheetXml = writer.build();
        // The built sheet must be well-formed XML and must still hold the cells read from the
        // original before it replaces it.
        if (!XlsxXml::isWellFormed(sheetXml) || !writer.keepsCellsRead(sheetXml)) {
            d->error = QStringLiteral("Не удалось собрать книгу Excel: лист получился бы испорченным");
            return false;
        }
        // The same bound that loading applies to the sheet and the shared strings together, so the
        // saved workbook can be opened again.
        if (qint64(sheetXml.size()) + d->strings.size() > bounds().maxHeldSize) {
            d->error = QStringLiteral("Книга Excel не сохранена: лист и общие строки заняли бы больше %1 МБ, "
                                      "а такую книгу не прочитать обратно")
                           .arg(bounds().maxHeldSize / (1024 * 1024));
            return false;
        }
        changed.insert(d->sheetEntry, sheetXml);
    }
    return d->package.saveAs(path, changed, dropped, &d->error);
}
