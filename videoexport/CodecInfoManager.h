#pragma once
// The compressors the user can choose from, and the chosen one with its key-frame interval and quality.
// Lives on the UI thread; the writer reads the selection while the dialog waits.

#include "platform/AviCompressors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vorel::savevideo {

struct _codec_Info {
    codec::AviCompressorEntry info;
    std::uint16_t index = 0; // the compressor's id: its place in the enumeration + 1 (0 = none)
    std::string description;
    std::uint8_t temporal = 0;
};

class CodecInfoManager {
public:
    using Source = std::function<std::vector<codec::AviCompressorEntry>()>;

    // Default source: the compressors that open on this machine.
    explicit CodecInfoManager(Source source = codec::probeAviCompressors) : source_(std::move(source)) {}

    // Builds the list from the source, leaving out excluded names and drivers and repeated codes.
    void enumerate();
    void clear();
    // Iteration with a 1-based cursor that becomes 0 after the last entry.
    const _codec_Info* next(int& cursor) const;
    bool find(int index, _codec_Info& out) const;
    // False (and none selected) when no entry has that index.
    bool select(int index);
    bool selected(_codec_Info& out) const { return find(selectedIndex_, out); }
    int selectedIndex() const { return selectedIndex_; }
    void setKeyFrameInterval(int n);
    // 1..100 percent, kept as percent x 100.
    void setQuality(int percent);
    int keyFrameInterval() const { return keyFrameInterval_; }
    int quality() const { return quality_; }
    int count() const { return static_cast<int>(list_.size()); }

    static bool isExcludedCodecName(const std::string& lowerDescription);
    static bool isExcludedCodecDriver(const std::string& lowerDriver);

private:
    Source source_;
    std::vector<_codec_Info> list_;
    int keyFrameInterval_ = 120;
    int quality_ = 8000;
    int selectedIndex_ = 0;
};

} // namespace Vorel::savevideo
