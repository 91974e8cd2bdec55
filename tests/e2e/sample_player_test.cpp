// make-sample --list: any image's frames as the Player delivers them in forward play over all cameras with
// every audio frame. For every kind of sample the list equals the manifest written beside the image; on
// damaged copies the Player passes the broken entry and the rest of its group over, and reports the flipped
// frame with verdict 2.

#include "support/SampleClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/fixtures/CodedStreams.h"

using namespace reeltest;

namespace {

// The list of the image, through a file so that manifestLines reads it as it reads a manifest.
std::vector<std::string> listed(const TempDir& dir, const std::string& image, std::string* output = nullptr) {
    const std::string out = dir.file("list.json");
    const std::string said = runCommand("(" + std::string(REEL_BINARY_DIR) + "/make-sample --list '" + image +
                                        "' > '" + out + "')");
    if (output)
        *output = said;
    return said.empty() ? manifestLines(out) : std::vector<std::string>{};
}

} // namespace

// Every codec, every sound coding, text-in, two generations, a pause, and the image behind a player part.
TEST(SamplePlayer, ForwardPlayListEqualsTheManifest) {
    TempDir dir;
    writeBytes(dir.file("player"), Bytes(300000, 0x7F));
    const std::string common = " --seconds 2 --fps 5 --size 176x144 --key-interval 4";
    const std::string cases[] = {
        "--cameras 4 --codec mpeg4,h264,jpeg,mljpeg --audio ulaw --textin --second-generation",
        "--cameras 2 --codec mljpeg,h264 --audio alaw",
        "--cameras 2 --codec mpeg4,jpeg --audio ulaw --gap 1,2 --second-generation",
        "--cameras 3 --codec jpeg,mpeg4 --audio g726 --no-events",
        "--cameras 2 --codec h264 --audio none --exe '" + dir.file("player") + "'",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const std::string image = dir.file("s.zvd");
        ASSERT_EQ(makeSample(image, args + common), "");
        const std::vector<std::string> manifest = manifestLines(image + ".frames.json");
        ASSERT_FALSE(manifest.empty());
        EXPECT_EQ(listed(dir, image), manifest);
    }
}

// Damage: the Player reports the flipped frame with verdict 2 and delivers it; it never delivers a broken
// entry, the inter frames of a group whose key frame is broken, nor, when the entry before the broken one
// is a camera's picture, that camera's inter frames up to its next key frame.
TEST(SamplePlayer, DamagedCopiesAsThePlayerDeliversThem) {
    TempDir dir;
    const std::string args =
        "--cameras 2 --codec mpeg4,h264 --seconds 2 --fps 5 --size 176x144 --key-interval 4 "
        "--audio ulaw";
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(makeSample(whole, args), "");
    const std::vector<std::string> all = manifestLines(whole + ".frames.json");
    ASSERT_EQ(all.size(), 40u);
    ASSERT_EQ(listed(dir, whole), all);

    const std::string image = dir.file("d.zvd");
    ASSERT_EQ(makeSample(image, args + " --flip-frame 9"), "");
    const std::vector<std::string> flipped = listed(dir, image);
    EXPECT_EQ(flipped, manifestLines(image + ".frames.json"));
    ASSERT_EQ(flipped.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(flipped[i].back(), i == 9 ? '2' : '1') << i;

    // Merge order per spot n (frame 4n on): camera 0's picture, its sound, camera 1's picture, its sound;
    // key frames at n = 0, 4 and 8.
    struct Case {
        int broken;
        size_t delivered; // of the 40 frames
    } cases[] = {
        {0, 35},  // camera 0's first key frame: its sound before the first shown key and its 3 inter frames
        {2, 36},  // camera 1's first key frame: its 3 inter frames; the carrier is camera 0's sound
        {5, 37},  // camera 0's sound, carrying camera 0's inter picture: the 2 inter frames after it
        {6, 39},  // camera 1's inter frame, carrying camera 0's sound: nothing else
        {39, 39}, // the last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("break " + std::to_string(c.broken));
        ASSERT_EQ(makeSample(image, args + " --break-index " + std::to_string(c.broken)), "");
        const std::vector<std::string> list = listed(dir, image);
        EXPECT_EQ(list, manifestLines(image + ".frames.json"));
        EXPECT_EQ(list.size(), c.delivered);
        // What is delivered is the undamaged copy's frames in its order, less the refused ones.
        size_t at = 0;
        for (const std::string& line : list) {
            while (at < all.size() && all[at] != line)
                ++at;
            EXPECT_LT(at, all.size()) << line;
            EXPECT_NE(at, size_t(c.broken)) << line;
        }
    }
}

// Images that do not open get the player's message and exit status 1; no list is printed. A copy one byte
// short still lists.
TEST(SamplePlayer, ListRefusesWhatDoesNotOpen) {
    TempDir dir;
    const std::string image = dir.file("s.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144"), "");
    const uint64_t size = std::filesystem::file_size(image);
    std::filesystem::copy_file(image, dir.file("cut.zvd"));
    std::filesystem::resize_file(dir.file("cut.zvd"), size - 1);
    EXPECT_EQ(listed(dir, dir.file("cut.zvd")), manifestLines(image + ".frames.json"));
    writeBytes(dir.file("text.zvd"), Bytes(5000, 'x'));
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {{dir.file("missing.zvd"), "Failed to open data file."},
                 {dir.file("text.zvd"), "Invalid clip file."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string said;
        EXPECT_TRUE(listed(dir, c.path, &said).empty());
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_NE(said.find("[exit 1]"), std::string::npos) << said;
    }
    std::string said;
    EXPECT_TRUE(listed(dir, image + "' '" + image, &said).empty());
    EXPECT_NE(said.find("[exit 2]"), std::string::npos) << said;
}

namespace {

struct Line {
    std::string text;
    int camera;
    std::string type;
    uint32_t tick;
};

std::vector<Line> parse(const std::vector<std::string>& lines) {
    std::vector<Line> out;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        Line x{l, 0, "", 0};
        std::string gen, date, clock;
        in >> x.camera >> x.type >> gen >> date >> clock >> x.tick;
        out.push_back(x);
    }
    return out;
}

bool isVideo(const Line& l) {
    return l.type == "key" || l.type == "inter";
}

// Key-frame play with interval 0 takes a camera's key frame when its tick differs from the tick of the
// camera's last key frame taken in this play (0 at its start).
std::vector<std::string> keyFramesTaken(const std::vector<Line>& frames) {
    std::vector<std::string> out;
    std::map<int, uint32_t> lastTick;
    for (const Line& l : frames)
        if (l.type == "key" && l.tick != lastTick[l.camera]) {
            lastTick[l.camera] = l.tick;
            out.push_back(l.text);
        }
    return out;
}

} // namespace

