/*
 * Reads workbook rows into documents and inserts them into docs without building a JSON object per
 * row. The constructor turns the form's fields into a fixed skeleton of content entries, kept as
 * pre-indented byte pieces. read() turns each row into a flat UTF-8 buffer of pieces (the fixed
 * docs columns, then a format and a value per entry), keeps their lengths in pieceLengths, and
 * marks rows whose blank series and number already stand in the register. store() rebuilds each
 * row's CONTENT text from the skeleton and the pieces and streams the rows to
 * DocStore::insertRows. read() must come before store(); run() chains the two.
 */
#include "core/exchange/docsimport.h"

#include "core/base/dateformat.h"
#include "core/base/sqlerrortext.h"
#include "core/documents/doccontent.h"
#include "core/documents/docstags.h"
#include "core/documents/docstore.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/jsoncolumn.h"
#include "core/exchange/docsexport.h"
#include "core/xlsx/xlsxdocument.h"
#include "core/xlsx/xlsxlimits.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The fixed tags that fill docs columns, in the order of the insert.
enum Fixed { BlankSer, BlankNo, FName, LName, MName, BirthDate, DocGroup, IssueDate, Duplicate, FixedCount };

// The docs column each fixed tag fills, by Fixed.
const DocsColumn fixedColumns[FixedCount] = {
    DocsColumn::BlankSer,  DocsColumn::BlankNo,  DocsColumn::FName,     DocsColumn::LName,     DocsColumn::MName,
    DocsColumn::BirthDate, DocsColumn::DocGroup, DocsColumn::IssueDate, DocsColumn::Duplicate,
};

int fixedTag(const QString &tag)
{
    // Built once on the first call; maps each fixed tag to its Fixed index, and any other tag
    // gives -1.
    static const QHash<QString, int> tags = [] {
        QHash<QString, int> byTag;
        for (int i = 0; i < FixedCount; ++i)
            byTag.insert(docsTag(fixedColumns[i]).tag, i);
        return byTag;
    }();
    return tags.value(tag, -1);
}

// Whether the fixed tag is a date, read in the template's date format.
bool isFixedDate(int fixed)
{
    // The check for -1 comes before fixedColumns is indexed.
    return fixed >= 0 && docsTag(fixedColumns[fixed]).date;
}

// Whether the format has the word at i.
bool hasAt(const QString &format, int i, const char *word)
{
    // Compares the word's ASCII letters one at a time; running past the end of the format gives
    // false.
    for (int k = 0; word[k]; ++k) {
        if (i + k >= format.size() || format.at(i + k) != QLatin1Char(word[k]))
            return false;
    }
    return true;
}

// QDate::fromString for formats of only dd, MM, yyyy and separators, without
// its time zone look-ups; false where the text or format needs Qt's parser.
bool parseNumericDate(const QString &text, const QString &format, QDate *date)
{
    // Each part has a fixed width, so text and format must be the same length: "5.3.2021" against
    // "dd.MM.yyyy" is refused and left to Qt.
    if (text.size() != format.size())
        return false;
    int day = -1, month = -1, year = -1;
    for (int i = 0; i < format.size();) {
        const QChar f = format.at(i);
        int *part = nullptr;
        int width = 1;
        // "yyyy" is tried first, and "dd" or "MM" only when not followed by a third letter of the
        // same kind.
        if (hasAt(format, i, "yyyy")) {
            part = &year;
            width = 4;
        } else if (hasAt(format, i, "dd") && !hasAt(format, i, "ddd")) {
            part = &day;
            width = 2;
        } else if (hasAt(format, i, "MM") && !hasAt(format, i, "MMM")) {
            part = &month;
            width = 2;
        } else if (f.isLetter() || f == '\'' || f.isDigit()) {
            return false;
        }
        if (!part) {
            // A separator must match the text character for character.
            if (text.at(i) != f)
                return false;
            ++i;
            continue;
        }
        // A part that appears twice, or a run longer than its width such as "yyyyy", is refused.
        if (*part >= 0 || (i + width < format.size() && format.at(i + width) == format.at(i)))
            return false;
        int value = 0;
        for (int k = i; k < i + width; ++k) {
            const QChar digit = text.at(k);
            // Only ASCII digits are accepted, so a sign or a space in a part fails.
            if (digit < '0' || digit > '9')
                return false;
            value = value * 10 + (digit.unicode() - '0');
        }
        *part = value;
        i += width;
    }
    if (day < 0 || month < 0 || year < 0)
        return false;
    *date = QDate(year, month, day);
    return true;
}

