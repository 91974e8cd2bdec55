// The frame tracker and the Player over a recording generated from the input: frame banks of every kind in
// up to three partitions with spots in any order, damaged entries and records, failing reads, banks that
// change under a hung reader (a reload after the error), empty channel masks, and a run of commands.
// The tracker's walk from first (and from last) must end within the number of entries without handing out
// a position twice; every frame the Player delivers must be unmarked, valid and of a channel below 32.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "playback/FrameTracker.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/PreEventSegment.h"
#include "storage/host/IDisk.h"
#include "storage/host/PFileManager.h"
#include "storage/host/PFilePool.h"
#include "storage/model/Bank.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/BankType.h"
#include "testkit/MemoryImage.h"

using namespace Vorel;

namespace {

// Eight banks with an info section of 1 KiB each, a frame index of 4 KiB and frame data of 64 KiB.
constexpr uint32_t bankCount = 8;
// The index starts at 8 * 1024 = 8192 and the data at 8192 + 4096 = 12288. The damage step
// computes host offsets from these, so they must stay in step with the sizes given to
// frameSections.
constexpr uint64_t indexBase = bankCount * 1024;
constexpr uint64_t dataBase = indexBase + 4096;

// Traps instead of throwing, so the handler around the tracker walks cannot swallow a failed
// check.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Input bytes, then zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Uses one byte, so the result never exceeds 255 even for a larger n. A byte of 100 with n =
    // 40 gives 20; n = 0 gives 0 and uses no input.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : byte() % n; }
    bool more() const { return pos_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Checks every delivered frame; acknowledges the end of play; gives play a frame budget.
class CheckingListener : public NullPlayerListener {
public:
    Player* player = nullptr;
    // Set to 64 before each command. Once it drops below zero, further frames no longer trigger
    // the pause.
    int budget = 0;

    bool frame(const Frame& f, bool, int verdict) override {
        check(!f.indexBad && !f.dataBad);
        check(f.isValid());
        check(f.channel < maxCameras);
        // An audio frame must pass both limits, on channel and on audioChannel; a video frame may
        // carry any audioChannel, and the generator writes 255 there.
        check(!f.isAudio() || f.audioChannel < maxCameras);
        check(verdict >= 0 && verdict <= 2);
        check(f.data != nullptr || f.size == 0);
        // Decrements first, so a budget of 64 pauses on the 64th frame after the command.
        if (--budget == 0 && player != nullptr)
            player->pause(false);
        return true;
    }
    void notFound(const Spot&, int precision) override { check(precision >= 0 && precision <= 8); }
    // The acknowledgement is made from inside the callback, so the Player must accept
    // notifyEndOfPlay while it is still reporting.
    void outOfScope(int type) override {
        check(type >= 0 && type <= 3);
        if ((type == BEGIN_PLAYED || type == END_PLAYED) && player != nullptr)
            player->notifyEndOfPlay();
    }
    // Hands back whatever the command loop stored last; until then the channel is -1 and the spot
    // is default-made.
    void rollbackPoint(int& channel, Spot& spot) override {
        channel = rollbackChannel;
        spot = rollbackSpot;
    }

    int rollbackChannel = -1;
    Spot rollbackSpot;
};

// Only 2 generations, 40 seconds and 4 ticks are possible, 320 spots in all, so equal and backward
// spots come up often.
Spot spotFrom(Input& in) {
    const uint32_t gen = 1 + in.below(2);
    const uint32_t s = in.below(40);
    return Spot(gen, PackedTime(2012, 5, 8, 10, int(s / 60), int(s % 60)), in.below(4));
}

struct AcceptSome : FrameTracker::Plugin {
    AcceptSome(FrameTracker& t, uint8_t pattern) : FrameTracker::Plugin(t), pattern(pattern) {}
    // Channels eight apart share a bit: pattern 0x05 accepts 0, 2, 8 and 10 among others, and
    // pattern 0 rejects every frame.
    bool accept(const Frame& f) override { return (pattern >> (f.channel % 8)) & 1; }
    uint8_t pattern;
};

// Walks from first (next) or last (previous); every step counted against the entries written.
void walkTracker(FrameTracker& t, uint32_t entries, bool forward) {
    // A frame is known by its whole entry: a spoiled entry may point at another frame's data.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>> seen;
    uint32_t steps = 0;
    for (const Frame* f = forward ? t.first() : t.last(); f != nullptr;
         f = forward ? t.next() : t.previous()) {
        // Frames marked bad count as steps too, so a tracker that circles among damaged entries
        // traps here instead of hanging.
        check(++steps <= entries + 1);
        if (f->indexBad)
            continue;
        check(f->isValid());
        // Packs four small fields into one word: type 1, channel 2, audioChannel 255 and flags 1
        // give 0x01FF0201.
        const uint32_t kind = uint32_t(f->type) | uint32_t(f->channel) << 8 |
                              uint32_t(f->audioChannel) << 16 | uint32_t(f->flags) << 24;
        // The insert reports false for an entry already in the set, which means the walk handed it
        // out twice.
        check(seen.insert({f->time.generation, f->time.time.value(), f->time.tick, f->dataPosition, f->size,
                           f->keyId, kind})
                  .second);
    }
}

} // namespace

// Writes the banks through the real frame writer, damages some of the stored bytes, then lets the
// tracker and after it the Player read the same group. The count of written entries links the
// stages: it limits where damage lands and how long a tracker walk may be. Input is used up front
// to back, so adding or removing a read shifts the meaning of every later byte in a saved input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Input in(data, size);
    testkit::SectionSizes bankFiles;
    bankFiles.bankCount = bankCount;
    bankFiles.clipSegment = 1024;
    testkit::MemoryImage image(testkit::frameSections(bankCount, 1024, 4096, 64 * 1024), bankFiles,
                               {16, 512, bankCount + 2, 4});
    testkit::MemoryStorage& storage = image.storage();
    BankPool& pool = image.pool();
    // A reference to the image's own bytes, so the damage below changes what later reads return.
    std::vector<uint8_t>& bytes = image.bytes();

