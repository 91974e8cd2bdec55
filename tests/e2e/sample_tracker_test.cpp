// Sample images opened as the player opens a clip and walked by the frame tracker: the walk equals the
// manifest (ties included), damaged copies are reported and passed over, the password gates, and the
// sound decodes through the frames' descriptors to the samples of an independent decoder (sox's reference
// G.726, ffmpeg's G.711).

#include "media/audio/SoundManager.h"
#include "storage/model/Bank.h"
#include "storage/records/BankType.h"
#include "storage/records/IFingerPrint.h"
#include "support/SampleClip.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "tests/fixtures/CodedStreams.h"

using namespace reeltest;

namespace {

std::vector<std::string> linesOf(const std::vector<WalkedFrame>& frames) {
    std::vector<std::string> out;
    for (const WalkedFrame& f : frames)
        out.push_back(f.manifestLine());
    return out;
}

std::vector<int16_t> samples(const Bytes& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

const Vorel::Bank* frameBank(Vorel::ReelcastStorage& storage) {
    for (uint32_t i = 0; i < storage.bankCount(); ++i)
        if (storage.bank(i) && storage.bank(i)->type == Vorel::BankType::TIME_LAPSE)
            return storage.bank(i);
    return nullptr;
}

} // namespace

// Every frame the tracker walks forward is the manifest's, in its order: equal spots of several cameras
// with sound, two generations, the bare image and the one behind a player part.
TEST(SampleTracker, ForwardWalkEqualsTheManifest) {
    TempDir dir;
    writeBytes(dir.file("player"), Bytes(300000, 0x7F));
    struct Case {
        const char* name;
        std::string args;
        uint64_t imageOffset;
        int framesPerSpot;
    } cases[] = {
        {"mixed.zvd",
         "--cameras 3 --codec jpeg,mpeg4,h264 --seconds 2 --fps 5 --size 176x144 --audio alaw --textin "
         "--second-generation",
         0, 6},
        {"cast",
         "--cameras 2 --codec mljpeg --seconds 1 --fps 4 --size 176x144 --audio ulaw --exe '" +
             dir.file("player") + "'",
         1u << 20, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.file(c.name);
        ASSERT_EQ(makeSample(image, c.args), "");
        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened);
        EXPECT_EQ(clip.imageOffset(), c.imageOffset);
        const std::vector<WalkedFrame> walked = walkForward(clip.group());
        const std::vector<std::string> manifest = manifestLines(image + ".frames.json");
        ASSERT_FALSE(manifest.empty());
        EXPECT_EQ(linesOf(walked), manifest);
        // The sample does exercise the tie rule: many frames share a spot.
        std::map<std::tuple<uint32_t, std::string, uint32_t>, int> perSpot;
        for (const WalkedFrame& f : walked) {
            EXPECT_EQ(f.verdict, Vorel::IFingerPrint::GOOD);
            ++perSpot[{f.generation, f.time, f.tick}];
        }
        for (const auto& [spot, n] : perSpot)
            EXPECT_EQ(n, c.framesPerSpot) << std::get<1>(spot);
    }
}

// Damaged copies: a flipped byte fails the fingerprint of that frame only; a broken index entry is
// walked as a marked frame at its place, every other frame as before, with the bank marked; a truncated
// file is refused with the player's message, never opened short.
TEST(SampleTracker, DamagedCopies) {
    TempDir dir;
    const std::string args = "--cameras 2 --codec mpeg4,jpeg --seconds 1 --fps 5 --size 176x144 --audio ulaw";
    const size_t frames = 2 * 2 * 5;

    for (int flip : {0, 7, int(frames) - 1}) {
        SCOPED_TRACE("flip " + std::to_string(flip));
        const std::string image = dir.file("flip.zvd");
        ASSERT_EQ(makeSample(image, args + " --flip-frame " + std::to_string(flip)), "");
        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened);
        const std::vector<WalkedFrame> walked = walkForward(clip.group());
        EXPECT_EQ(linesOf(walked), manifestLines(image + ".frames.json"));
        ASSERT_EQ(walked.size(), frames);
        for (size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(walked[i].verdict,
                      int(i) == flip ? Vorel::IFingerPrint::FAILED : Vorel::IFingerPrint::GOOD)
                << i;
    }

    // The undamaged copy's manifest lists every frame (the samples are made the same way each time).
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(makeSample(whole, args), "");
    const std::vector<std::string> all = manifestLines(whole + ".frames.json");
    ASSERT_EQ(all.size(), frames);
    for (int broken : {0, 6, int(frames) - 1}) {
        SCOPED_TRACE("break " + std::to_string(broken));
        const std::string image = dir.file("break.zvd");
        ASSERT_EQ(makeSample(image, args + " --break-index " + std::to_string(broken)), "");
        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened);
        const std::vector<WalkedFrame> walked = walkForward(clip.group());
        ASSERT_EQ(walked.size(), frames);
        EXPECT_TRUE(walked[size_t(broken)].indexBad);
        std::vector<WalkedFrame> sound;
        for (const WalkedFrame& f : walked)
            if (!f.indexBad)
                sound.push_back(f);
        std::vector<std::string> expect = all;
        expect.erase(expect.begin() + broken);
        EXPECT_EQ(linesOf(sound), expect);
        ASSERT_NE(frameBank(clip.storage()), nullptr);
        EXPECT_TRUE(frameBank(clip.storage())->flags & Vorel::Bank::INDEX_DAMAGED);
    }