// QDate::toString for the formats parseNumericDate reads.
QString formatDate(const QDate &date, const QString &format)
{
    // An invalid date gives an empty string, whatever the format.
    if (!date.isValid())
        return QString("");
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // The values passed here are 0 to 99: the day, the month, and the two halves of a four-digit
    // year, so 2021 is written as "20" and then "21".
    auto twoDigits = [](QString &text, int value) {
        text += QChar('0' + value / 10);
        text += QChar('0' + value % 10);
    };
    QString text;
    text.reserve(format.size());
    for (int i = 0; i < format.size();) {
        const QChar f = format.at(i);
        // yyyy is written here only for four-digit years; for the year 987 the 'y' falls through
        // to the letter check, and Qt's toString formats the whole date.
        if (hasAt(format, i, "yyyy") && year >= 1000 && year <= 9999) {
            twoDigits(text, year / 100);
            twoDigits(text, year % 100);
            i += 4;
        } else if (hasAt(format, i, "dd") && !hasAt(format, i, "ddd")) {
            twoDigits(text, day);
            i += 2;
        } else if (hasAt(format, i, "MM") && !hasAt(format, i, "MMM")) {
            twoDigits(text, month);
            i += 2;
        } else if (f.isLetter() || f == '\'' || f.isDigit()) {
            return date.toString(format);
        } else {
            text += f;
            ++i;
        }
    }
    return text;
}

QString cellText(const QVariant &value)
{
    return value.isValid() ? value.toString() : QString();
}

const QString dateExTag = QStringLiteral("#DATE_EX");

