// make-sample --list over damaged copies of a sample, as a user meets them: a copy cut short lists the
// frames that lie wholly inside it (an independent python reader says which); every other kind of damage
// gives either a listing or exactly one of the player's messages with the reason on a second line; so do
// files that are no image at all, and a listing that cannot be written.

#include "support/SampleClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/fixtures/CodedStreams.h"

using namespace reeltest;

namespace {

const char* const kMessages[] = {"Failed to open data file.", "Invalid clip file.", "Failed to open storage.",
                                 "No recorded data."};

struct Listing {
    std::string said;                // standard error, with " [exit N]" when it failed
    std::vector<std::string> frames; // the listed frames in manifest-line form
    bool ok() const { return said.empty(); }
    // The message line and the reason line of a refusal.
    std::string message() const { return line(0); }
    std::string reason() const { return line(1); }
    std::string line(int n) const {
        std::istringstream in(said);
        std::string l;
        for (int i = 0; i <= n && std::getline(in, l); ++i)
            if (i == n)
                return l;
        return "";
    }
};

Listing listImage(const TempDir& dir, const std::string& image, const std::string& to = "") {
    const std::string out = to.empty() ? dir.file("list.json") : to;
    Listing l;
    l.said = runCommand("(" + std::string(REEL_BINARY_DIR) + "/make-sample --list '" + image + "' > '" + out +
                        "')");
    if (l.ok())
        l.frames = manifestLines(out);
    return l;
}

// A refusal names the file and exactly one of the messages, then gives a reason; the status is 1, never a
// crash.
void expectRefusal(const Listing& l, const std::string& image, const char* message, const char* reasonPart) {
    EXPECT_FALSE(l.ok());
    EXPECT_NE(l.said.find("[exit 1]"), std::string::npos) << l.said;
    EXPECT_EQ(l.message(), "make-sample: " + image + ": " + message) << l.said;
    int named = 0;
    for (const char* m : kMessages)
        named += l.said.find(m) != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 1) << l.said;
    EXPECT_GT(l.reason().size(), 2u) << l.said;
    if (reasonPart) {
        EXPECT_NE(l.reason().find(reasonPart), std::string::npos) << l.said;
    }
}

uint32_t u32At(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void putU32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

constexpr size_t kMiB = 1u << 20;
const char kArgs[] = "--cameras 2 --codec mpeg4,jpeg --seconds 1 --fps 5 --size 176x144 --key-interval 3 "
                     "--audio ulaw --textin";

// Where the sections of a data-file sample lie: the image at offset 0, "bankInfo.info" 1 MiB long, so the
// layout record at 1 MiB + 64.
struct Sections {
    uint64_t offset[10] = {};
    explicit Sections(const Bytes& image) {
        uint64_t at = 0;
        for (int i = 0; i < 10; ++i) {
            offset[i] = at;
            at += i == 0 ? 0 : u32At(image, kMiB + 64 + 4 * i);
        }
    }
};
enum { BankInfo = 1, StorageInfo = 2, FrameIndex = 5, FrameData = 6 };

} // namespace

// Cut at every section boundary and at random places inside the frame data: the list holds exactly the
// manifest's frames that lie wholly inside the copy; a copy that holds none is refused with a message.
TEST(SampleDamage, TruncatedCopiesListWhatTheyHold) {
    TempDir dir;
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(makeSample(whole, kArgs), "");
    const std::string expected = runCommand("python3 " REEL_SOURCE_DIR "/tests/e2e/truncation_oracle.py '" +
                                            whole + "' '" + whole + ".frames.json' 0 8 13");
    ASSERT_EQ(expected.find("FAIL"), std::string::npos) << expected;
    std::istringstream in(expected);
    const Bytes all = readBytes(whole);
    size_t cuts = 0, partial = 0;
    for (std::string head; std::getline(in, head);) {
        uint64_t bytes = 0;
        size_t count = 0;
        ASSERT_EQ(std::sscanf(head.c_str(), "cut %lu %zu", &bytes, &count), 2) << head;
        std::vector<std::string> held(count);
        for (std::string& l : held)
            ASSERT_TRUE(std::getline(in, l));
        SCOPED_TRACE("cut at " + std::to_string(bytes) + " of " + std::to_string(all.size()));
        const std::string cut = dir.file("cut.zvd");
        writeBytes(cut, Bytes(all.begin(), all.begin() + long(std::min<uint64_t>(bytes, all.size()))));
        const Listing l = listImage(dir, cut);
        ++cuts;
        if (count == 0) {
            EXPECT_FALSE(l.ok());
            EXPECT_NE(l.said.find("[exit 1]"), std::string::npos) << l.said;
            EXPECT_GT(l.reason().size(), 2u) << l.said;
        } else {
            EXPECT_EQ(l.said, "");
            EXPECT_EQ(l.frames, held);
            partial += count < manifestLines(whole + ".frames.json").size() ? 1 : 0;
        }
    }
    EXPECT_GE(cuts, 12u);
    EXPECT_GE(partial, 4u); // the random cuts inside the frame data keep some frames, not all
}

