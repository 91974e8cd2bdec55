/*
 * Fills queue items with their own copy of a frame or a text record, so that the source buffers
 * need not outlive the call. Bytes and text sit behind shared pointers, which makes copying an
 * item cheap. Each fill creates new storage instead of rewriting the old, so earlier copies keep
 * their contents.
 */
#include "media/model/PlayFrameItem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Vorel::common {

void PlayFrameItem::copyHints(const codec::FrameInfoBase& hints) {
    mpeg4Switch = hints.mpeg4Switch;
    fieldPair = hints.fieldPair;
    frameKind = hints.frameKind;
    codec = hints.codec;
    rawAspect = hints.rawAspect;
    deinterlace = hints.deinterlace;
    progressive = hints.progressive;
    interlaced = hints.interlaced;
    stackedFields = hints.stackedFields;
    cropRect = hints.cropRect;
    rateHint = hints.rateHint;
}

bool PlayFrameItem::fill(const Frame& source, bool target, ItemKind kind, const codec::FrameInfoBase& hints) {
    frame.assign(source);
    // Cleared at once, so that no early return leaves a pointer into the caller's memory.
    frame.data = nullptr;
    isTarget = target;
    itemKind = kind;
    copyHints(hints);
    // source.data must not lie in this item's own buffer, which may be freed here before the copy.
    data.reset();
    text_.reset();
    textIn.clear();
    if (source.data == nullptr || source.size == 0)
        return true;
    // Otherwise size + kSlack would wrap in 32 bits and give a block far too small.
    if (source.size > UINT32_MAX - kSlack) {
        frame.size = 0;
        return false;
    }
    auto buffer = std::make_shared<GrowableBuffer>();
    std::uint8_t* block = buffer->reserve(source.size + kSlack);
    if (block == nullptr) {
        frame.size = 0;
        return false;
    }
    std::memcpy(block, source.data, source.size);
    // reserve() does not clear memory, so the slack is zeroed here.
    std::memset(block + source.size, 0, kSlack);
    data = std::move(buffer);
    frame.data = block;
    return true;
}

bool PlayFrameItem::fill(const Frame& source, bool target, ItemKind kind, const codec::FrameFacts& facts) {
    header = facts.header;
    recorderHeader = facts.recorderHeader;
    platformTag = facts.platformTag;
    payloadOffset = facts.payloadOffset;
    wideD1 = facts.wideD1;
    standardStream = facts.standardStream;
    rawResolution = facts.rawResolution;
    cellMasks = facts.cellMasks;
    return fill(source, target, kind, facts.hints);
}

bool PlayFrameItem::fillTextIn(const TextInRecord& record, bool target) {
    *this = PlayFrameItem{};
    // The reset above has already cleared textIn, so record must not refer to this item's own.
    frame.time = record.time;
    isTarget = target;
    itemKind = ItemKind::textIn;
    textIn = record;
    textIn.text = nullptr;
    const std::uint32_t length = record.text ? std::min(record.length, TextInRecord::maxTextLength) : 0;
    textIn.length = length;
    try {
        // An empty text still gets a string, so textInRecord() returns a non-null pointer with
        // length 0.
        text_ = length == 0
                    ? std::make_shared<const std::string>()
                    : std::make_shared<const std::string>(reinterpret_cast<const char*>(record.text), length);
    } catch (const std::bad_alloc&) {
        text_.reset();
        textIn.length = 0;
        return false;
    }
    return true;
}

TextInRecord PlayFrameItem::textInRecord() const {
    TextInRecord record = textIn;
    // Pointer and length are taken from the held string, so they always agree.
    record.text = text_ ? reinterpret_cast<const std::uint8_t*>(text_->data()) : nullptr;
    record.length = text_ ? static_cast<std::uint32_t>(text_->size()) : 0;
    return record;
}

const std::string& PlayFrameItem::text() const {
    // Lets a reference be returned even when no text is held.
    static const std::string empty;
    return text_ ? *text_ : empty;
}

// Copies that share a buffer each report its full size.
std::uint64_t PlayFrameItem::heldBytes() const {
    return (data ? data->capacity() : 0) + (text_ ? text_->size() : 0);
}

} // namespace Vorel::common
