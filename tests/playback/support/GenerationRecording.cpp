/*
 * Makes recordings that span several generations and works out by plain scans what the loaders
 * should find in them. A Recording, random or written out by a test, goes two ways: write puts it
 * into an image, and plainFrames flattens it into a list of its readable frames. The brute
 * functions search that list and need it sorted by spot, since they take its front and back as the
 * lowest and highest generation. bruteScopes then pairs the begins and ends found that way.
 */
#include "support/GenerationRecording.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "storage/records/BankType.h"

namespace Vorel::playtest {

using namespace testkit;

PackedTime timeAt(uint32_t second) {
    return testkit::spotAt(second).time;
}

StorageGroup& Recording::write(PlaybackImage& img) const {
    // Kept parallel to banks, so that written[i] tells where the frames of banks[i] landed.
    std::vector<Bank*> written;
    for (const RecordingBank& b : banks)
        written.push_back(img.addFrames(b.partition, b.type, b.frames));
    bool spoiledAny = false;
    // Spoiling waits until the banks are written, as it needs their final offsets. Index entries
    // are 32 bytes with the type first: frame 4 of a bank at offset 320 is spoiled at byte 448.
    for (size_t i = 0; i < banks.size(); ++i)
        for (size_t k : banks[i].spoiled) {
            // Type 255 makes the entry invalid: the reader marks it bad and walks on.
            img.image().sectionBytes("frame.idx")[written[i]->firstIndexOffset + 32 * k] = 0xFF;
            spoiledAny = true;
        }
    if (spoiledAny)
        img.image().reopen(); // no cached sector may hide the spoiled bytes
    return img.group();
}

std::vector<PlainFrame> plainFrames(const Recording& rec) {
    std::vector<PlainFrame> out;
    for (const RecordingBank& b : rec.banks)
        for (size_t k = 0; k < b.frames.size(); ++k)
            if (std::find(b.spoiled.begin(), b.spoiled.end(), k) == b.spoiled.end()) {
                const testkit::Shot& s = b.frames[k];
                out.push_back({s.time, s.type == 0});
            }
    // Chains overlap in time, so bank order is not spot order. Frames with equal spots stay in
    // bank order.
    std::stable_sort(out.begin(), out.end(),
                     [](const PlainFrame& a, const PlainFrame& b) { return a.spot < b.spot; });
    return out;
}

size_t generationCount(const std::vector<PlainFrame>& frames) {
    std::set<uint32_t> gens;
    for (const PlainFrame& f : frames)
        gens.insert(f.spot.generation);
    return gens.size();
}

Recording randomRecording(std::mt19937& rng, unsigned maxGenerations, bool spoil) {
    const unsigned count = 1 + rng() % maxGenerations;
    std::vector<uint32_t> gens;
    uint32_t g = rng() % 3;
    for (unsigned i = 0; i < count; ++i) {
        gens.push_back(g);
        // Mostly steps of 1 to 3, but about one in six leaves a gap of at least 100 million, so
        // that probes also fall far from any recorded generation.
        g += rng() % 6 == 0 ? 100000000u + rng() % 900000000u : 1 + rng() % 3;
    }
    // Three chains; each generation records a stretch of seconds on some of them.
    const uint8_t types[3] = {BankType::TIME_LAPSE, BankType::EVENT, uint8_t(BankType::PRE_EVENT + 2)};
    // Divides the generations between two partitions, each getting at least one: with five, the
    // split is 1 to 4. Otherwise the split equals count and the second partition is skipped.
    const unsigned split = count >= 2 && rng() % 2 ? 1 + rng() % (count - 1) : count;
    Recording rec;
    for (unsigned part = 0; part < 2; ++part) {
        const unsigned from = part == 0 ? 0 : split, to = part == 0 ? split : count;
        if (from >= to)
            continue;
        for (unsigned c = 0; c < 3; ++c) {
            RecordingBank bank{part, types[c], {}, {}};
            for (unsigned i = from; i < to; ++i) {
                if (rng() % 4 == 0)
                    continue;
                // Seconds reach at most 199 + 119 = 318. Duplicates may occur, and sorting keeps
                // the chain in time order within the generation.
                const uint32_t begin = rng() % 200, length = rng() % 120;
                const unsigned frames = 1 + rng() % 12;
                std::vector<uint32_t> seconds;
                for (unsigned k = 0; k < frames; ++k)
                    seconds.push_back(begin + rng() % (length + 1));
                std::sort(seconds.begin(), seconds.end());
                for (uint32_t s : seconds)
                    bank.frames.push_back({uint8_t(c), s, 0, uint8_t(rng() % 3 == 0 ? 0 : 1), gens[i]});
            }
            // Ticks never go back within one second of a chain.
            for (size_t k = 1; k < bank.frames.size(); ++k)
                if (bank.frames[k].time.time == bank.frames[k - 1].time.time &&
                    bank.frames[k].time.generation == bank.frames[k - 1].time.generation)
                    bank.frames[k].time.tick = bank.frames[k - 1].time.tick + rng() % 2;
            if (bank.frames.empty())
                continue;
            // An index may be drawn twice without harm: write sets the same byte again and
            // plainFrames only asks whether the index is listed.
            if (spoil && rng() % 2)
                for (unsigned k = 0, n = 1 + rng() % 3; k < n; ++k)
                    bank.spoiled.push_back(rng() % bank.frames.size());
            rec.banks.push_back(std::move(bank));
        }
    }
    // Each chain can skip each generation, which may leave no bank at all; a single key frame then
    // stands in.
    if (rec.banks.empty())
        rec.banks.push_back({0, BankType::TIME_LAPSE, {{0, 5, 0, 0, gens[0]}}, {}});
    return rec;
}

namespace {

// Probe generations that stand for every generation between firstGen and lastGen: a generation without
// frames lands where the nearest one with frames on the search's far side does.
std::vector<uint32_t> probeGenerations(const std::vector<PlainFrame>& frames, uint32_t firstGen,
                                       uint32_t lastGen) {
    // Frames in generations 5 and 9 give the probes 5, 6, 8 and 9; 7 would land where 6 and 8 do.
    // For generation 0, g - 1 wraps to the highest value and is dropped unless lastGen is that
    // high.
    std::set<uint32_t> xs{firstGen, lastGen};
    for (const PlainFrame& f : frames) {
        const uint32_t g = f.spot.generation;
        for (uint32_t x : {g - 1, g, g + 1})
            if (x >= firstGen && x <= lastGen && g != 0xFFFFFFFFu)
                xs.insert(x);
    }
    // The set yields ascending generations without repeats; callers that search newest first
    // reverse them.
    return {xs.begin(), xs.end()};
}

const PlainFrame* firstAtOrAfter(const std::vector<PlainFrame>& frames, const Spot& s) {
    for (const PlainFrame& f : frames)
        if (s <= f.spot)
            return &f;
    return nullptr;
}

const PlainFrame* lastAtOrBefore(const std::vector<PlainFrame>& frames, const Spot& s) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->spot <= s)
            return &*it;
    return nullptr;
}