// An image whose frame bank holds one readable frame lists that frame once (play finds nothing after it and
// leaves it on screen): a one-frame sample, and a two-frame sample cut inside its second frame (which cuts
// hold just the first frame, the independent reader says).
TEST(SampleDamage, AnImageWithOneReadableFrameListsItOnce) {
    TempDir dir;
    const std::string one = dir.file("one.zvd");
    ASSERT_EQ(makeSample(one, "--cameras 1 --codec h264 --seconds 1 --fps 1 --size 176x144 --audio none"),
              "");
    const Listing single = listImage(dir, one);
    EXPECT_EQ(single.said, "");
    EXPECT_EQ(single.frames.size(), 1u);
    EXPECT_EQ(single.frames, manifestLines(one + ".frames.json"));

    const std::string two = dir.file("two.zvd");
    ASSERT_EQ(makeSample(two, "--cameras 1 --codec h264 --seconds 2 --fps 1 --size 176x144 --audio none"),
              "");
    const std::string expected = runCommand("python3 " REEL_SOURCE_DIR "/tests/e2e/truncation_oracle.py '" +
                                            two + "' '" + two + ".frames.json' 0 24 5");
    ASSERT_EQ(expected.find("FAIL"), std::string::npos) << expected;
    const Bytes all = readBytes(two);
    std::istringstream in(expected);
    size_t oneHeld = 0;
    for (std::string head; std::getline(in, head);) {
        uint64_t bytes = 0;
        size_t count = 0;
        ASSERT_EQ(std::sscanf(head.c_str(), "cut %lu %zu", &bytes, &count), 2) << head;
        std::vector<std::string> held(count);
        for (std::string& l : held)
            ASSERT_TRUE(std::getline(in, l));
        if (count != 1)
            continue;
        SCOPED_TRACE("cut at " + std::to_string(bytes) + " of " + std::to_string(all.size()));
        const std::string cut = dir.file("cut.zvd");
        writeBytes(cut, Bytes(all.begin(), all.begin() + long(std::min<uint64_t>(bytes, all.size()))));
        const Listing l = listImage(dir, cut);
        EXPECT_EQ(l.said, "");
        EXPECT_EQ(l.frames, held);
        ++oneHeld;
    }
    EXPECT_GE(oneHeld, 2u); // cuts inside the second frame's record
}

// One sample, many kinds of damage: each gives a listing or exactly one message with its reason.
TEST(SampleDamage, CampaignListsOrRefusesWithAReason) {
    TempDir dir;
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(makeSample(whole, kArgs), "");
    const Bytes original = readBytes(whole);
    const std::vector<std::string> manifest = manifestLines(whole + ".frames.json");
    ASSERT_FALSE(manifest.empty());
    const Sections at(original);
    const size_t info = 0, storage = size_t(at.offset[StorageInfo]);
    const size_t layout = storage + 64, banks = storage + 104;
    // The frame bank: the first bank record of type 5.
    size_t frameBank = 0;
    for (size_t b = banks; b < banks + 5 * 64; b += 64)
        if (original[b] == 5 && frameBank == 0)
            frameBank = b;
    ASSERT_NE(frameBank, 0u);

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message; // nullptr: a listing
        const char* reason;  // part of the reason line, or nullptr
    };
    const Case cases[] = {
        {"cut inside the storage information", [&](Bytes& b) { b.resize(storage + 100); },
         "Failed to open storage.", "the file ends at"},
        {"cut inside the disk header's section", [&](Bytes& b) { b.resize(info + 100); },
         "Invalid clip file.", nullptr},
        {"zeroed frame index size", [&](Bytes& b) { putU32(b, layout + 4 * FrameIndex, 0); },
         "No recorded data.", nullptr},
        {"zeroed frame data size", [&](Bytes& b) { putU32(b, layout + 4 * FrameData, 0); },
         "No recorded data.", "damaged"},
        {"zeroed storage information size", [&](Bytes& b) { putU32(b, layout + 4 * StorageInfo, 0); },
         "Failed to open storage.", "storage information section"},
        {"huge frame index size", [&](Bytes& b) { putU32(b, layout + 4 * FrameIndex, 0xFFFFC000u); },
         "No recorded data.", nullptr},
        {"damaged signature", [&](Bytes& b) { b[info + 64 + 5] ^= 0x40; }, nullptr, nullptr},
        {"damaged signature behind a player part",
         [&](Bytes& b) {
             b[info + 64 + 5] ^= 0x40;
             b.insert(b.begin(), kMiB, 0x7F);
         },
         "Failed to open storage.", "no image found"},
        {"disk header state word set", [&](Bytes& b) { b[info + 33] = 1; }, "Failed to open storage.",
         "state word"},
        {"storage header magic", [&](Bytes& b) { b[storage + 3] ^= 0x20; }, "Failed to open storage.",
         "storage header"},
        {"huge bank count", [&](Bytes& b) { b[storage + 33] = b[storage + 34] = 0xFF; },
         "Failed to open storage.", "bank count 65535"},
        // The records after the fifth bank are the password and clip information, read as banks; the
        // password record is then read where zeros lie, which says no password without the empty one's
        // digest: damage, not a clip without a password.
        {"more bank records than written",
         [&](Bytes& b) {
             b[storage + 33] = 41;
             b[storage + 34] = 0;
         },
         "Failed to open storage.", "the password record is damaged"},
        {"info bank retyped", [&](Bytes& b) { b[banks] = 5; }, "Failed to open storage.", "bank record 0"},
        {"frame bank end past its index", [&](Bytes& b) { putU32(b, frameBank + 26, 0x7FFFFFE0u); },
         "No recorded data.", "every frame bank is damaged"},
        {"flipped index entries",
         [&](Bytes& b) {
             for (int e : {3, 17, 30})
                 b[at.offset[FrameIndex] + 32 * e] = 0xF7;
         },
         nullptr, nullptr},
        {"flipped data", [&](Bytes& b) { b[at.offset[FrameData] + 4000] ^= 0xFF; }, nullptr, nullptr},
        {"blank image", [&](Bytes& b) { std::fill(b.begin(), b.end(), 0); }, "Failed to open storage.",
         "no image found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = original;
        c.damage(damaged);
        const std::string image = dir.file("damaged.zvd");
        writeBytes(image, damaged);
        const Listing l = listImage(dir, image);
        if (c.message == nullptr) {
            EXPECT_EQ(l.said, "");
            EXPECT_FALSE(l.frames.empty());
            EXPECT_LE(l.frames.size(), manifest.size());
        } else {
            expectRefusal(l, image, c.message, c.reason);
        }
    }
}

