#pragma once

// Strict UTF-8 <-> UTF-16 conversion for the base library's narrow text. Ill-formed input never
// fails: each maximal ill-formed subsequence (UTF-8) or unpaired surrogate (UTF-16) becomes U+FFFD,
// so a damaged text stays readable and the rest of it is kept.

#include <string>
#include <string_view>

namespace Vorel {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Length of the longest prefix of utf8 that is at most maxBytes long and does not end inside a
// well-formed multi-byte sequence.
std::size_t utf8PrefixLength(std::string_view utf8, std::size_t maxBytes);

} // namespace Vorel
