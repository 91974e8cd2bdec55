#pragma once
// The sound oracles of the video export's tests: a clip's coded sound decoded outside the project (ffmpeg
// for G.711, sox's reference G.726), an AVI's sound decoded by ffmpeg, and the two compared in blocks at
// their own offsets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exporttest {

// The coded sound of camera 0's sound frames in recorded order (the frames' payloads joined).
std::string clipSound(const std::string& image);

// The clip's sound decoded outside: "ulaw", "alaw" or "g726" (8 kHz mono, 16 bits). Empty when the
// decoder failed.
std::vector<std::int16_t> decodeOutside(const std::string& codec, const std::string& coded,
                                        const std::string& folder);

// The sound streams of files one after another, as ffmpeg decodes each (16-bit mono).
std::vector<std::int16_t> decodeSound(const std::vector<std::string>& files);

// Block b of `got` (samples [b x block, (b + 1) x block), the last one as long as the reference's rest)
// against the reference's block b, ignoring the low `shift` bits: "" when every block of the reference is
// in `got` at its own offset and `got` is as long; else the blocks that differ (silent, holding another
// block, or other) and the lengths.
std::string compareBlocks(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& got,
                          std::size_t block, int shift);

} // namespace exporttest
