/*
 * Places named sections of a disk in its host file and answers what a recorder model code implies
 * for layout and channel count. A lookup runs from locate to the installed determiner, which fills
 * in size and offset or refuses. The model functions use no disk state.
 */
#include "storage/image/ZavroDisk.h"

#include <array>
#include <charconv>

namespace Vorel {

bool DeterminerForScan::determine(uint32_t& size, uint64_t& offset, std::string_view name) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    // The end check rejects trailing characters, so "12" gives offset 12,582,912 while "12a"
    // fails. The bound on n keeps the multiplication by 2^20 within 64 bits.
    if (name.empty() || ec != std::errc() || end != name.data() + name.size() || n > (UINT64_MAX >> 20))
        return false;
    size = windowSize_;
    offset = n * kStep;
    return true;
}

ZavroDisk::ZavroDisk(std::unique_ptr<PFileManagerShareOneFile> manager) : manager_(std::move(manager)) {
    setManager(manager_.get());
}

ZavroDisk::~ZavroDisk() {
    // Closing comes first, while the manager is still registered. The manager is destroyed after
    // this body but before the base class, so the base must drop its pointer here.
    if (opened_)
        close();
    determiner_ = nullptr;
    setManager(nullptr);
}

bool ZavroDisk::locate(std::string_view name, uint32_t& size, uint64_t& base) {
    return determiner_ != nullptr && determiner_->determine(size, base, name);
}

const StorageLayout& defaultLayoutForModel(uint16_t modelCode) {
    return modelCode == 5 || modelCode == 120 ? largeLayoutPreset() : standardLayoutPreset();
}

namespace {

// Channel slots by recorder model code (codes 0-249).
std::array<uint8_t, 250> buildModelTable() {
    // Value initialisation makes every code not listed below read as 0 slots. The helpers index
    // without a check, so listed codes must stay below 250.
    std::array<uint8_t, 250> t{};
    auto set = [&t](std::initializer_list<int> codes, uint8_t slots) {
        for (int c : codes)
            t[static_cast<size_t>(c)] = slots;
    };
    auto range = [&t](int from, int to, uint8_t slots) {
        for (int c = from; c <= to; ++c)
            t[static_cast<size_t>(c)] = slots;
    };
    set({5, 110, 111}, 32);
    set({90}, 20);
    range(1, 4, 16);
    range(10, 12, 16);
    set({20}, 16);
    range(30, 33, 16);
    set({40, 41}, 16);
    range(70, 78, 16);
    set({80, 101, 102}, 16);
    range(140, 144, 16);
    range(150, 152, 16);
    set({160, 161, 170, 171}, 16);
    range(180, 182, 16);
    range(190, 192, 16);
    set({200, 210, 211}, 16);
    set({51}, 4);
    range(60, 63, 4);
    set({100, 162}, 4);
    set({50, 52, 53, 130, 220, 230, 240}, 1);
    return t;
}

} // namespace

unsigned channelSlotsOfModel(uint16_t modelCode) {
    static const std::array<uint8_t, 250> table = buildModelTable();
    return modelCode < table.size() ? table[modelCode] : 0;
}

} // namespace Vorel
