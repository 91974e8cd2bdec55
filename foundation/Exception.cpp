/*
 * Copies the texts into the object's own arrays, so a thrown exception does not depend on the
 * caller's strings.
 */
#include "foundation/Exception.h"

#include <cstring>

namespace Vorel {

namespace {

void copyText(char (&to)[Exception::textSize], const char* from) {
    if (from == nullptr)
        return;
    // Room is left for the NUL: of 40 characters 31 are kept.
    const std::size_t n = strnlen(from, Exception::textSize - 1);
    std::memcpy(to, from, n);
    // Also wipes the tail of a longer earlier text.
    std::memset(to + n, 0, Exception::textSize - n);
}

} // namespace

Exception::Exception(const char* name, int code, const char* file, int line) {
    set(name, nullptr, nullptr, code, file, line);
}

void Exception::set(const char* name, const char* message, const char* location, int code, const char* file,
                    int line) {
    copyText(name_, name);
    copyText(message_, message);
    copyText(location_, location);
    copyText(file_, file);
    code_ = code;
    line_ = line;
}

} // namespace Vorel
