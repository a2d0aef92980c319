#pragma once

#include <QByteArray>
#include <QString>

// A forward-only tokenizer over the UTF-8 text of the large parts of a
// workbook (sheet data, shared strings). It gives the byte offsets of every
// token, so that XML left untouched can be copied back exactly as it was,
// and it is much faster than a full parser on hundreds of thousands of cells.
// Names are qualified names as written ("x:row"); namespaces are the
// caller's business.
class XmlScanner
{
public:
    struct Token
    {
        enum Kind { Start, Empty, End, Text, CData, Other };
        Kind kind = Other;
        int begin = 0; // the whole token, "<" to ">" for tags
        int end = 0;
        int nameBegin = 0; // the qualified name of a tag
        int nameEnd = 0;
        int attributesEnd = 0; // before ">" or "/>" of a start tag
    };

    XmlScanner(const char *data, int begin, int end);

    // False at the end of the text and on malformed text (then failed()).
    bool next(Token &token);
    bool failed() const { return bad; }
    void setPosition(int position) { pos = position; }

    // Reads on to the end tag of the element whose start tag came last.
    bool skipElement(Token *endTag = nullptr);

    bool nameIs(const Token &token, const QByteArray &qualifiedName) const;
    // The raw value of the attribute of a start tag; false when absent.
    bool attribute(const Token &token, const char *name, int *valueBegin, int *valueEnd) const;
    QByteArray attribute(const Token &token, const char *name) const;
    // Walks the attributes of a start tag: from = nameEnd at first.
    bool nextAttribute(const Token &token, int *from, int *nameBegin, int *nameEnd,
                       int *valueBegin, int *valueEnd) const;

    // Appends the characters of a Text or CData token (references resolved,
    // line ends normalised) as UTF-8.
    void appendText(const Token &token, QByteArray &out) const;
    static void decode(const char *text, int length, QByteArray &out);
    // The same as UTF-16 for a text of ASCII and references, as a sheet
    // written without a declared encoding holds its letters; false, and out
    // unchanged, for a text with other bytes.
    static bool decodeAscii(const char *text, int length, QString &out);

private:
    int find(const char *pattern, int length, int from) const;

    const char *d;
    int pos;
    int end;
    bool bad = false;
};
