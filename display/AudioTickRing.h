#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace Vorel {

// The ticks of the last audio frames fed to the sound output, newest at the index; what pacing compares
// the played position with.
class AudioTickRing {
public:
    AudioTickRing() : ticks_(2, 0) {}
    // Size = the block count, or 2 when that is not positive; all entries 0.
    void resize(int blockCount) {
        std::lock_guard lock(mutex_);
        ticks_.assign(blockCount > 0 ? static_cast<std::size_t>(blockCount) : 2, 0);
        index_ = 0;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        std::fill(ticks_.begin(), ticks_.end(), 0);
        index_ = 0;
    }
    std::uint32_t latest() const {
        std::lock_guard lock(mutex_);
        return ticks_[index_];
    }
    void record(std::uint32_t tick) {
        std::lock_guard lock(mutex_);
        index_ = (index_ + 1) % ticks_.size();
        ticks_[index_] = tick;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> ticks_; // never empty
    std::size_t index_ = 0;
};

} // namespace Vorel