void appendUtf8(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

// Whether the text holds more than white space (QString::trimmed's).
bool hasText(const QString &text)
{
    // A cell of spaces alone does not make its row count as filled.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

// The lines of the entry's keys as QJsonDocument indents them inside the content.
QByteArray entryLines(const QString &tag, const QJsonObject &entry)
{
    const QByteArray text = QJsonDocument(QJsonObject{{tag, entry}}).toJson(QJsonDocument::Indented);
    // "{\n" + head + lines + "\n    }\n}\n"
    const int head = text.indexOf('\n', 2) + 1;
    return text.mid(head, text.size() - head - int(qstrlen("\n    }\n}\n")));
}

QByteArray entryHead(const QString &tag)
{
    const QByteArray text = QJsonDocument(QJsonObject{{tag, QJsonObject{{"type", 0}}}}).toJson(QJsonDocument::Indented);
    // Keeps the key line through its own newline, so the members can follow it directly; the
    // placeholder {"type": 0} only shapes that line.
    return text.mid(2, text.indexOf('\n', 2) - 1);
}

// A cell as the field types' import reads it, with the import's fast readers.
class ItemCell : public ImportedCell
{
public:
    // Holds references: the value, text and format given must outlive the object, as the locals of
    // appendFieldPiece do.
    ItemCell(const QVariant &value, const QString &text, const QString &dateFormat)
        : cellValue(value), cellText(text), dateFormat(dateFormat)
    {
    }
    QString text() const override { return cellText; }
    bool counter(int *number) const override { return DocsImport::counterValue(cellValue, number); }
    QDate date() const override { return DocsImport::cellDate(cellValue, dateFormat); }
    QString dateText(const QDate &date, const QString &format) const override { return formatDate(date, format); }
    QDate readDate(const QString &text, const QString &format) const override
    {
        QDate date;
        // The numeric reader first, and Qt's parser only when it refuses the format or text.
        return parseNumericDate(text, format, &date) ? date : QDate::fromString(text, format);
    }

private:
    const QVariant &cellValue;
    const QString &cellText;
    const QString &dateFormat;
};

} // namespace

DocsImport::DocsImport(const ExportFields &fields, const FormFields &formFields, int docType,
                       const QString &dateFormat)
    : docType(docType), dateFormat(dateFormat)
{
    // Each field's entry: the later of two fields with one tag wins the
    // entry, the first one converts the value.
    QJsonObject skeleton;
    QHash<QString, FieldDef> firstField;
    for (const FieldDef &field : formFields.fields()) {
        // Only type, name and, for list types, list go into the skeleton; format and value come
        // from each row.
        QJsonObject entry{{"type", field.type()}, {"name", field.json().value("name")}};
        if (fieldTypeInfo(field.type()).usesList)
            entry.insert("list", field.json().value("list"));
        skeleton.insert(field.tag(), entry);
        if (!firstField.contains(field.tag()))
            firstField.insert(field.tag(), field);
    }
    // #DATE_EX is never taken from a form field; each import writes it from the import day.
    skeleton.remove(dateExTag);
    // A copy with #DATE_EX added gives the key order QJsonObject writes, which places #DATE_EX
    // among the sorted keys.
    QJsonObject order = skeleton;
    order.insert(dateExTag, 0);
    QHash<QString, int> entryOf;
    for (const QString &tag : order.keys()) {
        if (tag == dateExTag) {
            // dateExEntry is the index of the entry it comes before, and equals entries.size()
            // when it sorts last.
            dateExEntry = entries.size();
            continue;
        }
        entryOf.insert(tag, entries.size());
        entries.append({entryHead(tag), entryLines(tag, skeleton.value(tag).toObject())});
    }
    for (int i = 0; i < fields.count(); ++i) {
        const ExportItem exportItem = fields.at(i);
        Item item;
        item.col = exportItem.col;
        item.tag = exportItem.tag;
        item.column = DocsExport::columnNumber(exportItem.col);
        item.fixed = fixedTag(item.tag);
        const auto field = firstField.constFind(item.tag);
        // An item for #DATE_EX, or one whose tag no form field has, fills no entry and keeps
        // Item's defaults.
        if (field != firstField.constEnd() && item.tag != dateExTag) {
            item.fieldType = field->type();
            item.fieldFormat = field->format();
            // entryOf holds every field tag except #DATE_EX, which the condition above excludes.
            item.entry = entryOf.value(item.tag);
        }
        items.append(item);
    }
}

QDate DocsImport::cellDate(const QVariant &value, const QString &format)
{
    // Cells the workbook already typed as dates are used as they are; only other values go through
    // the format.
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    default: {
        const QString text = cellText(value).trimmed();
        QDate date;
        if (parseNumericDate(text, format, &date))
            return date;
        return QDate::fromString(text, format);
    }
    }
}

bool DocsImport::counterValue(const QVariant &value, int *number)
{
    *number = 0;
    double real = 0;
    switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int: {
        const qlonglong whole = value.toLongLong();
        // A whole number outside the int range is refused, not truncated.
        if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            return false;
        *number = int(whole);
        return true;
    }
    case QMetaType::Double:
        real = value.toDouble();
        break;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Integer text is tried first. Then a decimal text such as "12.0" counts as 12 and "12.5"
        // is refused, while text that is no number gives 0 with true.
        const int whole = text.toInt(&ok);
        if (ok) {
            *number = whole;
            return true;
        }
        real = text.toDouble(&ok);
        if (!ok)
            return true; // no number: 0
        break;
    }
    default:
        *number = value.toInt(); // bool, empty
        return true;
    }
    // Compared as doubles before any conversion: no value wraps.
    if (!(real >= std::numeric_limits<int>::min() && real <= std::numeric_limits<int>::max())
        || real != std::floor(real))
        return false;
    *number = int(real);
    return true;
}

