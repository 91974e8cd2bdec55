// The span timeline on arbitrary spans: checked against a plain list of seconds covered per generation
// (the interval union), and positions inverted by timeAt inside the spans.
#include "media/model/SpanTimeline.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel;
    SpanTimeline t;
    // Each span: generation (2 bits), begin minute and length in minutes within one day.
    std::map<int, std::set<int>> covered; // generation -> covered minute slots
    const PackedTime day(2026, 10, 25, 0, 0, 0);
    for (size_t i = 0; i + 3 <= size && i < 3 * 32; i += 3) {
        const int gen = data[i] & 3;
        const int begin = (data[i + 1] | ((data[i] & 0xF0) << 4)) % 1440;
        const int length = data[i + 2] % 120;
        TimeSpan a, b;
        a.setSeconds(begin * 60);
        b.setSeconds((begin + length) * 60);
        const PackedTime pb = day.plus(a), pe = day.plus(b);
        t.addSpan(
            TimeRange(Spot(static_cast<uint32_t>(gen), pb, 0), Spot(static_cast<uint32_t>(gen), pe, 0)));
        if (pb.isValid() && pe.isValid())
            for (int m = begin; m < begin + length; ++m)
                covered[gen].insert(m);
    }
    std::size_t minutes = 0;
    for (const auto& [gen, slots] : covered)
        minutes += slots.size();
    if (static_cast<std::size_t>(t.sumSeconds()) != minutes * 60)
        __builtin_trap();
    // With no span there is no time to find: the position stays unresolved.
    if (minutes == 0) {
        if (!t.spans().empty() || t.timeAt(0).isValid())
            __builtin_trap();
        return 0;
    }
    for (int p = 0; p <= t.sumSeconds(); p += 307) {
        const Spot s = t.timeAt(p);
        if (!s.isValid() || t.secondsTo(s) != p)
            __builtin_trap();
    }
    return 0;
}
