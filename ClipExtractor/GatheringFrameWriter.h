#pragma once
// The export's frame writer: appends frames to one bank as FrameWriterForTimeLapse does, the same bytes in
// the same places, but gathers the records and their index entries in buffers of about a MiB and hands
// them to the bank's windows a buffer at a time, so that no record costs transfers (a lock and a copy
// through the window's sector each) of its own. Positions and room count the gathered bytes. Whatever is
// gathered goes out on flush and before the writer hangs off; a buffer that does not go out whole marks
// the bank damaged and fails the write or flush that sent it, so the export fails as for any write.

#include "storage/banks/FrameWriter.h"

#include <cstdint>
#include <vector>

namespace Vorel::clipextractor {

class GatheringFrameWriter : public FrameWriterForTimeLapse {
public:
    static constexpr std::size_t gatherBytes = std::size_t(1) << 20;

    bool hangOnPartition(Partition* partition, Bank* bank) override;
    void hangOff() override;
    bool flush(bool rewriteRecord) override;
    bool hasRoom(const Frame& frame) const override;
    bool writeFrame(Frame& frame, Seal seal = Seal::sign) override;

private:
    // Hands the gathered records and entries to their windows; false (the bank marked damaged) when a
    // transfer fails. Either way nothing stays gathered.
    bool sendGathered();

    std::vector<uint8_t> records_;
    std::vector<uint8_t> entries_;
};

} // namespace Vorel::clipextractor