// Backward and key-frame play over a sample, as the engine's rules give them from the manifest's merge
// order: last shows the last picture, backward play every picture before it in reverse, no sound; key-frame
// play (interval 0) shows the key frames whose tick differs from the camera's last one taken, then the far
// end of the data.
TEST(SamplePlayer, BackwardAndKeyFramePlayLists) {
    TempDir dir;
    const std::string image = dir.file("s.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 3 --codec mpeg4,h264,mljpeg --seconds 2 --fps 5 --size 176x144 "
                                "--key-interval 4 --audio ulaw"),
              "");
    const std::vector<Line> frames = parse(manifestLines(image + ".frames.json"));
    ASSERT_EQ(frames.size(), 60u);
    std::vector<Line> video;
    for (const Line& l : frames)
        if (isVideo(l))
            video.push_back(l);
    const std::string firstKey = frames.front().text, lastPicture = video.back().text;
    ASSERT_EQ(frames.front().type, "key");

    SampleClip clip;
    ASSERT_EQ(clip.open(image), ClipOpened);

    std::vector<std::string> backward;
    for (auto it = video.rbegin(); it != video.rend(); ++it)
        backward.push_back(it->text);
    EXPECT_EQ(playerTargets(clip.group(), {1000002, -1}), backward);

    std::vector<std::string> keyForward{firstKey};
    for (const std::string& k : keyFramesTaken(std::vector<Line>(frames.begin() + 1, frames.end())))
        keyForward.push_back(k);
    keyForward.push_back(lastPicture);
    ASSERT_EQ(keyForward.size(), 8u); // camera 0's first key, the next two key frames of all three
    EXPECT_EQ(playerTargets(clip.group(), {1000001, 3}), keyForward);

    std::vector<std::string> keyBackward{lastPicture};
    std::vector<Line> before(frames.rbegin(), frames.rend());
    before.erase(
        std::remove_if(before.begin(), before.end(), [&](const Line& l) { return l.text == lastPicture; }),
        before.end());
    for (const std::string& k : keyFramesTaken(before))
        keyBackward.push_back(k);
    keyBackward.push_back(firstKey);
    ASSERT_EQ(keyBackward.size(), 11u); // backwards every key differs from the last one taken
    EXPECT_EQ(playerTargets(clip.group(), {1000002, -3}), keyBackward);

    // Forward play with every sound frame, in process, is the manifest itself.
    std::vector<std::string> all;
    for (const Line& l : frames)
        all.push_back(l.text);
    EXPECT_EQ(playerTargets(clip.group(), {1000001, 2}, 1), all);
}