    const uint64_t size = std::filesystem::file_size(whole);
    const uint64_t mib = 1u << 20;
    struct Cut {
        uint64_t bytes;
        ClipOpenResult result;
    } cuts[] = {{0, InvalidClipFile},
                {100, InvalidClipFile},
                {mib - 1, InvalidClipFile},
                {mib, InvalidClipFile},
                {mib + 100, FailedToOpenStorage},
                {size / 2, ClipOpened},
                {size - 1, ClipOpened},
                {size, ClipOpened}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE("truncated to " + std::to_string(c.bytes));
        const std::string image = dir.file("cut.zvd");
        if (c.bytes == size / 2) {
            ASSERT_EQ(makeSample(image, args + " --truncate " + std::to_string(c.bytes)), "");
        } else {
            std::filesystem::copy_file(whole, image, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::resize_file(image, c.bytes);
        }
        ASSERT_EQ(std::filesystem::file_size(image), c.bytes);
        SampleClip clip;
        EXPECT_EQ(clip.open(image), c.result);
        EXPECT_EQ(clip.reason().empty(), c.result == ClipOpened) << clip.reason();
        if (c.result == ClipOpened) {
            // A copy cut short reads as far as it goes: the frames it holds whole come first.
            const std::vector<WalkedFrame> walked = walkForward(clip.group());
            size_t whole = 0;
            while (whole < walked.size() && !walked[whole].md5.empty())
                ++whole;
            for (size_t i = whole; i < walked.size(); ++i)
                EXPECT_TRUE(walked[i].md5.empty()) << i;
            if (c.bytes == size) {
                EXPECT_EQ(walked.size(), frames);
                EXPECT_EQ(whole, frames);
            }
        }
    }
}

// A protected sample: the storage holds the password's MD5 (python's hashlib) and takes only that
// password.
TEST(SampleTracker, PasswordGatesTheClip) {
    TempDir dir;
    const std::string image = dir.file("p.zvd");
    const std::string password = dir.file("password");
    std::ofstream(password) << "Open s3same\n";
    ASSERT_EQ(
        makeSample(image, "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144 --password-file '" +
                              password + "'"),
        "");
    SampleClip clip;
    ASSERT_EQ(clip.open(image), ClipOpened);
    const Vorel::PasswordRecord& pw = clip.storage().passwordRecord();
    EXPECT_TRUE(pw.isProtected());
    const std::string stored = Vorel::testkit::hexText(pw.digest);
    EXPECT_EQ(runCommand("python3 -c \"import hashlib; print(hashlib.md5(b'Open s3same').hexdigest())\""),
              stored + "\n");
    EXPECT_TRUE(pw.matches("Open s3same"));
    for (const char* wrong : {"", "open s3same", "Open s3sam", "Open s3same ", "Open  s3same"})
        EXPECT_FALSE(pw.matches(wrong)) << "'" << wrong << "'";
    // Opening is not gated by the storage itself: the frames are there for the player to withhold.
    EXPECT_EQ(walkForward(clip.group()).size(), 4u);

    const std::string open = dir.file("o.zvd");
    ASSERT_EQ(makeSample(open, "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144"), "");
    SampleClip plain;
    ASSERT_EQ(plain.open(open), ClipOpened);
    EXPECT_FALSE(plain.storage().passwordRecord().isProtected());
}

// A password record that is not one an export writes is damage, never "no password": the record moved by
// a changed bank count (reading zeros or the clip information's bytes), a protected record's flag cleared,
// the record wiped. Damaged copies
// of a protected and an unprotected sample, made with python's struct, are refused with the record named;
// the samples themselves open.
TEST(SampleTracker, ADamagedPasswordRecordIsRefused) {
    TempDir dir;
    const std::string args = "--cameras 1 --codec jpeg --seconds 1 --fps 2 --size 176x144";
    const std::string locked = dir.file("locked.zvd"), plain = dir.file("plain.zvd");
    const std::string password = dir.file("password");
    std::ofstream(password) << "secret\n";
    ASSERT_EQ(makeSample(locked, args + " --password-file '" + password + "'"), "");
    ASSERT_EQ(makeSample(plain, args), "");
    for (const std::string& image : {locked, plain}) {
        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened) << clip.reason();
        EXPECT_EQ(clip.storage().passwordRecord().isProtected(), image == locked);
        EXPECT_TRUE(clip.storage().passwordRecord().matches(image == locked ? "secret" : ""));
    }
    // field: the storage header's 16-bit bank count (offset 33), the password record's flag (offset 0 of
    // the record after five bank records) or its 17 stored bytes all set to value.
    struct Case {
        const char* image;
        const char* field;
        int value;
    };
    const Case cases[] = {{"locked", "banks", 6},   {"locked", "banks", 40}, {"locked", "banks", 41},
                          {"locked", "banks", 255}, {"plain", "banks", 6},   {"plain", "banks", 40},
                          {"plain", "banks", 41},   {"plain", "banks", 255}, {"locked", "flag", 0},
                          {"locked", "wipe", 0},    {"plain", "wipe", 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.field + " " + std::to_string(c.value));
        const std::string source = std::string(c.image) == "locked" ? locked : plain;
        const std::string copy = dir.file("damaged" + std::to_string(++n) + ".zvd");
        const std::string script =
            "import struct,sys\n"
            "b=bytearray(open(sys.argv[1],'rb').read())\n"
            "at=b.find(b'This is Zavro Storage Magic\\0')\n"
            "assert at>=0 and struct.unpack_from('<H',b,at+33)[0]==5\n"
            "if sys.argv[3]=='banks': struct.pack_into('<H',b,at+33,int(sys.argv[4]))\n"
            "elif sys.argv[3]=='flag': struct.pack_into('<B',b,at+104+5*64,int(sys.argv[4]))\n"
            "else: b[at+104+5*64:at+104+5*64+17]=bytes([int(sys.argv[4])])*17\n"
            "open(sys.argv[2],'wb').write(b)\n";
        const std::string scriptPath = dir.file("damage.py");
        {
            std::ofstream out(scriptPath);
            out << script;
        }
        ASSERT_EQ(runCommand("python3 '" + scriptPath + "' '" + source + "' '" + copy + "' " + c.field + " " +
                             std::to_string(c.value)),
                  "");
        SampleClip clip;
        EXPECT_NE(clip.open(copy), ClipOpened);
        EXPECT_NE(clip.reason().find("the password record is damaged"), std::string::npos) << clip.reason();
    }
}

