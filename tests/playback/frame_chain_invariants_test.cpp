// The frame chain set's invariant check: silent over walks in both directions, seeks and a restored
// mark, and fatal once the busy mask leaves out a chain that still has banks.
#include <gtest/gtest.h>

#include "foundation/Invariant.h"
#include "playback/FrameChainSet.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

namespace Vorel::playtest {

using namespace testkit;

namespace {

class FrameChainInvariants : public ::testing::Test {
protected:
    FrameChainInvariants() {
        img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1), inter(0, at(2), 1), key(0, at(4), 2)});
        img.addFrames(0, BankType::PRE_EVENT + 3, {key(3, at(1), 7), inter(3, at(3), 7)});
        partition = img.group().firstPartition();
        set.reset(false);
    }
    PlaybackImage img;
    Partition* partition = nullptr;
    FrameChainSet set;
};
using FrameChainInvariantsDeathTest = FrameChainInvariants;

TEST_F(FrameChainInvariants, WalksSeeksAndMarksPass) {
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(set.hangOn(partition, true), nullptr);
    int forward = 1;
    while (set.next() != nullptr)
        ++forward;
    EXPECT_EQ(forward, 5);
    ASSERT_NE(set.previous(), nullptr);
    set.mark();
    ASSERT_NE(set.moveTo(at(2), false), nullptr);
    ASSERT_NE(set.restore(), nullptr);
    set.setChannels(1u << 3);
    ASSERT_NE(set.last(), nullptr);
    set.checkState();
    set.unhang();
    set.checkState();
}

TEST_F(FrameChainInvariantsDeathTest, AStepWithAStaleBusyMaskAborts) {
    if (!kInvariantChecks)
        GTEST_SKIP() << "built without invariant checks";
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(set.hangOn(partition, true), nullptr);
    set.forgetBusyChainsForTest();
    // The next step checks the set and finds chains with banks left out of the busy mask.
    EXPECT_DEATH(set.next(), "FrameChainSet: a chain outside the busy mask is idle");
}

} // namespace
} // namespace Vorel::playtest