    // Banks: kind, partition, frames. Spots come from the input, in any order.
    std::vector<Partition*> partitions;
    std::vector<Bank*> banks;
    // Running offsets that place each bank directly after the one before; entries counts only the
    // frames the writer accepted.
    uint32_t nextIndex = 0, nextData = 0, entries = 0;
    const uint32_t bankTotal = 1 + in.below(4);
    std::vector<uint8_t> payload(256);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 37 + 11);
    for (uint32_t b = 0; b < bankTotal; ++b) {
        // The whole array is built before one kind is picked, so the byte for the pre-event camera
        // is used even when another kind wins.
        const uint8_t kinds[] = {BankType::TIME_LAPSE, BankType::EVENT,
                                 uint8_t(BankType::PRE_EVENT + in.below(4))};
        const uint8_t type = kinds[in.below(3)];
        const uint32_t part = in.below(3);
        // Creates every partition up to the chosen one: if the first bank picks 2, partitions 0
        // and 1 exist too and may stay without banks.
        while (partitions.size() <= part) {
            Partition* p = storage.newPartition();
            if (p == nullptr)
                return 0;
            partitions.push_back(p);
        }
        Bank* bank = storage.takeBank();
        if (bank == nullptr)
            break;
        // Equal first and last offsets mean the bank holds no entries yet.
        bank->firstIndexOffset = bank->lastIndexOffset = nextIndex;
        bank->dataOffset = nextData;
        FrameWriterForTimeLapse w;
        w.initWithType(type);
        // A refused bank is skipped without moving the running offsets, so the next bank starts at
        // the same place.
        if (!w.hangOnPartition(partitions[part], bank))
            continue;
        const uint32_t count = 1 + in.below(20);
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t t = in.byte();
            Frame f;
            f.clear();
            // Remainders 1 and 3 both give an inter frame, so those make up half of the possible
            // bytes.
            f.type = uint8_t(t % 4 == 3 ? 1 : t % 4); // key, inter, audio
            const uint8_t channel =
                isPreEventType(type) ? uint8_t(type - BankType::PRE_EVENT) : uint8_t(in.below(4));
            // Audio has its own channel limit, so the channel is reduced for it, even in a
            // pre-event bank where it otherwise follows from the type.
            f.channel = f.type == FrameType::AUDIO ? uint8_t(channel % maxAudioChannels) : channel;
            f.audioChannel = f.type == FrameType::AUDIO ? uint8_t(in.below(4)) : 255;
            f.time = spotFrom(in);
            // Sizes run from 1 to 200, within the 256 payload bytes. Those above 128 do not fit
            // the tracker's buffer, while the Player's 256 bytes hold each of them.
            f.size = 1 + in.below(200);
            f.keyId = in.below(3);
            f.flags = uint8_t(1 | ((t & 0x20) ? 0x10 : 0));
            f.data = payload.data();
            if (f.type != FrameType::AUDIO)
                f.setExtText("fz");
            if (w.writeFrame(f))
                ++entries;
        }
        // Finish writing before the bank's offsets are used for the segment and for the start of
        // the next bank.
        w.flush(true);
        w.hangOff();
        // One segment covers the whole bank and names the offset of its last entry, not the end.
        // Three 32-byte entries from 0 leave lastIndexOffset at 96, giving 0 and 64. An empty bank
        // is left out, since subtracting 32 would then point before its first entry.
        if (isPreEventType(type) && bank->lastIndexOffset > bank->firstIndexOffset) {
            PreEventSegment seg{bank->firstIndexOffset, bank->lastIndexOffset - 32};
            if (seg.write(bank, 0))
                bank->segmentCount = 1;
        }
        nextIndex = bank->lastIndexOffset;
        nextData = bank->dataOffset;
        banks.push_back(bank);
    }
    // Damage: spoiled index entries and data records, anywhere.
    const uint32_t spoils = in.below(4);
    for (uint32_t i = 0; i < spoils && entries > 0; ++i) {
        const uint32_t e = in.below(entries);
        // Index damage stays inside one entry: entry 2 covers 8192 + 64 to 8192 + 95. Data records
        // vary in length, so the step of 120 merely spreads the hits over the data and may strike
        // a record anywhere.
        const uint64_t at = (in.byte() & 1 ? indexBase + e * 32 : dataBase + e * 120) + in.below(32);
        if (at < bytes.size())
            bytes[at] ^= uint8_t(1 + in.byte());
    }

    StorageGroup group(pool);
    group.open(StorageGroup::MODE_PLAY);
    // The tracker and the Player each live in a scope of their own below, so both are gone before
    // the storage leaves the group.
    group.addStorage(storage);
    {
        FrameTracker tracker;
        tracker.attach(&group, in.byte() & 1);
        std::vector<uint8_t> buffer(128);
        tracker.setBuffer(buffer.data(), uint32_t(buffer.size()));
        AcceptSome plugin(tracker, in.byte());
        const uint8_t maskByte = in.byte();
        // The top bit selects the empty mask. Otherwise the shift is 0 to 31, which keeps at least
        // bit 0: a byte of 29 leaves 0x7.
        tracker.setChannels(maskByte & 0x80 ? 0u : 0xFFFFFFFFu >> (maskByte % 32));
        // Damaged data may end a walk with an Exception, which is accepted. If the forward walk
        // throws, the backward one is not run.
        try {
            walkTracker(tracker, entries, true);
            walkTracker(tracker, entries, false);
        } catch (const Exception&) {
        }
        // Outside the try block, so that it also runs after an Exception, while the buffer and the
        // plugin still exist.
        tracker.detach();
    }

    {
        InlineRunner runner(&group);
        CheckingListener listener;
        // Declared after the listener and therefore destroyed before it, so the listener outlives
        // the Player that calls it.
        Player player;
        listener.player = &player;
        player.setListener(&listener);
        std::vector<uint8_t> buffer(256);
        // If init fails no commands are sent, but cleanup below still runs.
        if (player.init(&runner, buffer.data(), uint32_t(buffer.size()), in.byte() & 1)) {
            int commands = 0;
            while (in.more() && commands++ < 24) {
                // The remainder picks the command and bit 0x10 its variant: 2 steps backward,
                // while 26 (0x1A) also has remainder 2 and steps forward.
                const uint8_t op = in.byte();
                listener.budget = 64;
                switch (op % 12) {
                case 0:
                    player.command(PlayCommand::first, Spot(), 0, true);
                    break;
                case 1:
                    player.command(PlayCommand::last, Spot(), 0, true);
                    break;
                case 2:
                    player.command(op & 0x10 ? PlayCommand::stepForward : PlayCommand::stepBackward, Spot(),
                                   0, true);
                    break;
                case 3: {
                    const Spot s = spotFrom(in);
                    player.command(PlayCommand::gotoSpot, s, int(in.below(10)), op & 0x10);
                    break;
                }
                case 4: {
                    const int codes[] = {1, 2, -1, -2, 3, 4, 5, -3, -4, -5};
                    player.play(static_cast<PlayCommand>(codes[in.below(10)]));
                    break;
                }
                case 5:
                    // Two bytes fill mask bits 0 to 7 and 24 to 31, and the middle sixteen stay
                    // clear. The second argument runs from -4 to 35, so it passes both ends of the
                    // channel range.
                    player.setChannels(op & 0x10 ? 0u : uint32_t(in.byte()) | (uint32_t(in.byte()) << 24),
                                       int(in.below(40)) - 4);
                    break;
                case 6:
                    player.refresh();
                    break;
                case 7:
                    player.command(PlayCommand::reload, Spot(), 0, true);
                    break;
                case 8:
                    // The k-th host read from now fails.
                    image.host().failRead = [at = image.host().readCount + in.below(30)](uint64_t n) {
                        // Equality fails that one read only, so a retry can succeed. The rule
                        // stays installed until another such command replaces it.
                        return n == at;
                    };
                    break;
                case 9:
                    // A bank changes under its hung reader: the next read of it throws, the Player reloads.
                    if (!banks.empty()) {
                        Bank* bank = banks[in.below(uint32_t(banks.size()))];
                        // Generated spots have generation 1 or 2 and fall on the 8th, so this
                        // begin differs from any the bank could have had. Only the Bank object
                        // changes, not its stored bytes.
                        bank->begin = Spot(3, PackedTime(2012, 5, 9, 0, 0, 0), 0);
                    }
                    break;
                case 10:
                    // Ranges from -2 to 33, past both ends of the valid channels. Both values are
                    // set before pause(true), so a rollbackPoint call made during it gets the new
                    // ones.
                    listener.rollbackChannel = int(in.below(36)) - 2;
                    listener.rollbackSpot = spotFrom(in);
                    player.pause(true);
                    break;
                default:
                    // Acknowledges the end of play at an arbitrary moment, without outOfScope
                    // having asked for it.
                    player.notifyEndOfPlay();
                    break;
                }
                // Runs after each command and before the next is read, so a later command meets
                // the state this one left.
                runner.runAll(8);
            }
        }
        // Called while the runner, listener and buffer still exist, since the Player was given all
        // three.
        player.cleanup();
    }
    group.removeStorage(storage);
    return 0;
}