// G.726 sound as make-sample stores it (libavcodec's g726le, low nibble first, descriptor flag 0) decodes
// through each frame's descriptor to the reference decoder's samples (sox, exact at 14 bits); the same
// sound coded by libavcodec's g726 (high nibble first) decodes alike with descriptor flag 1.
TEST(SampleTracker, G726SoundDecodesThroughTheDescriptor) {
    TempDir dir;
    const std::string image = dir.file("g726.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 2 --codec jpeg --seconds 2 --fps 5 --size 176x144 --audio g726"),
              "");
    SampleClip clip;
    ASSERT_EQ(clip.open(image), ClipOpened);
    const std::vector<WalkedFrame> walked = walkForward(clip.group(), true);

    for (int camera : {0, 1}) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        std::vector<const WalkedFrame*> audio;
        for (const WalkedFrame& f : walked)
            if (f.camera == camera && f.type == 2)
                audio.push_back(&f);
        ASSERT_EQ(audio.size(), 10u);
        constexpr size_t header = 24 + 15;
        Bytes codes, swapped;
        for (const WalkedFrame* f : audio) {
            ASSERT_GT(f->data.size(), header);
            codes.insert(codes.end(), f->data.begin() + header, f->data.end());
        }
        for (uint8_t c : codes)
            swapped.push_back(uint8_t(c << 4 | c >> 4));

        // Reference: sox's decoder of the standard, over the codes in an .au file (4-bit G.721).
        Bytes au;
        for (uint32_t w : {0x2E736E64u, 24u, uint32_t(codes.size()), 23u, 8000u, 1u})
            for (int k = 3; k >= 0; --k)
                au.push_back(uint8_t(w >> (8 * k)));
        au.insert(au.end(), codes.begin(), codes.end());
        writeBytes(dir.file("codes.au"), au);
        ASSERT_EQ(runCommand("sox -V1 '" + dir.file("codes.au") + "' -t raw -e signed -b 16 -L '" +
                             dir.file("sox.raw") + "'"),
                  "");
        const std::vector<int16_t> ref = samples(readBytes(dir.file("sox.raw")));
        ASSERT_EQ(ref.size(), codes.size() * 2);

        // The same stream as libavcodec's big-endian coder writes it: the nibbles of each byte swapped.
        for (int flag : {0, 1}) {
            SCOPED_TRACE("descriptor flag " + std::to_string(flag));
            Vorel::common::SoundManager sound;
            std::vector<int16_t> ours;
            for (size_t k = 0; k < audio.size(); ++k) {
                Bytes frame = audio[k]->data;
                frame[header - 1] = uint8_t(flag);
                if (flag == 1)
                    std::copy(swapped.begin() + long(k * (frame.size() - header)),
                              swapped.begin() + long((k + 1) * (frame.size() - header)),
                              frame.begin() + header);
                if (k == 0)
                    ASSERT_TRUE(sound.setFormat(Vorel::common::SoundManager::kDescriptorCode, frame.data(),
                                                frame.size()));
                else
                    EXPECT_FALSE(sound.setFormat(Vorel::common::SoundManager::kDescriptorCode, frame.data(),
                                                 frame.size()));
                std::vector<uint8_t> pcm;
                ASSERT_TRUE(sound.decodeInto(frame.data(), frame.size(), pcm));
                const std::vector<int16_t> s = samples(pcm);
                ours.insert(ours.end(), s.begin(), s.end());
            }
            ASSERT_EQ(ours.size(), ref.size());
            int mismatches = 0;
            for (size_t i = 0; i < ref.size(); ++i)
                if ((ours[i] >> 2) != (ref[i] >> 2) && ++mismatches < 5)
                    ADD_FAILURE() << "sample " << i << ": " << ours[i] << " vs " << ref[i];
            EXPECT_EQ(mismatches, 0);
        }
    }

    // libavcodec's g726 coder is the nibble-swapped form of its g726le one.
    const std::string tone = "-f lavfi -i sine=f=300:sample_rate=8000:d=0.2 -ac 1 -b:a 32k";
    ASSERT_EQ(runCommand("ffmpeg -v error -y " + tone + " -c:a g726 -f g726 '" + dir.file("be.g726") + "'"),
              "");
    ASSERT_EQ(
        runCommand("ffmpeg -v error -y " + tone + " -c:a g726le -f g726le '" + dir.file("le.g726") + "'"),
        "");
    const Bytes be = readBytes(dir.file("be.g726")), le = readBytes(dir.file("le.g726"));
    ASSERT_EQ(be.size(), le.size());
    ASSERT_FALSE(be.empty());
    for (size_t i = 0; i < be.size(); ++i)
        ASSERT_EQ(be[i], uint8_t(le[i] << 4 | le[i] >> 4)) << i;
}

