#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "storage/banks/BankReader.h"
#include "storage/records/Frame.h"

namespace Vorel {

// Walks the frames of one frame bank (types 5 to 38) through its 32-byte index entries, searches them by
// time and reads a frame's data record on demand.
class FrameReader : public BankReader {
public:
    FrameReader() : BankReader(5) {}

    using BankReader::hangOn;
    // Hangs on and stands on the first (fromFirst) or last frame. False when the files cannot be opened or
    // the bank's index offsets are inconsistent (the bank is then marked index-damaged).
    virtual bool hangOn(Bank* bank, bool fromFirst);
    // The frame the reader stands on, or null.
    const Frame* current() const { return hungOn_ && standing_ ? &current_ : nullptr; }
    virtual const Frame* moveToFirst();
    virtual const Frame* moveToLast();
    virtual const Frame* moveToNext();
    virtual const Frame* moveToPrev();
    // The frame with exactly that spot, else null with the reader on the nearest frame on the asked side.
    virtual const Frame* findSpot(const Spot& spot, bool forward);
    // Re-reads the index entry the reader stands on. A failed read marks the bank index-damaged and gives
    // the previous frame's header marked indexBad (the reader stays on the failed entry).
    virtual const Frame* reload();
    // Reads the current frame's data record into buffer. A frame larger than the buffer is marked dataBad
    // and reported by lastReadOversized() without damaging the bank.
    virtual bool readData(uint8_t* buffer, uint32_t bufferSize);
    virtual void savePosition();
    virtual void restorePosition();

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

    // The valid entries the bank's index stores before its first index, read raw as stored (bounded by the
    // index window), each given to take: entries a first index moved on hides from every walk. The reader
    // must be hung on the bank (BankReader::hangOn suffices). False when a read fails.
    bool entriesBeforeFirst(const std::function<void(const FrameHeader&)>& take);

    uint32_t currentOffset() const { return offset_; }
    bool lastReadOversized() const { return oversized_; }
    // Changes whenever the frame current() gives may have changed: a hang-on, a move, a reload, a data read.
    // Equal values mean the frame, and the data last read for it, are untouched since.
    uint64_t loadCount() const { return loads_; }

    // For the time search.
    const Frame* standOn(int64_t record);
    static const Spot& spotOf(const Frame& f) { return f.time; }
    static bool isBad(const Frame& f) { return f.indexBad; }

protected:
    // Checks the bank's index offsets against the index window: aligned, first <= last <= window size.
    bool indexOffsetsSound() const;
    // Which way a move goes: a step reads the entries ahead of it in one transfer.
    enum class Ahead { none, forward, backward };
    // Moves to offset and loads its entry (the bank already checked); a failed seek puts the reader back
    // where it was and passes the exception on.
    const Frame* moveToOffset(uint32_t offset, Ahead ahead = Ahead::none);
    // Decodes the entry at offset_ into the current frame (reload without the bank check).
    const Frame* loadEntry(Ahead ahead);
    bool ensureDataOpen();
    // The entry at offset in the block of entries read ahead, or null when the block does not hold it or
    // may be stale (the bank's offsets or the window changed since it was read).
    const uint8_t* blockEntry(uint32_t offset) const;
    // Reads the block of entries from offset_ on in the direction of the step, inside the bank's entries;
    // false (block empty) when the transfer fails, and the entry is then read on its own.
    bool fillBlock(Ahead ahead);
    void dropBlock() { blockEnd_ = blockBegin_ = 0; }

    uint32_t offset_ = 0;
    uint32_t savedOffset_ = 0;
    bool standing_ = false;
    bool savedStanding_ = false;
    bool dataOpen_ = false;
    bool oversized_ = false;
    uint64_t loads_ = 0;
    Frame current_;
    Frame backup_;

private:
    static constexpr uint32_t blockSize = 4096;
    std::unique_ptr<uint8_t[]> block_; // allocated at the first step
    uint32_t blockBegin_ = 0;          // index offsets [blockBegin_, blockEnd_) that block_ holds
    uint32_t blockEnd_ = 0;
    uint32_t blockFirst_ = 0; // the bank's index offsets and the window's change count at the read
    uint32_t blockLast_ = 0;
    uint64_t blockChanges_ = 0;
};

} // namespace Vorel
