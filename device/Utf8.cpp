#include "Utf8.h"

#include <cstring>

namespace utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Length of the well-formed sequence that starts at bytes[i], or the length of its maximal
// ill-formed prefix negated (at least -1), following Table 3-7 of the Unicode Standard.
int wellFormedLength(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) {
            return -k;
        }
        const std::uint8_t b = bytes[i + k];
        const bool fits = k == 1 ? (b >= secondLow && b <= secondHigh) : isContinuation(b);
        if (!fits) {
            return -k;
        }
    }
    return length;
}

} // namespace

std::string decodeWithReplacement(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int length = wellFormedLength(bytes, i);
        if (length > 0) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            text.append(kReplacement);
            i += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

bool isWellFormed(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Data files are ASCII: pass eight plain bytes at a time.
        while (bytes.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & kHighBits) != 0) {
                break;
            }
            i += 8;
        }
        if (i == bytes.size()) {
            break;
        }
        const int length = wellFormedLength(bytes, i);
        if (length < 0) {
            return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string_view prefixOnCharacterBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    // Step back over the continuation bytes of the character that the cut splits (at most
    // three in well-formed text); a longer run is ill-formed anyway and is cut where it falls.
    while (end > 0 && maxBytes - end < 3 && isContinuation(static_cast<std::uint8_t>(text[end]))) {
        --end;
    }
    return text.substr(0, end);
}

} // namespace utf8
