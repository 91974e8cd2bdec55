// Spoiled index entries at the start of a bank: the frame walk passes each once and goes on, and the
// Player's "first" ends on a recording whose only entry is spoiled.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/Search.h"
#include "playback/FrameTracker.h"
#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;
using namespace std::chrono_literals;

// The walks are judged by count alone, and a spoiled entry counts as a step of its own: the second
// case has two shots, so both directions must hand out two frames.
TEST(SpoiledEntries, AWalkFromFirstPassesASpoiledFirstEntryOnce) {
    struct Case {
        uint8_t type;
        std::vector<Shot> shots;
    };
    const std::vector<Case> cases = {
        {BankType::TIME_LAPSE, {damaged(key(0, at(0), 1), Shot::badIndex)}},
        {BankType::TIME_LAPSE, {damaged(key(0, at(0), 1), Shot::badIndex), key(0, at(1), 2)}},
        {BankType::PRE_EVENT + 2, {damaged(key(2, at(0), 1), Shot::badIndex), key(2, at(1), 2)}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        PlaybackImage img;
        img.addFrames(0, cases[i].type, cases[i].shots);
        FrameTracker t;
        t.attach(&img.group(), false);
        // The cap of 100 turns a walk that never leaves the spoiled entry into a wrong count
        // instead of a hung test.
        size_t forward = 0, backward = 0;
        for (const Frame* f = t.first(); f != nullptr && forward < 100; f = t.next())
            ++forward;
        for (const Frame* f = t.last(); f != nullptr && backward < 100; f = t.previous())
            ++backward;
        EXPECT_EQ(forward, cases[i].shots.size()) << "case " << i;
        EXPECT_EQ(backward, cases[i].shots.size()) << "case " << i;
    }
}

TEST(SpoiledEntries, FirstEndsOnARecordingWhoseOnlyEntryIsSpoiled) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {damaged(key(0, at(0), 1), Shot::badIndex)});
    Search search;
    ASSERT_TRUE(search.startOn(&img.group()));
    RecordingListener listener;
    std::vector<uint8_t> buffer(1 << 20);
    Player player;
    player.setListener(&listener);
    player.init(&search, buffer.data(), uint32_t(buffer.size()), false);
    player.refresh();
    // The refresh has to end before the listener is cleared, or its calls could mix with those of
    // goFirst.
    ASSERT_TRUE(listener.waitForCall(PlayerCall::End, Player::cmdRefresh, 2000ms));
    listener.clear();
    player.goFirst();
    const bool ended = listener.waitForCall(PlayerCall::End, Player::cmdFirst, 1000ms);
    // After a second without an end the player is paused, so that the test can go on to report the
    // failure and the trace.
    if (!ended)
        player.pause(false);
    EXPECT_TRUE(ended) << "first walks the spoiled entry without end: " << listener.trace();
    EXPECT_TRUE(listener.waitForCall(PlayerCall::End, Player::cmdFirst, 2000ms));
    EXPECT_EQ(listener.trace("FO"), "O0");
    // The player was given a pointer to the search, so it is cleaned up before the search shuts
    // down.
    player.cleanup();
    EXPECT_TRUE(search.shutdown(5000));
}
