#pragma once
// Damage done on purpose to a written sample, through the storage's file handler: one data byte flipped
// where the frame's fingerprint samples it, one index entry broken, the file cut short.

#include <string>
#include <vector>

namespace Vorel {
class StorageLayout;
}

namespace Vorel::sample {

struct SampleFrame;
struct SampleOptions;

// Does what the options ask (nothing when they ask nothing). A flipped byte is flipped in the frame's
// data too, so that the frames keep the bytes as stored. False with error set when the damage cannot be
// done as asked (a frame number out of range, a failed transfer).
bool damageSample(const SampleOptions& options, const StorageLayout& layout, std::vector<SampleFrame>& frames,
                  std::string& error);

} // namespace Vorel::sample