// A frame bank's record copied over another bank's record, so two records name the same index entries (or
// the copy a run inside the first's): every frame is listed once, as in the undamaged sample (the time never
// runs back), and the listing names the bank passed over. Before, every frame came twice.
TEST(SampleDamage, TwoBankRecordsNamingTheSameFramesListEachFrameOnce) {
    TempDir dir;
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(makeSample(whole, kArgs), "");
    const Bytes original = readBytes(whole);
    const Listing undamaged = listImage(dir, whole);
    ASSERT_TRUE(undamaged.ok()) << undamaged.said;
    ASSERT_FALSE(undamaged.frames.empty());
    const Sections at(original);
    const size_t banks = size_t(at.offset[StorageInfo]) + 104;
    // Record numbers: the frame bank, and the last record of another kind but the clip bank's (type 3),
    // whose clip records name the cameras the window plays.
    size_t frameBank = 0, other = 0;
    for (size_t n = 1; n < 5; ++n) {
        if (original[banks + 64 * n] == 5 && frameBank == 0)
            frameBank = n;
        else if (original[banks + 64 * n] != 3)
            other = n;
    }
    ASSERT_NE(frameBank, 0u);
    ASSERT_NE(other, 0u);
    // The record's first and last index offsets.
    const uint32_t first = u32At(original, banks + 64 * frameBank + 50);
    const uint32_t last = u32At(original, banks + 64 * frameBank + 26);
    ASSERT_GT(last, first + 64) << "the frame bank holds too few entries";
    struct Case {
        const char* name;
        uint32_t first, last; // the copy's run of entries
    } cases[] = {{"the same entries", first, last}, {"a run inside the first's", first + 32, last - 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = original;
        std::copy_n(original.begin() + long(banks + 64 * frameBank), 64,
                    damaged.begin() + long(banks + 64 * other));
        putU32(damaged, banks + 64 * other + 50, c.first);
        putU32(damaged, banks + 64 * other + 26, c.last);
        const std::string image = dir.file("twice.zvd");
        writeBytes(image, damaged);
        const Listing l = listImage(dir, image);
        EXPECT_EQ(l.said, "make-sample: " + image + ": damaged: bank record " + std::to_string(other) +
                              " names frame index entries that bank record " + std::to_string(frameBank) +
                              " already holds: passed over\n");
        EXPECT_EQ(manifestLines(dir.file("list.json")), undamaged.frames);
    }
}

// Files that are no image, and a listing that has nowhere to go.
TEST(SampleDamage, RefusalsOfFilesAndOutput) {
    TempDir dir;
    const std::string image = dir.file("s.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144"), "");
    std::filesystem::create_directory(dir.file("folder.zvd"));
    writeBytes(dir.file("text.zvd"), Bytes(5000, 'x'));
    writeBytes(dir.file("program.exe"), Bytes(3 * kMiB + 5, 0x7F));
    struct Case {
        std::string path;
        const char* message;
        const char* reason;
    } cases[] = {{dir.file("missing.zvd"), "Failed to open data file.", "No such file or directory"},
                 {dir.file("folder.zvd"), "Failed to open data file.", "Is a directory"},
                 {dir.file("text.zvd"), "Invalid clip file.", "no image found in this file"},
                 {dir.file("program.exe"), "Failed to open storage.", "no image found in this file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expectRefusal(listImage(dir, c.path), c.path, c.message, c.reason);
    }

    const Listing full = listImage(dir, image, "/dev/full");
    EXPECT_NE(full.said.find("[exit 1]"), std::string::npos) << full.said;
    EXPECT_NE(full.said.find("could not be written: No space left on device"), std::string::npos)
        << full.said;
}
