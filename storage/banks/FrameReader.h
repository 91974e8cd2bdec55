#pragma once

#include <cstdint>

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
    virtual const Frame* current();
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
    // Moves to offset and reloads; a failed seek puts the reader back where it was and passes the
    // exception on.
    const Frame* moveToOffset(uint32_t offset);
    bool ensureDataOpen();

    uint32_t offset_ = 0;
    uint32_t savedOffset_ = 0;
    bool standing_ = false;
    bool savedStanding_ = false;
    bool dataOpen_ = false;
    bool oversized_ = false;
    uint64_t loads_ = 0;
    Frame current_;
    Frame backup_;
};

} // namespace Vorel
