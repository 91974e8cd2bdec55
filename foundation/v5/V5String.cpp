/*
 * Implements a UTF-16 string whose archived and streamed form is a 16-bit byte count followed by
 * UTF-8 bytes. Saving goes through storedForm(), which converts and checks the length; loading
 * goes back through assignNarrow(). Narrow text is cut at its first NUL in both directions.
 */
#include "foundation/v5/V5String.h"

#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5Stream.h"
#include "foundation/v5/V5Utf8.h"

#include <boost/container_hash/hash.hpp>

#include <cstring>
#include <vector>

namespace Vorel {

namespace {

std::u16string upToNul(std::u16string s) {
    const auto nul = s.find(u'\0');
    if (nul != std::u16string::npos)
        s.resize(nul);
    return s;
}

} // namespace

V5String::V5String(const char16_t* text) {
    if (text)
        text_ = text;
}

V5String::V5String(const char* utf8) {
    assignUtf8(utf8);
}

V5String::V5String(std::string_view utf8) : text_(upToNul(utf8ToUtf16(utf8))) {}

void V5String::assignUtf8(const char* utf8) {
    text_.clear();
    if (utf8)
        text_ = utf8ToUtf16(std::string_view(utf8));
}

void V5String::assignNarrow(const std::string& narrow) {
    text_ = upToNul(utf8ToUtf16(narrow));
}

// text_ itself may hold a NUL, since the std::u16string constructor does not cut there, so the cut
// is made here on a view without changing the string.
std::string V5String::toNarrow() const {
    std::u16string_view view(text_);
    const auto nul = view.find(u'\0');
    if (nul != std::u16string_view::npos)
        view = view.substr(0, nul);
    return utf16ToUtf8(view);
}

// For "abcd", (1, 2) gives "bc", while (1, 4) throws because its end is 5. A start equal to the
// length also throws, so an empty string has no valid substring, not even with toEnd.
V5String V5String::substring(uint32_t start, uint32_t count) const {
    const uint64_t length = text_.size();
    if (start >= length)
        throw V5RangeException::make(V5String("V5String::substring()"), 0, static_cast<int64_t>(length) - 1,
                                     start);
    if (count == toEnd)
        return V5String(text_.substr(start));
    // Added in 64 bits, because start 2 with count 0xFFFFFFFE would wrap to 0 in 32 bits and pass
    // the check.
    const uint64_t end = uint64_t{start} + count;
    if (end > length)
        throw V5RangeException::make(V5String("V5String::substring()"), 0, static_cast<int64_t>(length) - 1,
                                     static_cast<int64_t>(end));
    return V5String(text_.substr(start, count));
}

// The limit counts UTF-8 bytes, not characters: 21845 characters of three bytes each make exactly
// 65535 and fit, one more throws. Without it the callers' casts to uint16_t would cut the length.
std::string V5String::storedForm(const char* where) const {
    std::string utf8 = toNarrow();
    if (utf8.size() > maxStoredBytes)
        throw V5RangeException::make(V5String(where), 0, maxStoredBytes, static_cast<int64_t>(utf8.size()));
    return utf8;
}

std::unique_ptr<V5Object> V5String::clone() const {
    return std::make_unique<V5String>(*this);
}

void V5String::save(V5Archive& archive) const {
    const std::string utf8 = storedForm("V5String::save()");
    archive.putU16(1, static_cast<uint16_t>(utf8.size()));
    if (!utf8.empty())
        archive.putBlob(2, utf8.data(), static_cast<uint32_t>(utf8.size()));
}

// A missing or zero length, or a blob that cannot be fetched, leaves the string empty; the old
// text is gone in each case.
void V5String::load(V5Archive& archive) {
    uint16_t length = 0;
    const bool present = archive.getU16(1, length);
    text_.clear();
    if (!present || length == 0)
        return;
    std::string utf8(length, '\0');
    if (archive.getBlob(2, utf8.data(), length))
        assignNarrow(utf8);
}

void V5String::write(V5Stream& stream) const {
    const std::string utf8 = storedForm("V5String::write()");
    stream.writeU16(static_cast<uint16_t>(utf8.size()));
    if (!utf8.empty())
        stream.write(utf8.data(), static_cast<uint32_t>(utf8.size()));
}

void V5String::read(V5Stream& stream) {
    const uint16_t length = stream.readU16();
    text_.clear();
    if (length == 0)
        return;
    // Checked before the buffer is allocated and filled, so a length larger than the data left is
    // reported instead of read. By then the length field is consumed and the old text cleared.
    if (length > stream.remaining())
        throw V5RangeException::make(V5String("V5String::read()"), 0, stream.remaining(), length);
    std::string utf8(length, '\0');
    stream.read(utf8.data(), length);
    assignNarrow(utf8);
}

int V5String::hashCode() const {
    return static_cast<int>(boost::hash_range(text_.begin(), text_.end()));
}

V5String V5String::toString() const {
    return *this;
}

V5String concatV5String(const V5String& a, const V5String& b) {
    return V5String(a.str() + b.str());
}

} // namespace Vorel
