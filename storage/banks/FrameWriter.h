#pragma once

#include <cstdint>

#include "storage/banks/BankWriter.h"
#include "storage/records/Frame.h"
#include "storage/records/IFingerPrint.h"

namespace Vorel {

// Base of the frame writers: the bank type it produces and the fingerprint engine that seals its frames.
class FrameWriter : public BankWriter {
public:
    // How writeFrame treats a frame that carries the fingerprint flag: sign it anew in the writer's chain,
    // or store the fingerprint it already has verbatim (a copied frame keeps its own seal, so a frame
    // whose seal failed still fails after copying).
    enum class Seal { sign, keep };

    FrameWriter() : BankWriter(0) {}

    void initWithType(uint8_t type) { userType_ = type; }
    void reset() override { userType_ = 0; }

    virtual bool hasRoom(const Frame& frame) const = 0;
    virtual bool writeFrame(Frame& frame, Seal seal = Seal::sign) = 0;
    virtual bool isHungOn() const = 0;
    // Signs the frame's data in the writer's chain and stores the seal as its fingerprint.
    virtual bool stampFingerprint(Frame& frame);

    bool openFiles(Bank* bank) override;
    void closeFiles() override;

protected:
    // The bank's record after a frame was appended, its index ending at indexEnd and its data at dataEnd: its
    // end, offsets and camera mask (a first frame also gives its begin and rewrites the record).
    void noteAppended(const Frame& frame, bool first, uint32_t indexEnd, uint32_t dataEnd);

    IFingerPrint fingerprint_;
};

// The frame writer of the export: appends frames to one bank of its type.
class FrameWriterForTimeLapse : public FrameWriter {
public:
    bool hangOnPartition(Partition* partition, Bank* bank) override;
    bool flush(bool rewriteRecord) override;
    // True when the frame's index entry and data record both end below their windows' ends.
    bool hasRoom(const Frame& frame) const override;
    // Appends the frame (its dataPosition and, when signed, its fingerprint are set). An invalid frame or
    // one that does not fit is refused without writing; a failed write marks the bank damaged.
    bool writeFrame(Frame& frame, Seal seal = Seal::sign) override;
    bool isHungOn() const override { return hungOn_; }
};

} // namespace Vorel
