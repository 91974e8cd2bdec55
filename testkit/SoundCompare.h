#pragma once
// Played sound against an outside decoder's decode of the same coded sound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::testkit {

// The first sample that is not silence (size() when there is none).
std::size_t firstSound(const std::vector<std::int16_t>& samples, std::size_t from = 0);

// Compares `samples` samples of played sound, from its first sound on, with the reference from its first
// sound on, ignoring the low `shift` bits of each sample. A device that was not fed in time plays silence in
// between: that silence is passed over, any other sample must match. "" when they match, else where and how
// they differ (and where the played sound's start is found in the reference, if anywhere).
std::string compareFromFirstSound(const std::vector<std::int16_t>& reference,
                                  const std::vector<std::int16_t>& played, std::size_t samples, int shift);

// A Sun .au file around raw 4-bit G.726 codes at 8 kHz (encoding 23, G.721): sox decodes it with its
// reference implementation of the standard.
std::string g721AuFile(const std::string& codes);

} // namespace Vorel::testkit