bool DocsImport::read(const XlsxDocument &book, int fromRow, int toRow, const QDate &day)
{
    static_assert(textCount == Duplicate, "the text pieces are the fixed tags before #DUPLICATE");
    // The one clamp of the range: a stored range may be anything.
    fromRow = std::max(fromRow, int(firstDocumentRow));
    toRow = std::min(toRow, book.lastRow());
    startRead(fromRow, day);

    RowText text;
    // One piece per fixed text tag, then a format and a value piece per entry; sized once and
    // reused for every row.
    text.piece.resize(static_cast<size_t>(pieceCount()));
    Cells cells;
    cells.values.resize(items.size());
    cells.texts.resize(items.size());
    qint64 textSize = 0; // characters of the cells read
    for (int row = fromRow; row <= toRow; ++row) {
        const bool hasValue = readCells(book, row, &cells, &textSize);
        // The total covers all rows read so far, not one row; going over the bound drops every row
        // read.
        if (textSize > XlsxLimits::bounds().maxImportText) {
            error = QStringLiteral("В строках книги больше %1 млн знаков текста: столько одним импортом не сохранить")
                        .arg(XlsxLimits::bounds().maxImportText / 1000000);
            clearRows();
            return false;
        }
        // A row of blank cells produces no document.
        if (hasValue)
            keepRow(buildRow(row, cells, &text), text);
    }
    // The register check runs once, after all rows are read.
    return markDuplicates();
}

void DocsImport::startRead(int fromRow, const QDate &day)
{
    // Clears the previous read's state, so read() can run again on the same object.
    clearRows();
    duplicates = 0;
    imported = 0;
    skipped = 0;
    error.clear();
    unreadable.clear();
    // Kept as UTF-8 bytes because it is used both in #DATE_EX and as each row's edit date.
    today = formatDate(day, docsDateFormat).toUtf8();
    for (const Item &item : qAsConst(items)) {
        // Items without a column are reported once, with the number of the first row.
        if (item.column == 0)
            unreadable << item.col + QString::number(fromRow);
    }
    const QJsonObject dateEx{{"format", docsDateFormat},
                             {"name", QStringLiteral("Дата решения комиссии")},
                             {"type", fieldTypeCode(FieldType::Date)},
                             {"value", QString::fromUtf8(today)}};
    // Closed here with its brace, so appendContent can append it whole.
    dateExText = entryHead(dateExTag) + entryLines(dateExTag, dateEx) + "\n    }";
}

bool DocsImport::readCells(const XlsxDocument &book, int row, Cells *cells, qint64 *textSize)
{
    bool hasValue = false;
    for (int i = 0; i < items.size(); ++i) {
        bool cut = false;
        cells->values[i] = items[i].column ? book.read(row, items[i].column, &cut) : QVariant();
        // A cell that book.read flags as cut is listed as unreadable, but its value is still used.
        if (cut)
            unreadable << items[i].col + QString::number(row);
        cells->texts[i] = cellText(cells->values[i]);
        *textSize += cells->texts[i].size();
        hasValue = hasValue || hasText(cells->texts[i]);
    }
    return hasValue;
}

DocsImport::Row DocsImport::buildRow(int row, const Cells &cells, RowText *text)
{
    Row document;
    text->text.clear();
    // Fixed text pieces start at length 0, an empty column; entry pieces start at -1, which
    // appendContent reads as an absent member.
    std::fill(text->piece.begin(), text->piece.begin() + textCount, std::make_pair(size_t(0), 0));
    std::fill(text->piece.begin() + textCount, text->piece.end(), std::make_pair(size_t(0), -1));
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        if (item.column == 0)
            continue;
        const QVariant &value = cells.values[i];
        const QString &cell = cells.texts[i];
        const size_t begin = text->text.size();
        if (isFixedDate(item.fixed)) {
            // Fixed dates are rewritten in docsDateFormat; a cell that does not parse as a date
            // becomes an empty text.
            appendUtf8(text->text, formatDate(cellDate(value, dateFormat), docsDateFormat));
            text->set(item.fixed, begin);
        } else if (item.fixed == Duplicate) {
            // Duplicate fills no piece; only the word "дубликат", in any case and with spaces
            // around it, sets 1.
            document.duplicate = cell.trimmed().toLower() == QStringLiteral("дубликат") ? 1 : 0;
        } else if (item.fixed >= 0) {
            appendUtf8(text->text, cell);
            text->set(item.fixed, begin);
        }
        // An item can fill both a fixed column and an entry when a form field uses a fixed tag.
        if (item.entry >= 0)
            appendFieldPiece(item, value, cell, row, text);
    }
    return document;
}

