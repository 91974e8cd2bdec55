#pragma once
// Walks the text-in records of a storage group in Spot order. A plugin, set by whoever needs the texts for
// the length of a walk, decides for each current record whether its text is read into the tracker's buffer.
#include <cstdint>
#include <vector>

#include "playback/RecordTracker.h"
#include "playback/TextInChainTracker.h"
#include "storage/records/TextInRecord.h"

namespace Vorel {

class TextInTracker : public RecordTracker<TextInChainTracker, TextInRecord> {
public:
    class Plugin {
    public:
        virtual ~Plugin() = default;
        virtual bool accept(const TextInRecord& record) = 0;
    };

    TextInTracker();
    ~TextInTracker() override;

    void detach() override;
    // The record the tracker stands on; its text is read when the plugin accepts it. The record's text
    // points into the tracker's buffer only when the read succeeded (else it is null and badText is set).
    const TextInRecord* current() override;

    // Not owned; null for none.
    void setPlugin(Plugin* plugin) { plugin_ = plugin; }
    Plugin* plugin() const { return plugin_; }
    const uint8_t* textBuffer() const { return textBuffer_.data(); }

private:
    std::vector<uint8_t> textBuffer_;
    Plugin* plugin_ = nullptr;
};

} // namespace Vorel
