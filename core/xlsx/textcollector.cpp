/*
 * Gathers the text of t elements inside a rich text container by walking the scanner's tokens with
 * a flag stack. Each t or r start tag pushes whether the text under it counts, each end tag pops,
 * and other elements are skipped whole.
 */
#include "core/xlsx/textcollector.h"

#include <vector>

namespace {

// A stack of flags, in a word for the first 64 levels; deeper levels, which
// only a hostile file has, go to the heap.
class FlagStack
{
public:
    void push(bool flag)
    {
        // The level's bit is cleared before it is set, since a popped level leaves its old bit in
        // the word.
        if (depth < 64)
            bits = (bits & ~(quint64(1) << depth)) | (quint64(flag) << depth);
        else
            deeper.push_back(flag);
        ++depth;
    }
    void pop()
    {
        if (--depth >= 64)
            deeper.pop_back();
    }
    bool top() const { return depth <= 64 ? (bits >> (depth - 1)) & 1 : deeper.back(); }
    bool isEmpty() const { return depth == 0; }

private:
    quint64 bits = 0;
    int depth = 0;
    std::vector<bool> deeper;
};

} // namespace

bool TextCollector::noteNames(const XmlScanner &scanner, const char *data, const Token &t, const XlsxNames **names,
                              std::optional<XlsxNames> *declared)
{
    if (!XlsxNames::declares(data, t))
        return true;
    // The part's names are copied at the first declaration met; later declarations are noted into
    // that same copy.
    if (!*declared || *names != &**declared) {
        *declared = **names;
        *names = &**declared;
    }
    return (*declared)->note(scanner, data, t);
}

bool TextCollector::collect(XmlScanner &scanner, const XlsxNames &partNames, TextCollector &out, bool inT)
{
    FlagStack inText;
    inText.push(inT);
    const XlsxNames *names = &partNames;
    std::optional<XlsxNames> declared;
    Token t;
    while (scanner.next(t)) {
        switch (t.kind) {
        case Token::Start:
            if (!noteNames(scanner, out.data, t, &names, &declared))
                return false;
            if (names->matches(out.data, t, names->t))
                inText.push(true);
            else if (names->matches(out.data, t, names->r))
                inText.push(false);
            else if (!scanner.skipElement())
                return false;
            break;
        case Token::End:
            inText.pop();
            // The pop that empties the stack is the container's own end tag.
            if (inText.isEmpty())
                return true;
            break;
        case Token::Text:
        case Token::CData:
            if (inText.top())
                out.add(t);
            break;
        default:
            break;
        }
    }
    return false;
}
