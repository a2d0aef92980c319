#pragma once

#include <string>

// UTF-8 of one code point, for the writers of large texts (sheets, stored
// JSON) that build their bytes themselves. A code beyond U+10FFFF writes
// nothing; surrogates are the caller's business.
namespace Utf8 {

// At most 4 bytes at p; returns their end.
inline char *write(char32_t code, char *p)
{
    if (code < 0x80) {
        *p++ = char(code);
    } else if (code < 0x800) {
        *p++ = char(0xC0 | (code >> 6));
        *p++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *p++ = char(0xE0 | (code >> 12));
        *p++ = char(0x80 | ((code >> 6) & 0x3F));
        *p++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        *p++ = char(0xF0 | (code >> 18));
        *p++ = char(0x80 | ((code >> 12) & 0x3F));
        *p++ = char(0x80 | ((code >> 6) & 0x3F));
        *p++ = char(0x80 | (code & 0x3F));
    }
    return p;
}

inline void append(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
        return;
    }
    char bytes[4];
    const char *const end = write(code, bytes);
    for (const char *b = bytes; b != end; ++b)
        out += *b;
}

} // namespace Utf8
