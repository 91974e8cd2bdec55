/*
 * Reads accepted texts into one buffer owned by the tracker, so a text lasts only until the next
 * accepted one is read.
 */
#include "playback/TextInTracker.h"

namespace Vorel {

TextInTracker::TextInTracker() : textBuffer_(TextInRecord::maxTextLength) {}

TextInTracker::~TextInTracker() {
    TextInTracker::detach();
}

void TextInTracker::detach() {
    detachChain();
    plugin_ = nullptr;
}

const TextInRecord* TextInTracker::current() {
    if (!chain().isHung())
        return nullptr;
    const TextInRecord* r = chain().current();
    if (r == nullptr)
        return nullptr;
    if (plugin_ != nullptr && plugin_->accept(*r))
        chain().readText(textBuffer_.data(), uint32_t(textBuffer_.size()));
    // Fetched again, because the read may have changed the record's text and badText.
    return chain().current();
}

} // namespace Vorel
