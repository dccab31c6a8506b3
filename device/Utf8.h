#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace utf8 {

// Decodes bytes as UTF-8, replacing every maximal ill-formed subsequence with one U+FFFD as
// the Unicode Standard recommends. Zero bytes are kept as U+0000.
std::string decodeWithReplacement(std::span<const std::uint8_t> bytes);

// Whether `bytes` is well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF
// or sequences cut short. Quick on text that is mostly ASCII.
bool isWellFormed(std::span<const std::uint8_t> bytes);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a
// character: a character that would not fit whole is left out.
std::string_view prefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes);

} // namespace utf8