// G.711 sound through each frame's descriptor equals ffmpeg's decode of the same bytes, sample for sample.
TEST(SampleTracker, G711SoundDecodesThroughTheDescriptor) {
    TempDir dir;
    for (const char* coding : {"ulaw", "alaw"}) {
        SCOPED_TRACE(coding);
        const std::string image = dir.file(std::string(coding) + ".zvd");
        ASSERT_EQ(makeSample(image, std::string("--cameras 2 --codec jpeg --seconds 1 --fps 5 --size 176x144 "
                                                "--audio ") +
                                        coding),
                  "");
        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened);
        Vorel::common::SoundManager sound[2];
        std::vector<int16_t> ours[2];
        Bytes codes[2];
        for (const WalkedFrame& f : walkForward(clip.group(), true)) {
            if (f.type != 2)
                continue;
            ASSERT_LT(f.camera, 2);
            constexpr size_t header = 24 + 15;
            ASSERT_GT(f.data.size(), header);
            codes[f.camera].insert(codes[f.camera].end(), f.data.begin() + header, f.data.end());
            sound[f.camera].setFormat(Vorel::common::SoundManager::kDescriptorCode, f.data.data(),
                                      f.data.size());
            std::vector<uint8_t> pcm;
            ASSERT_TRUE(sound[f.camera].decodeInto(f.data.data(), f.data.size(), pcm));
            const std::vector<int16_t> s = samples(pcm);
            ours[f.camera].insert(ours[f.camera].end(), s.begin(), s.end());
        }
        for (int camera : {0, 1}) {
            ASSERT_EQ(codes[camera].size(), 5u * 1600);
            writeBytes(dir.file("codes.raw"), codes[camera]);
            ASSERT_EQ(runCommand("ffmpeg -v error -y -f " +
                                 std::string(coding == std::string("ulaw") ? "mulaw" : "alaw") +
                                 " -ar 8000 -ac 1 -i '" + dir.file("codes.raw") + "' -f s16le '" +
                                 dir.file("ref.raw") + "'"),
                      "");
            EXPECT_EQ(ours[camera], samples(readBytes(dir.file("ref.raw")))) << "camera " << camera;
        }
    }
}