// Different probes often land on the same frame, so repeats are dropped here, as is anything
// beyond the limit.
void addOnce(std::vector<Spot>& out, const Spot& s, size_t limit) {
    if (out.size() < limit && std::find(out.begin(), out.end(), s) == out.end())
        out.push_back(s);
}

} // namespace

std::vector<Spot> bruteBegins(const std::vector<PlainFrame>& frames, bool openBegin, PackedTime from,
                              PackedTime to) {
    std::vector<Spot> out;
    if (frames.empty())
        return out;
    const uint32_t firstGen = frames.front().spot.generation;
    // An open begin probes the first generation only, and a landing in a later one is refused
    // below.
    const uint32_t lastGen = openBegin ? firstGen : frames.back().spot.generation;
    for (uint32_t x : probeGenerations(frames, firstGen, lastGen)) {
        const PlainFrame* f = firstAtOrAfter(frames, Spot(x, from, 0));
        if (f == nullptr || f->spot.generation > lastGen)
            continue;
        const PackedTime t = f->spot.time;
        // A landing exactly on from counts in whichever generation it falls; one later in the
        // window counts only in the probed generation. If generation 4 is empty, its probe may
        // reach generation 5, whose frame is then taken only at exactly from.
        if (t == from || (f->spot.generation == x && from <= t && t <= to))
            addOnce(out, f->spot, 100);
    }
    return out;
}

std::vector<Spot> bruteEnds(const std::vector<PlainFrame>& frames, bool openEnd, PackedTime from,
                            PackedTime to) {
    std::vector<Spot> out;
    if (frames.empty())
        return out;
    const uint32_t lastGen = frames.back().spot.generation;
    const uint32_t firstGen = openEnd ? lastGen : frames.front().spot.generation;
    std::vector<uint32_t> xs = probeGenerations(frames, firstGen, lastGen);
    std::reverse(xs.begin(), xs.end());
    for (uint32_t x : xs) {
        // The last tick makes the probe cover all frames within the second to.
        const PlainFrame* f = lastAtOrBefore(frames, Spot(x, to, Spot::lastTick));
        if (f == nullptr || f->spot.generation < firstGen)
            continue;
        const PackedTime t = f->spot.time;
        if (t == to || (f->spot.generation == x && from <= t && t <= to))
            addOnce(out, f->spot, 100);
    }
    return out;
}

std::vector<TimeRange> bruteScopes(const std::vector<Spot>& begins, const std::vector<Spot>& ends) {
    std::vector<TimeRange> out;
    Spot open;
    open.invalidate();
    if (begins.empty()) {
        // Ends arrive newest first, so they are walked backwards to list the ranges in ascending
        // order. With both lists empty this adds nothing.
        for (auto e = ends.rbegin(); e != ends.rend(); ++e)
            out.push_back({open, *e});
    } else if (ends.empty()) {
        for (const Spot& b : begins)
            out.push_back({b, open});
    } else {
        // Each begin is paired with each end not before it: begins 10 and 30 with ends 40 and 20
        // give 10-20, 10-40 and 30-40.
        for (const Spot& b : begins)
            for (auto e = ends.rbegin(); e != ends.rend(); ++e)
                if (b <= *e)
                    out.push_back({b, *e});
    }
    if (out.size() > 100)
        out.resize(100);
    return out;
}

std::vector<Spot> bruteSpots(const std::vector<PlainFrame>& frames, PackedTime t) {
    std::vector<Spot> out;
    auto key = std::find_if(frames.begin(), frames.end(), [](const PlainFrame& f) { return f.key; });
    // This also covers an empty list, so frames.back() below has a frame to read.
    if (key == frames.end())
        return out;
    const uint32_t firstGen = key->spot.generation;
    std::vector<uint32_t> xs = probeGenerations(frames, firstGen, frames.back().spot.generation);
    std::reverse(xs.begin(), xs.end());
    for (uint32_t x : xs) {
        const PlainFrame* f = lastAtOrBefore(frames, Spot(x, t, Spot::lastTick));
        // Generations before the first key frame are left out even if they recorded the second.
        // The time must match exactly, since the probe may land on an earlier second or
        // generation.
        if (f != nullptr && f->spot.generation >= firstGen && f->spot.time == t)
            addOnce(out, f->spot, 1000);
    }
    return out;
}

} // namespace Vorel::playtest
