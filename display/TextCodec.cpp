/*
 * Measures a recorder text, tests all of it as UTF-8 and reads the whole as Latin-1 if one
 * sequence fails, so a single text never mixes the two encodings.
 */
#include "display/TextCodec.h"

#include <cstring>

namespace Vorel {

namespace {

bool validUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        std::size_t extra = 0;
        unsigned minimum = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end makes the whole text Latin-1.
        if (i + extra >= n)
            return false;
        // Keeps the lead byte's value bits: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
        // bytes.
        unsigned value = c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode: C0 80 decodes to
        // 0, below its minimum of 0x80.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// A null text counts as empty, whatever size says.
std::size_t textLength(const char* text, std::size_t size) {
    if (!text)
        return 0;
    const void* nul = std::memchr(text, 0, size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

} // namespace

QString recorderText(const char* text, std::size_t size) {
    const std::size_t n = textLength(text, size);
    if (validUtf8(reinterpret_cast<const unsigned char*>(text), n))
        return QString::fromUtf8(text, static_cast<qsizetype>(n));
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

std::string recorderTextUtf8(const char* text, std::size_t size) {
    return recorderText(text, size).toStdString();
}

} // namespace Vorel
