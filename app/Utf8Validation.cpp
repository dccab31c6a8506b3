#include "Utf8Validation.h"

#include <cstdint>
#include <cstring>

namespace {

// Well-formed multi-byte sequences by lead byte: the range the second byte must fall in, and
// the sequence length. Later bytes are plain continuation bytes (Unicode Table 3-7).
struct LeadByteRule {
    unsigned char leadFirst;
    unsigned char leadLast;
    unsigned char secondLow;
    unsigned char secondHigh;
    std::size_t length;
};

constexpr LeadByteRule kRules[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

const LeadByteRule* ruleFor(unsigned char lead) {
    for (const LeadByteRule& rule : kRules) {
        if (lead >= rule.leadFirst && lead <= rule.leadLast) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    while (p < end) {
        // Data files are ASCII: skip eight plain bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & kHighBits) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const LeadByteRule* rule = ruleFor(*p);
        if (rule == nullptr || static_cast<std::size_t>(end - p) < rule->length) {
            return false;
        }
        if (p[1] < rule->secondLow || p[1] > rule->secondHigh) {
            return false;
        }
        for (std::size_t k = 2; k < rule->length; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += rule->length;
    }
    return true;
}
