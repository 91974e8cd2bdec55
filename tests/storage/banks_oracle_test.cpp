// An image written by the bank writers, read back by an independent python3 reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "storage/records/IFingerPrint.h"
#include "testkit/MemoryImage.h"
#include "testkit/ReelcastTestImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

// Fills one image through the writers with frames, texts, events and clips, then finishes it and
// saves its bytes to a temporary file. A python script reads that file, given the executable size
// and the default fingerprint seed, and prints one line of counts. That line must match what was
// written, so writers and readers that share the same mistake cannot hide it from this test.
TEST(BanksOracle, PythonReaderAgreesWithTheWriters) {
    ReelcastTestImage img;
    int signedFrames = 0;
    for (int i = 0; i < 40; ++i) {
        // Audio is decided first: frame 5 is audio although 5 % 5 == 0 would otherwise give it
        // type 0.
        const bool audio = i % 6 == 5;
        // Indexes that are not multiples of 3 get the 0x10 bit, which makes 26 of the 40 frames
        // signed.
        const uint8_t flags = uint8_t(1 | (i % 3 ? 0x10 : 0));
        OwnedFrame f = makeFrame(audio ? 2 : (i % 5 ? 1 : 0), uint8_t(i % 4), spotAt(uint32_t(i)),
                                 uint32_t(200 + 997 * i), uint32_t(i), flags);
        ASSERT_TRUE(img.writeFrame(f.frame)) << i;
        signedFrames += (flags & 0x10) != 0;
    }
    std::string text = "TOTAL 12.50";
    for (int i = 0; i < 5; ++i) {
        TextInRecord r;
        r.clear();
        r.time = spotAt(uint32_t(i * 7));
        // The same text is cut one character shorter each time, from 11 down to 7, so the length
        // and not a terminator must end it.
        r.length = uint32_t(text.size() - size_t(i));
        r.text = reinterpret_cast<const uint8_t*>(text.data());
        ASSERT_TRUE(img.writeText(r));
    }
    for (int i = 0; i < 3; ++i) {
        EventLogRecord e;
        e.assign(1, 2, spotAt(uint32_t(i)), 3, 4, "alarm");
        ASSERT_TRUE(img.writeEvent(e));
    }
    for (uint8_t ch = 0; ch < 4; ++ch) {
        ClipRecord c;
        c.range = TimeRange(spotAt(0), spotAt(36u + ch));
        c.channel = ch;
        c.kind = BankType::TIME_LAPSE;
        // A clip names the bank that holds its frames, so the frames have to be written first.
        c.frameBankNumber = img.frames.bank()->number();
        ASSERT_TRUE(img.writeClip(c)) << int(ch);
    }
    ASSERT_TRUE(img.finish());

    testkit::TempDir dir;
    testkit::writeFile(dir.file("image.zvd"), img.bytes());
    const std::string seed = hexText(IFingerPrint::defaultSeed());
    // The short program passes on the three arguments and runs the script under the name __main__,
    // so that its main part runs as it would from the command line.
    const std::string out = testkit::runPython(
        "import runpy, sys\nsys.argv = ['banks_oracle.py'] + sys.argv[1:]\nrunpy.run_path('" REEL_SOURCE_DIR
        "/tests/storage/banks_oracle.py', run_name='__main__')\n",
        {dir.file("image.zvd").string(), std::to_string(ReelcastTestImage::executableSize), seed});
    // One clip per camera, the first of them into a fresh slot: all four are stored.
    EXPECT_EQ(out, "clips=4 events=3 frames=40 signed=" + std::to_string(signedFrames) + " texts=5\n");
}
