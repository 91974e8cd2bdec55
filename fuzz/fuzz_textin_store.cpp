// Text-in records in any order and of any shape into the store: every index stays inside its ring, every
// range is inside the ring, and every entry's text is terminated.
#include "media/model/TextInStore.h"

#include "foundation/PackedTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel;
    using namespace Vorel::common;
    // One store for every input (its rings are large): each input starts from an empty one.
    static TextInStore store;
    store.clear();
    size_t at = 0;
    // Each record: 1 byte flag, 1 byte second, 1 byte camera mask bits, 2 bytes text length, then the text.
    while (at + 5 <= size) {
        TextInRecord record;
        record.carried1 = data[at] % 4;
        record.time = Spot(0, PackedTime(2024, 1, 1, 0, data[at + 1] / 60, data[at + 1] % 60), data[at + 1]);
        record.channelMask = 1u << (data[at + 2] % 32) | (data[at + 2] & 0x80 ? 1u : 0u);
        const size_t length = std::min<size_t>(size_t(data[at + 3] | (data[at + 4] << 8)), size - at - 5);
        std::vector<uint8_t> text(data + at + 5, data + at + 5 + length);
        record.text = text.empty() ? nullptr : text.data();
        record.length = uint32_t(text.size());
        at += 5 + length;
        if (record.carried1 == 3 && data[at - 1] == 0xFF)
            store.clear();
        store.addFrame(record);

        auto lock = store.hold();
        store.setCurrentTime(Spot(0, PackedTime(2024, 1, 1, 0, 0, 30), 0));
        for (int c = 0; c < TextInStore::kCameras; ++c) {
            if ((record.channelMask & (1u << c)) == 0)
                continue; // only the rings this record can have changed
            if (store.first(c) >= TextInStore::kCapacity || store.end(c) >= TextInStore::kCapacity ||
                store.count(c) >= TextInStore::kCapacity)
                __builtin_trap();
            for (const auto r : {store.rangeForOverlay(c), store.rangeForWindow(c)}) {
                if (r.from >= TextInStore::kCapacity || r.to >= TextInStore::kCapacity)
                    __builtin_trap();
                // The range lies within [first, end).
                if (TextInStore::distance(store.first(c), r.from) > store.count(c) ||
                    TextInStore::distance(store.first(c), r.to) > store.count(c) ||
                    TextInStore::distance(store.first(c), r.from) >
                        TextInStore::distance(store.first(c), r.to))
                    __builtin_trap();
            }
            for (uint32_t i = store.first(c); i != store.end(c); i = TextInStore::advance(i, 1))
                if (std::memchr(store.entry(c, i).text, 0, TextInEntry::kTextSize) == nullptr)
                    __builtin_trap();
        }
    }
    return 0;
}
