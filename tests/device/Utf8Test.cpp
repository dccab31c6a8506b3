#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string kFFFD = "\uFFFD";

struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string expected;
};

TEST(Utf8Decode, ReplacesEachMaximalIllFormedSubsequenceOnce) {
    const std::string R = kFFFD;
    const DecodeCase cases[] = {
        {"empty", {}, ""},
        {"zero bytes kept", {'A', 'B', 0, 0}, "AB\0\0"s},
        {"two, three and four bytes",
         {0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
         "\u00E4\u20AC\U0001F600"},
        {"lone FF", {'a', 0xFF, 'b'}, "a" + R + "b"},
        {"lone continuation", {0x80}, R},
        {"overlong C0 80", {0xC0, 0x80}, R + R},
        {"E0 with a low second byte", {0xE0, 0x80, 0x80}, R + R + R},
        {"surrogate ED A0 80", {0xED, 0xA0, 0x80}, R + R + R},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, R + R + R + R},
        {"F5 lead", {0xF5, 0x80}, R + R},
        {"truncated three-byte at the end", {'x', 0xE2, 0x82}, "x" + R},
        {"truncated four-byte before ASCII", {0xF0, 0x90, 0x80, 'A'}, R + "A"},
        {"truncated two-byte before a lead", {0xC3, 0xC3, 0xA4}, R + "\u00E4"},
        // The example of the Unicode Standard's chapter 3 for U+FFFD substitution.
        {"standard example",
         {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(utf8::decodeWithReplacement(c.bytes), c.expected) << c.what;
        // No case holds U+FFFD itself, so the bytes are well-formed exactly when nothing is replaced.
        const bool unchanged = c.expected == std::string(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(utf8::isWellFormed(c.bytes), unchanged) << c.what;
    }
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The check passes plain ASCII eight bytes at a time: whatever follows must be found at every
// offset from such a run, the last bytes of the text included.
TEST(Utf8WellFormed, FindsEverySequenceWhereverTheAsciiRunsEnd) {
    const struct {
        const char* what;
        std::string_view sequence;
        bool wellFormed;
    } cases[] = {
        {"two-byte letter", "\u00E4", true},  {"four-byte letter", "\U0001F600", true},
        {"lone FF", "\xFF", false},           {"overlong", "\xC0\x80", false},
        {"surrogate", "\xED\xA0\x80", false}, {"cut short", "\xE2\x82", false},
    };
    const std::string ascii = "ImpactIndex\tTimestamp(s)\t";
    for (const auto& c : cases) {
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            const std::string text = ascii.substr(0, at) + std::string(c.sequence) + ascii.substr(at);
            EXPECT_EQ(utf8::isWellFormed(bytesOf(text)), c.wellFormed) << c.what << " at " << at;
            const std::string atEnd = ascii.substr(0, at) + std::string(c.sequence);
            EXPECT_EQ(utf8::isWellFormed(bytesOf(atEnd)), c.wellFormed) << c.what << " ending at " << at;
        }
    }
    EXPECT_TRUE(utf8::isWellFormed({}));
    EXPECT_TRUE(utf8::isWellFormed(bytesOf(ascii)));
}

struct PrefixCase {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
    const PrefixCase cases[] = {
        {"", 20, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"ab\u00E4", 3, "ab"},       // the cut falls after the lead byte
        {"ab\u00E4", 4, "ab\u00E4"}, // fits exactly
        {"a\u20AC", 2, "a"},         // three-byte letter, cut after its first byte
        {"a\u20AC", 3, "a"},         // ... after its second
        {"a\U0001F600", 4, "a"},     // four-byte letter, cut after its third byte
        {"\U0001F600\U0001F600", 4, "\U0001F600"},
        {"\u00E4\u00E4", 0, ""},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(utf8::prefixOnCharacterBoundary(c.text, c.maxBytes), c.expected)
            << '"' << c.text << "\" to " << c.maxBytes;
    }
}

TEST(Utf8Prefix, CutsARunOfStrayContinuationBytesWhereItFalls) {
    // Ill-formed text does not send the cut back further than one character could reach.
    const std::string text = "abcdef\x80\x80\x80\x80\x80";
    EXPECT_EQ(utf8::prefixOnCharacterBoundary(text, 10).size(), 7u);
}

} // namespace
