/*
 * Wraps a packed calendar time as a library object. Fields coming from the system clock or from a
 * caller pass through set(), which stores either a checked value or the invalid one. Archiving and
 * streaming move the packed 32-bit number as a whole, and toString() hands the formatting to
 * V5TimeFormatter.
 */
#include "foundation/v5/V5Time.h"

#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Assert.h"
#include "foundation/v5/V5Stream.h"
#include "foundation/v5/V5TimeFormatter.h"

#include <cstring>

namespace Vorel {

// std::tm counts years from 1900 and months from 0, hence the offsets. If the conversion fails,
// value_ keeps its invalid initial value.
V5Time::V5Time(std::time_t t) {
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return;
    set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

V5Time V5Time::now() {
    return V5Time(std::time(nullptr));
}

// The unsigned casts let one comparison cover both ends of a range, as -1 becomes a huge number. A
// second of 60 is refused, so a leap second gives the invalid value.
void V5Time::set(int year, int month, int day, int hour, int minute, int second) {
    // The month is checked before daysInMonth sees it.
    const bool valid = year >= PackedTime::firstYear && year <= PackedTime::lastYear && month >= 1 &&
                       month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
                       static_cast<unsigned>(hour) < 24u && static_cast<unsigned>(minute) < 60u &&
                       static_cast<unsigned>(second) < 60u;
    value_ = valid ? PackedTime(year, month, day, hour, minute, second) : PackedTime::invalid();
}

int V5Time::daysInMonth(int year, int month) {
    if (month < 1 || month > 12) {
        // Reported under a fixed location so that reports of every build name this check alike.
        v5AssertFailed(V5String(u"1 <= month && month <= 12"), V5String(),
                       V5String(u"Vorel::V5Time::daysInMonth"), V5String(u".\\V5Time"), 45);
        return 0;
    }
    return PackedTime::daysInMonth(year, month);
}

bool V5Time::toTm(std::tm& out) const {
    return value_.toTm(out);
}

std::unique_ptr<V5Object> V5Time::clone() const {
    return std::make_unique<V5Time>(*this);
}

void V5Time::save(V5Archive& archive) const {
    archive.putU32(1, value_.value());
}

// An absent field keeps the current value, unlike V5String::load(), which clears its text.
void V5Time::load(V5Archive& archive) {
    uint32_t v = 0;
    if (archive.getU32(1, v))
        value_ = PackedTime(v);
}

void V5Time::write(V5Stream& stream) const {
    stream.writeU32(value_.value());
}

void V5Time::read(V5Stream& stream) {
    value_ = PackedTime(stream.readU32());
}

V5String V5Time::toString() const {
    const V5TimeDirectives& d = V5TimeDirectives::get();
    V5String format;
    // This first pass only joins the directives into "%Y-%m-%d %H:%M:%S"; the formatter then fills
    // in the time.
    format.format(u"%@-%@-%@ %@:%@:%@", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return V5TimeFormatter(format).formatTime(*this);
}

} // namespace Vorel
