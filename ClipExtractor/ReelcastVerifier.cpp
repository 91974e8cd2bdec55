#include "ClipExtractor/ReelcastVerifier.h"

#include "foundation/Exception.h"
#include "foundation/InlineRunner.h"
#include "foundation/v5/DateTimeFormatter.h"
#include "playback/ClipAdmission.h"
#include "playback/ClipOpener.h"
#include "playback/ClipTracker.h"
#include "playback/DamagedGroupScreen.h"
#include "playback/FrameTracker.h"
#include "playback/Player.h"
#include "playback/TextInTracker.h"
#include "storage/reelcast/ClipImage.h"
#include "storage/reelcast/PasswordRecord.h"

#include <vector>

namespace Vorel::clipextractor {

namespace {

// The frame buffer of the Player the check starts, as the window's.
constexpr uint32_t playerBufferSize = 0x80000;

int streamOf(const Frame& f) {
    if (f.isAudio())
        return f.audioChannel < maxCameras ? int(maxCameras + f.audioChannel) : -1;
    return f.channel < maxCameras ? int(f.channel) : -1;
}

std::string timeOf(const Spot& s) {
    if (!s.isValid())
        return "-";
    return DateTimeFormatter("%Y-%m-%d %H:%M:%S").format(s.time) + " t" + std::to_string(s.tick);
}

std::string streamText(const CopyTally::Stream& s) {
    std::string text = std::to_string(s.frames);
    if (s.frames > 0)
        text += " (" + timeOf(s.first) + " ~ " + timeOf(s.last) + ")";
    return text;
}

// The frames of the file as the player plays them forwards from its first frame (the sound stored before
// the first picture too): every frame that passes the player's rules, its record read as the player reads
// it (the header, which must agree with the entry).
bool readFrames(StorageGroup& group, uint32_t cameraMask, CopyTally& read,
                const std::function<bool()>& keepGoing) {
    FrameTracker tracker;
    tracker.attach(&group, false);
    tracker.setChannels(cameraMask);
    DamagedGroupScreen screen;
    for (const Frame* f = tracker.open(true); f != nullptr; f = tracker.next()) {
        if (!keepGoing()) {
            tracker.close();
            tracker.detach();
            return false;
        }
        const bool whole = !f->indexBad && tracker.checkRecord();
        f = tracker.current();
        if (f == nullptr)
            break;
        if (screen.checkWithKey(*f, !whole) == DamagedGroupScreen::Verdict::take)
            read.addFrame(*f);
    }
    tracker.close();
    tracker.detach();
    return true;
}

} // namespace

void CopyTally::addFrame(const Frame& frame) {
    const int n = streamOf(frame);
    if (n < 0)
        return;
    Stream& s = streams[std::size_t(n)];
    ++s.frames;
    if (!s.first.isValid() || frame.time < s.first)
        s.first = frame.time;
    if (!s.last.isValid() || s.last < frame.time)
        s.last = frame.time;
}

uint64_t CopyTally::frames() const {
    uint64_t n = 0;
    for (const Stream& s : streams)
        n += s.frames;
    return n;
}

std::string tallyDifference(const CopyTally& copied, const CopyTally& read) {
    // The first difference in words, the others counted: a message of one line however many streams
    // differ.
    std::string text;
    uint32_t others = 0;
    auto add = [&](const std::string& what, const std::string& a, const std::string& b) {
        if (text.empty())
            text = what + ": " + a + " copied, " + b + " read back";
        else
            ++others;
    };
    for (uint32_t n = 0; n < copied.streams.size(); ++n) {
        if (copied.streams[n] == read.streams[n])
            continue;
        const std::string what = n < maxCameras ? "camera " + std::to_string(n + 1) + " pictures"
                                                : "camera " + std::to_string(n - maxCameras + 1) + " sound";
        add(what, streamText(copied.streams[n]), streamText(read.streams[n]));
    }
    if (copied.textIns != read.textIns)
        add("text-in records", std::to_string(copied.textIns), std::to_string(read.textIns));
    if (copied.clips != read.clips)
        add("clip records", std::to_string(copied.clips), std::to_string(read.clips));
    if (others > 0)
        text +=
            "; " + std::to_string(others) + (others == 1 ? " other stream differs" : " other streams differ");
    return text;
}

std::string verifyCopy(const std::string& path, const PasswordRecord& password, const CopyTally& copied,
                       const std::function<bool()>& keepGoing) {
    // Opened as the window opens a clip: the password answered with the one given, the cameras those the
    // clip records name, refused where it gives no frame to play. Mapped: the walk reads a record header
    // every few KiB, which through sectors would read the whole file.
    ClipOpener opener(ClipImage::Reads::mapped);
    // The window's prompt, answered with the given password: its digest must be the stored one.
    struct GivenPassword : PasswordPrompt {
        const PasswordRecord& given;
        explicit GivenPassword(const PasswordRecord& g) : given(g) {}
        bool checkPassword(const PasswordRecord& stored) override {
            return given.isProtected() && stored.digest == given.digest;
        }
    } prompt(password);
    if (const int refused = opener.open(path, &prompt); refused != 0) {
        if (refused == ClipOpener::msgWrongPassword)
            return "its password is not the one given";
        std::string why = ClipImage::message(ClipOpenResult(refused));
        if (!opener.reason().empty())
            why += " " + opener.reason();
        return "it does not open (" + why + ")";
    }
    if (opener.image().storage().passwordRecord().isProtected() != password.isProtected())
        return "its password is not the one given";
    StorageGroup& group = opener.group();
    // Then what the window asks of the opened clip before it plays it (playback/ClipAdmission.h): the
    // Player starts on it, a frame reads whole, its clip records name a camera; their cameras are listed.
    uint32_t cameras = 0;
    {
        InlineRunner runner(&group);
        std::vector<uint8_t> buffer(playerBufferSize);
        Player player;
        const ClipAdmission admitted = admitClip(opener, player, &runner, buffer.data(), playerBufferSize);
        if (admitted.refusal != 0) {
            std::string why = ClipImage::message(ClipOpenResult(admitted.refusal));
            if (!admitted.reason.empty())
                why += " " + admitted.reason;
            return "it does not open (" + why + ")";
        }
        player.cleanup();
        cameras = admitted.cameraMask;
    }
    CopyTally read;
    try {
        if (!readFrames(group, cameras, read, keepGoing))
            return {};
        TextInTracker texts;
        texts.attach(&group, false);
        for (const TextInRecord* t = texts.open(true); t != nullptr; t = texts.next())
            read.textIns += t->badEntry ? 0 : 1;
        texts.detach();
        ClipTracker clips;
        clips.attach(&group, false);
        for (const ClipRecord* c = clips.open(true); c != nullptr; c = clips.next())
            ++read.clips;
        clips.detach();
    } catch (const Exception& e) {
        return std::string("reading it failed (") + e.name() + ")";
    }
    if (read.frames() == 0 && copied.frames() > 0)
        return "it holds no frame the player plays";
    return tallyDifference(copied, read);
}

} // namespace Vorel::clipextractor