void DocsImport::appendFieldPiece(const Item &item, const QVariant &value, const QString &cell, int row,
                                  RowText *text)
{
    // Entry e owns pieces textCount + 2e for its format and the next one for its value: with 8
    // text pieces, entry 2 uses 12 and 13.
    const int formatPiece = textCount + 2 * item.entry;
    const int valuePiece = formatPiece + 1;
    std::string &out = text->text;
    const ItemCell read(value, cell, dateFormat);
    const ImportedValue imported = fieldTypeInfo(item.fieldType).import(read, item.fieldFormat);
    // An unreadable value is still written; the cell is only reported.
    if (!imported.readable)
        unreadable << item.col + QString::number(row);
    size_t at = out.size();
    // Without a format, the format piece stays -1 and appendContent omits the member.
    if (imported.hasFormat) {
        appendJsonString(out, imported.format);
        text->set(formatPiece, at);
        at = out.size();
    }
    // A number is written through toInt as a bare integer; a string is quoted and escaped by
    // appendJsonString.
    if (imported.value.isDouble())
        out += std::to_string(imported.value.toInt());
    else
        appendJsonString(out, imported.value.toString());
    text->set(valuePiece, at);
}

void DocsImport::keepRow(Row document, const RowText &text)
{
    // The pieces in their order.
    size_t size = 0;
    // Lengths of -1 add nothing; the total is reserved so the bytes are copied in one allocation.
    for (const auto &p : text.piece)
        size += size_t(std::max(p.second, 0));
    document.bytes.reserve(size);
    for (const auto &p : text.piece) {
        // Pieces are stored back to back in piece order, so a row's bytes and lengths are enough
        // to find each piece again.
        if (p.second > 0)
            document.bytes.append(text.text, p.first, size_t(p.second));
        // pieceLengths holds pieceCount() lengths per row, row after row, -1 markers included.
        pieceLengths.push_back(p.second);
    }
    rows.push_back(std::move(document));
}

bool DocsImport::markDuplicates()
{
    // The documents of the register by blank series and number.
    auto blankKey = [](const QString &series, const QString &number) {
        // A blank with an empty number never counts. The 0x1f separator keeps series "12" with
        // number "3" apart from "1" with "23".
        return number.trimmed().isEmpty() ? QString() : series.trimmed() + QChar(0x1f) + number.trimmed();
    };
    QSet<QString> blanks;
    const auto registered = [&](const QString &series, const QString &number) {
        const QString key = blankKey(series, number);
        if (!key.isEmpty())
            blanks.insert(key);
    };
    QSqlError failure;
    // Every blank in the register is loaded into the set in one pass; a failure drops the rows
    // read.
    if (!DocStore().forEachBlank(registered, &failure)) {
        error = sqlErrorText(failure);
        clearRows();
        return false;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        Row &row = rows[r];
        const int *length = &pieceLengths[r * size_t(pieceCount())];
        const char *series = row.bytes.data();
        // The number directly follows the series, because BlankSer and BlankNo are pieces 0 and 1.
        const char *number = series + length[BlankSer];
        const QString key = blankKey(QString::fromUtf8(series, length[BlankSer]),
                                     QString::fromUtf8(number, length[BlankNo]));
        row.inRegister = !key.isEmpty() && blanks.contains(key);
        // duplicates counts rows found in the register, not repeats within the workbook.
        duplicates += row.inRegister ? 1 : 0;
    }
    return true;
}

bool DocsImport::run(const XlsxDocument &book, int fromRow, int toRow, const QDate &today)
{
    // run() stores register duplicates too; skipping them is left to a direct
    // store(SkipDuplicates).
    return read(book, fromRow, toRow, today) && store(ImportDuplicates);
}

