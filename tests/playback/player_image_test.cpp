// The Player tests' recording fixture: what it writes is what an independent reader of the raw bytes finds
// (damage, fingerprints), and the frame tracker reports the same damage markers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "playback/FrameTracker.h"
#include "storage/records/BankType.h"
#include "storage/records/IFingerPrint.h"
#include "support/Oracle.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;

namespace {

using AcceptAll = Vorel::testkit::AcceptAllFrames;

} // namespace

TEST(PlaybackImage, DamageAndSealsAreWhatARawReaderFinds) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {key(0, at(0), 1, Shot::sealed), inter(0, at(1), 1, Shot::forged),
                   damaged(inter(0, at(2), 1), Shot::badData), key(1, at(2, 1), 7, Shot::sealed),
                   damaged(inter(1, at(3), 7), Shot::badIndex), key(0, at(4), 2), audio(0, at(4, 1), 1)});
    img.addFrames(0, BankType::PRE_EVENT + 2,
                  {key(2, at(1), 0, Shot::sealed), inter(2, at(2), 0, Shot::forged)});
    img.group();
    const uint32_t end = uint32_t(img.shots().size() * 32);
    const std::string path = img.writeImageFile("player_image_test.img");
    const std::string oracle = runOracle("frame_verdict_oracle.py",
                                         {path, std::to_string(img.sectionBase("frame.idx")),
                                          std::to_string(img.sectionBase("frame.dat")), std::to_string(end)});
    ASSERT_FALSE(oracle.empty());
    std::istringstream in(oracle);
    std::string expect, ch, type, gen, time, tick, keyId, state, verdict;
    for (const WrittenShot& w : img.shots()) {
        ASSERT_TRUE(bool(in >> ch >> type >> gen >> time >> tick >> keyId >> state >> verdict));
        const std::string want = w.shot.damage == Shot::badIndex  ? "index"
                                 : w.shot.damage == Shot::badData ? "data"
                                                                  : "ok";
        EXPECT_EQ(state, want) << keyId;
        if (state == "ok") {
            EXPECT_EQ(std::stoi(verdict), int(w.shot.seal)) << "sealed 1, forged 2";
        }
    }

    // The tracker's markers for the same frames, in merge order.
    FrameTracker t;
    t.attach(&img.group(), false);
    std::vector<uint8_t> buffer(64 * 1024);
    t.setBuffer(buffer.data(), uint32_t(buffer.size()));
    AcceptAll all(t);
    IFingerPrint fp;
    std::string got;
    for (const Frame* f = t.first(); f != nullptr; f = t.next()) {
        got += std::to_string(f->channel) +
               (f->indexBad  ? "I"
                : f->dataBad ? "D"
                             : "") +
               ":" + std::to_string(t.dataLoaded() ? int(fp.check(*f)) : -1) + " ";
    }
    // Channel 1's spoiled entry stands on the previous entry's header (channel 1's key frame), marked.
    EXPECT_EQ(got, "0:1 0:2 2:1 0D:-1 2:2 1:1 1I:-1 0:0 0:0 ");
}
