/*
 * Builds the list of selectable compressors from a source function and remembers which one is
 * chosen, together with its key-frame interval and quality. Enumerating starts by clearing, which
 * also drops the selection, so a choice has to be made again afterwards; interval and quality
 * survive. The selection is held as an index and looked up again whenever it is read.
 */
#include "videoexport/CodecInfoManager.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace Vorel::savevideo {

namespace {

std::string lower(std::string s) {
    // Taking unsigned char matters because tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool containsAny(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s.find(w) != std::string::npos)
            return true;
    return false;
}

} // namespace

bool CodecInfoManager::isExcludedCodecName(const std::string& d) {
    return containsAny(d, {"xvid", "divx", "vmnc", "h.261", "h.263", "yuv", "rle"});
}

bool CodecInfoManager::isExcludedCodecDriver(const std::string& d) {
    return containsAny(d, {"ir50_32", "msh263"});
}

void CodecInfoManager::clear() {
    list_.clear();
    selectedIndex_ = 0;
}

void CodecInfoManager::enumerate() {
    clear();
    if (!source_)
        return;
    const auto entries = source_();
    std::set<std::string> handlers;
    // The bound keeps i + 1 at 0xFFFE or less, so an index fits 16 bits and never becomes 0, which
    // means none.
    for (std::size_t i = 0; i < entries.size() && i < 0xFFFE; ++i) {
        const auto& e = entries[i];
        if (e.fourcc.empty() || handlers.count(e.fourcc))
            continue;
        if (isExcludedCodecName(lower(e.description)) || isExcludedCodecDriver(lower(e.driver)))
            continue;
        _codec_Info info;
        info.info = e;
        // Counts source places, not list places: if the second of three entries is excluded, the
        // others keep 1 and 3.
        info.index = static_cast<std::uint16_t>(i + 1);
        info.description = e.description;
        info.temporal = e.temporal ? 1 : 0;
        list_.push_back(std::move(info));
        // Recorded only for kept entries, so an excluded one does not block a later entry with the
        // same code.
        handlers.insert(e.fourcc);
    }
}

// Start with cursor 1; two entries move it 1, 2, 0. The pointer refers into list_ and dies with
// the next clear() or enumerate().
const _codec_Info* CodecInfoManager::next(int& cursor) const {
    if (cursor < 1 || static_cast<std::size_t>(cursor) > list_.size()) {
        cursor = 0;
        return nullptr;
    }
    const _codec_Info* e = &list_[static_cast<std::size_t>(cursor - 1)];
    cursor = static_cast<std::size_t>(cursor) == list_.size() ? 0 : cursor + 1;
    return e;
}

bool CodecInfoManager::find(int index, _codec_Info& out) const {
    for (const auto& e : list_)
        if (index != 0 && e.index == index) {
            out = e;
            return true;
        }
    return false;
}

bool CodecInfoManager::select(int index) {
    _codec_Info e;
    if (find(index, e)) {
        selectedIndex_ = index;
        return true;
    }
    // A failed lookup also drops the earlier choice.
    selectedIndex_ = 0;
    return false;
}

void CodecInfoManager::setKeyFrameInterval(int n) {
    keyFrameInterval_ = std::clamp(n, 1, 1000);
}

void CodecInfoManager::setQuality(int percent) {
    quality_ = std::clamp(percent, 1, 100) * 100;
}

} // namespace Vorel::savevideo