bool DocsImport::store(Duplicates mode)
{
    // Reset first, so a failed insert reports 0 imported and 0 skipped.
    imported = 0;
    skipped = 0;
    error.clear();
    const int pieces = pieceCount();
    std::vector<const char *> piece(static_cast<size_t>(pieces));
    std::string content;
    size_t r = 0;
    int skips = 0;
    // insertRows pulls rows through next until it returns false. Each document points into piece,
    // content and rows, and content is rebuilt on the next call, so a document is only valid until
    // then.
    const auto next = [&](DocStore::Utf8Row *document) {
        for (; r < rows.size(); ++r) {
            const Row &row = rows[r];
            // Skips are counted locally and published only after a successful insert.
            if (row.inRegister && mode == SkipDuplicates) {
                ++skips;
                continue;
            }
            const int *length = &pieceLengths[r * size_t(pieces)];
            const char *at = row.bytes.data();
            // Walks the row's bytes by length, counting -1 as zero, to find where each piece
            // starts.
            for (int p = 0; p < pieces; ++p) {
                piece[size_t(p)] = at;
                at += std::max(length[p], 0);
            }
            content.clear();
            appendContent(content, piece.data(), length);
            const auto text = [&](int tag) { return DocStore::Utf8{piece[size_t(tag)], size_t(length[tag])}; };
            document->blankSeries = text(BlankSer);
            document->blankNumber = text(BlankNo);
            document->firstName = text(FName);
            document->lastName = text(LName);
            document->middleName = text(MName);
            document->birthDate = text(BirthDate);
            document->docType = docType;
            document->group = text(DocGroup);
            document->issueDate = text(IssueDate);
            // Every row gets the import day as its edit date.
            document->editDate = {today.constData(), size_t(today.size())};
            document->duplicate = row.duplicate;
            document->content = {content.data(), content.size()};
            // Advanced before returning, so the next call continues after this row.
            ++r;
            return true;
        }
        return false;
    };
    QSqlError failure;
    int stored = 0;
    if (!DocStore().insertRows(next, &stored, &failure)) {
        error = sqlErrorText(failure);
        return false;
    }
    skipped = skips;
    imported = stored;
    return true;
}

void DocsImport::appendContent(std::string &out, const char *const *piece, const int *length) const
{
    // The content as QJsonDocument writes it indented: keys in order,
    // "format" first and "value" last in an entry.
    out += "{\n";
    // Runs through entries.size() inclusive, so a #DATE_EX that sorts after every entry is still
    // written.
    for (int e = 0; e <= entries.size(); ++e) {
        if (e == dateExEntry) {
            // A comma comes before #DATE_EX unless it is the first member of the object.
            if (e != 0)
                out += ",\n";
            out.append(dateExText.constData(), size_t(dateExText.size()));
        }
        if (e == entries.size())
            break;
        // A comma comes before an entry unless it is the object's very first member, which holds
        // when e is 0 and #DATE_EX was not written before it.
        if (e != 0 || dateExEntry == 0)
            out += ",\n";
        const Entry &entry = entries[e];
        out.append(entry.head.constData(), size_t(entry.head.size()));
        const int format = textCount + 2 * e;
        const int value = format + 1;
        // format comes before the skeleton members and value after them, matching the sorted key
        // order format, list, name, type, value.
        if (length[format] >= 0) {
            out += "        \"format\": ";
            out.append(piece[format], size_t(length[format]));
            out += ",\n";
        }
        out.append(entry.members.constData(), size_t(entry.members.size()));
        if (length[value] >= 0) {
            out += ",\n        \"value\": ";
            out.append(piece[value], size_t(length[value]));
        }
        out += "\n    }";
    }
    // Ends with a newline, as QJsonDocument's indented output does.
    out += "\n}\n";
}

void DocsImport::clearRows()
{
    // Cleared together, because pieceLengths is indexed by row.
    rows.clear();
    pieceLengths.clear();
}
