/*
 * Decodes sound with command-line tools outside the project and reports, block by block, where two
 * runs of samples part. Both decoders have the tool write raw 16-bit samples to a file that
 * readS16 loads, and both take any text the tool prints as failure, answered with an empty vector.
 * The intermediate files are left on disk beside their input.
 */
#include "SoundOracle.h"

#include "ExportTestKit.h"

#include "testkit/SoundCompare.h"
#include "testkit/playback/ClipSound.h"

#include <algorithm>
#include <fstream>

namespace exporttest {

using namespace Vorel;

std::string clipSound(const std::string& image) {
    return testkit::cameraSound(image, 0);
}

using testkit::readS16;

std::vector<std::int16_t> decodeOutside(const std::string& codec, const std::string& coded,
                                        const std::string& folder) {
    const std::string out = folder + "/outside.s16";
    std::string said;
    if (codec == "g726") {
        const std::string au = folder + "/outside.au";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before sox reads it.
        std::ofstream(au, std::ios::binary) << testkit::g721AuFile(coded);
        said = capture("sox -V1 " + shellQuoted(au) + " -t raw -e signed -b 16 -L " + shellQuoted(out), true);
    } else {
        const std::string raw = folder + "/outside.raw";
        std::ofstream(raw, std::ios::binary) << coded;
        // Headerless G.711 tells ffmpeg nothing about itself, so law, rate and channel count are
        // given by hand.
        said = capture("ffmpeg -nostdin -v error -y -f " + std::string(codec == "alaw" ? "alaw" : "mulaw") +
                           " -ar 8000 -ac 1 -i " + shellQuoted(raw) + " -f s16le -acodec pcm_s16le " +
                           shellQuoted(out),
                       true);
    }
    if (!said.empty())
        return {};
    return readS16(out);
}

// One file that fails discards the sound already gathered, so a partial result is not mistaken for
// a short one.
std::vector<std::int16_t> decodeSound(const std::vector<std::string>& files) {
    std::vector<std::int16_t> all;
    for (const std::string& f : files) {
        const std::string out = f + ".s16";
        if (!capture("ffmpeg -nostdin -v error -y -i " + shellQuoted(f) + " -map 0:a -f s16le -ac 1 " +
                         shellQuoted(out),
                     true)
                 .empty())
            return {};
        const std::vector<std::int16_t> part = readS16(out);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::string compareBlocks(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& got,
                          std::size_t block, int shift) {
    // Rounded up, so 2500 samples in blocks of 1000 make 3 blocks, the last of 500; block must not
    // be 0.
    const std::size_t blocks = (reference.size() + block - 1) / block;
    // The shift drops low bits and is no tolerance: with shift 2, 4 and 7 are equal, but 3 and 4
    // differ.
    auto same = [&](std::size_t at, std::size_t from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if ((reference[from + i] >> shift) != (got[at + i] >> shift))
                return false;
        return true;
    };
    std::string out;
    int told = 0;
    for (std::size_t b = 0; b < blocks && told < 8; ++b) {
        const std::size_t at = b * block;
        const std::size_t n = std::min(block, reference.size() - at);
        // A block only partly there counts as missing, and same() could not read it without
        // overrunning got.
        if (at + n > got.size()) {
            out += "block " + std::to_string(b) + " and on are missing; ";
            break;
        }
        if (same(at, at, n))
            continue;
        bool silent = true;
        for (std::size_t i = 0; i < n && silent; ++i)
            silent = got[at + i] == 0;
        std::string what = silent ? "silent" : "differs";
        // The last reference block may be short, so it is neither searched for nor searched in.
        for (std::size_t k = 0; !silent && k + 1 < blocks && what == "differs"; ++k)
            if (k != b && n == block && same(at, k * block, n))
                what = "holds block " + std::to_string(k);
        out += "block " + std::to_string(b) + " " + what + "; ";
        ++told;
    }
    if (got.size() != reference.size())
        out += "the sound has " + std::to_string(got.size()) + " samples, the reference " +
               std::to_string(reference.size());
    return out;
}

} // namespace exporttest
