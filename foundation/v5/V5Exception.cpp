/*
 * Gives the exceptions their copying, two stored forms and readable text. The archive form keys
 * message and code by id, while the stream form relies on their order, message first. The
 * subclasses add only clone and toString here, so both stored forms carry just message and code.
 */
#include "foundation/v5/V5Exception.h"

#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Stream.h"

#include <algorithm>
#include <climits>

namespace Vorel {

std::unique_ptr<V5Object> V5Exception::clone() const {
    return std::make_unique<V5Exception>(*this);
}

void V5Exception::save(V5Archive& archive) const {
    archive.putObject(1, message_);
    archive.putI32(2, code_);
}

void V5Exception::load(V5Archive& archive) {
    archive.getObject(1, message_);
    // Reading into a local keeps the present code_ when the archive yields no item 2.
    int32_t code = 0;
    if (archive.getI32(2, code))
        code_ = code;
}

void V5Exception::write(V5Stream& stream) const {
    message_.write(stream);
    // A code of -1 goes out as 0xFFFFFFFF, and the cast in read turns it back into -1.
    stream.writeU32(static_cast<uint32_t>(code_));
}

void V5Exception::read(V5Stream& stream) {
    message_.read(stream);
    code_ = static_cast<int>(stream.readU32());
}

V5String V5Exception::toString() const {
    V5String s;
    s.format(u"\"%@\", %d, %p", message_, code_, detail());
    return s;
}

V5RangeException V5RangeException::make(V5String message, int64_t min, int64_t max, int64_t value) {
    // A value of 5000000000 becomes 2147483647 rather than wrapping to an unrelated int.
    auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return V5RangeException(std::move(message), {clampInt(min), clampInt(max), clampInt(value)});
}

std::unique_ptr<V5Object> V5RangeException::clone() const {
    return std::make_unique<V5RangeException>(*this);
}

V5String V5RangeException::toString() const {
    if (detail() == nullptr)
        return V5Exception::toString();
    V5String s;
    // The failing value comes first: {0, 9, 12} prints as 12 in [0, 9].
    s.format(u"\"%@\", %d in [%d, %d]", message(), range_.value, range_.min, range_.max);
    return s;
}

std::unique_ptr<V5Object> V5BadAllocException::clone() const {
    return std::make_unique<V5BadAllocException>(*this);
}

V5String V5BadAllocException::toString() const {
    if (detail() == nullptr)
        return V5Exception::toString();
    V5String s;
    s.format(u"\"%@\", allocSize=%u", message(), allocSize_);
    return s;
}

} // namespace Vorel
