#pragma once

#include "storage/host/CoreFileHandler.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel::clipextractor {

// The target's handler. Writes are gathered into a few runs of adjacent bytes and passed on a run at a
// time: the layers above write the image in small sectors, which would cost a system call each. Reads,
// sync and close pass every gathered byte on first, so the file always reads as written. A write that
// does not go through whole (now or when its run goes out) is remembered, so that a fault no layer
// above could see still fails the export.
class TrackingHandler : public CoreFileHandler {
public:
    static constexpr uint32_t runBytes = 1u << 20;
    static constexpr std::size_t maxRuns = 4;

    // written (may be empty) hears of every run that went out, to start its way to the medium.
    TrackingHandler(std::unique_ptr<CoreFileHandler> inner, std::function<void(uint64_t, uint64_t)> written)
        : inner_(std::move(inner)), written_(std::move(written)) {}
    ~TrackingHandler() override {
        std::lock_guard<std::mutex> guard(mutex_);
        passOnAll();
    }
    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override {
        std::lock_guard<std::mutex> guard(mutex_);
        passOnAll();
        return inner_->open(owner, name, requestedSize);
    }
    void close() override {
        std::lock_guard<std::mutex> guard(mutex_);
        passOnAll();
        inner_->close();
    }
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override {
        std::lock_guard<std::mutex> guard(mutex_);
        passOnAll();
        return inner_->readAt(buffer, offset, n);
    }
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (n == 0 || buffer == nullptr || n >= runBytes)
            return passOnDirect(buffer, offset, n);
        const auto* in = static_cast<const uint8_t*>(buffer);
        // The runs never overlap, so the order they go out in does not matter: a run holding any of
        // these bytes goes out before they are taken.
        for (std::size_t i = 0; i < runs_.size();) {
            const Run& r = runs_[i];
            if (offset < r.offset + r.bytes.size() && r.offset < offset + n)
                passOn(i);
            else
                ++i;
        }
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            Run& r = runs_[i];
            if (r.offset + r.bytes.size() == offset && r.bytes.size() + n <= runBytes) {
                r.bytes.insert(r.bytes.end(), in, in + n);
                touch(i);
                return n;
            }
        }
        if (runs_.size() == maxRuns)
            passOn(0); // the least recently extended
        Run r;
        r.offset = offset;
        if (!spare_.empty()) {
            r.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        r.bytes.assign(in, in + n);
        runs_.push_back(std::move(r));
        return n;
    }
    uint64_t size() const override {
        std::lock_guard<std::mutex> guard(mutex_);
        uint64_t s = inner_->size();
        for (const Run& r : runs_)
            s = std::max<uint64_t>(s, r.offset + r.bytes.size());
        return s;
    }
    bool sync() override {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool passed = passOnAll();
        // A run that failed to go out earlier fails every sync after it: those bytes are not on the medium.
        return inner_->sync() && passed && !writeFailed_;
    }
    bool writeFailed() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return writeFailed_;
    }

private:
    struct Run {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };

    uint32_t passOnDirect(const void* buffer, uint64_t offset, uint32_t n) {
        passOnAll();
        const uint32_t done = inner_->writeAt(buffer, offset, n);
        if (done != n)
            writeFailed_ = true;
        return done;
    }
    // Moves run i to the back: the front is the one to go out first.
    void touch(std::size_t i) {
        if (i + 1 < runs_.size())
            std::rotate(runs_.begin() + std::ptrdiff_t(i), runs_.begin() + std::ptrdiff_t(i) + 1,
                        runs_.end());
    }
    bool passOn(std::size_t i) {
        Run r = std::move(runs_[i]);
        runs_.erase(runs_.begin() + std::ptrdiff_t(i));
        const auto n = uint32_t(r.bytes.size());
        const bool ok = inner_->writeAt(r.bytes.data(), r.offset, n) == n;
        // The buffer is kept for a later run: runs come and go by the thousand.
        r.bytes.clear();
        if (spare_.size() < maxRuns)
            spare_.push_back(std::move(r.bytes));
        if (!ok) {
            writeFailed_ = true;
            return false;
        }
        if (written_)
            written_(r.offset, n);
        return true;
    }
    bool passOnAll() {
        bool ok = true;
        while (!runs_.empty())
            ok = passOn(0) && ok;
        return ok;
    }

    std::unique_ptr<CoreFileHandler> inner_;
    std::function<void(uint64_t, uint64_t)> written_;
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
    std::vector<std::vector<uint8_t>> spare_;
    bool writeFailed_ = false;
};

} // namespace Vorel::clipextractor
