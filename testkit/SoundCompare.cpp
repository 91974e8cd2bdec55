/*
 * Compares decoded sound with a reference while forgiving silence, and wraps G.721 codes in an AU
 * file. Both sounds are lined up at their first nonzero sample and then walked together until
 * enough samples match. An empty string means success; anything else describes the mismatch.
 */
#include "testkit/SoundCompare.h"

namespace Vorel::testkit {

std::size_t firstSound(const std::vector<std::int16_t>& s, std::size_t from) {
    // Returns s.size() when only zeros are left, which makes the comparison loop end at once.
    while (from < s.size() && s[from] == 0)
        ++from;
    return from;
}

std::string compareFromFirstSound(const std::vector<std::int16_t>& reference,
                                  const std::vector<std::int16_t>& played, std::size_t samples, int shift) {
    // Dropping low bits allows small differences, but in fixed steps: with shift 2, 100 and 103
    // both become 25 and match, while 103 and 104 do not.
    auto same = [&](std::int16_t a, std::int16_t b) { return (a >> shift) == (b >> shift); };
    std::size_t i = firstSound(reference), j = firstSound(played);
    const std::size_t at = j;
    std::size_t matched = 0;
    while (matched < samples && i < reference.size() && j < played.size()) {
        if (same(reference[i], played[j])) {
            ++i, ++j, ++matched;
        } else if (played[j] == 0) {
            // An extra zero is taken as a gap in playback, and the reference stays where it is:
            // reference 5, 6 against played 5, 0, 6 matches two samples at shift 0.
            ++j;
        } else {
            // Where the played sound's start lies in the reference tells a late start from a wrong decode.
            std::string found = "nowhere";
            const std::size_t probe = 64;
            // Looks for the first place in the reference where 64 samples in a row match the
            // played start; with fewer than 64 on either side the answer stays "nowhere".
            for (std::size_t k = 0;
                 found == "nowhere" && at + probe <= played.size() && k + probe <= reference.size(); ++k) {
                std::size_t n = 0;
                while (n < probe && same(reference[k + n], played[at + n]))
                    ++n;
                if (n == probe)
                    found = "at reference sample " + std::to_string(k);
            }
            return "played sample " + std::to_string(j - at) + " is " + std::to_string(played[j]) +
                   ", reference sample " + std::to_string(i) + " is " + std::to_string(reference[i]) +
                   " (the played sound's first samples are " + found + " in the reference)";
        }
    }
    if (matched < samples)
        return "only " + std::to_string(matched) + " samples of sound were played";
    return "";
}

std::string g721AuFile(const std::string& codes) {
    // Six words of four bytes make the 24 given as the data offset. They are written highest byte
    // first, as AU requires, so 24 becomes 00 00 00 18 in hex.
    const std::uint32_t words[6] = {0x2E736E64, 24, static_cast<std::uint32_t>(codes.size()), 23, 8000, 1};
    std::string out;
    for (std::uint32_t w : words)
        for (int k = 3; k >= 0; --k)
            out.push_back(static_cast<char>(w >> (8 * k)));
    return out + codes;
}

} // namespace Vorel::testkit
