/*
 * Tests the helpers behind the window's input fields: recordThreshold's parsing of threshold text,
 * inputfilter's digit filter and its counting and dropping of user-perceived characters, and
 * Frequency's equality and hashing. Each is checked on plain ASCII, on empty input, and on Unicode
 * cases where code units, code points and characters differ.
 */
#include "InputFilters.h"
#include "Frequency.h"
#include "RecordThreshold.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(RecordThreshold, ReadsDecimalTextUpTo16Bits) {
    // There are three outcomes: a decimal number up to 65535 gives its value, with any number of
    // leading zeros; a larger number gives nullopt, even one too long for 64 bits; empty text, or
    // text that is not all digits, gives 0.
    const struct {
        const char16_t* text;
        std::optional<std::uint16_t> value;
    } cases[] = {
        {u"500", 500},
        {u"", 0},
        {u"007", 7},
        {u"065535", 65535},
        {u"65535", 65535},
        {u"65536", std::nullopt},
        {u"70000", std::nullopt},
        {u"0000000000000000000001", 1},
        {u"99999999999999999999", std::nullopt},
        {u"12a", 0},
        {u"-5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordThreshold(QString::fromUtf16(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(InputFilters, KeepDigitsDropsEverythingButTheTenAsciiDigits) {
    EXPECT_EQ(inputfilter::keepDigits(QStringLiteral("1a2")), QStringLiteral("12"));
    EXPECT_EQ(inputfilter::keepDigits(QStringLiteral("-5")), QStringLiteral("5"));
    EXPECT_EQ(inputfilter::keepDigits(QStringLiteral("12 000")), QStringLiteral("12000"));
    // Arabic-Indic digits and a digit with a combining mark are not ASCII digits.
    EXPECT_EQ(inputfilter::keepDigits(QString::fromUtf8("\u0663"
                                                        "4"
                                                        "5\u0301")),
              QStringLiteral("45"));
    // Empty input gives an empty result.
    EXPECT_EQ(inputfilter::keepDigits(QString()), QString());
}

TEST(InputFilters, CountsAndDropsUserPerceivedCharacters) {
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString accented = QString::fromUtf8("e\u0301");                                  // one character
    // The family sequence spans several code points but counts as one character, so the total is
    // 3.
    EXPECT_EQ(inputfilter::characterCount(family + accented + QStringLiteral("x")), 3);
    // The whole multi-code-point character goes, not just its last code point.
    EXPECT_EQ(inputfilter::dropLastCharacter(QStringLiteral("x") + family), QStringLiteral("x"));
    EXPECT_EQ(inputfilter::dropLastCharacter(family + accented), family);
    EXPECT_EQ(inputfilter::dropLastCharacter(QString()), QString());
    // Zero bytes from the sensor's name slot count as characters too.
    EXPECT_EQ(inputfilter::characterCount(QString::fromStdString(std::string("ab\0\0", 4))), 4);
}

TEST(FrequencyEntry, EqualOnlyWithSameNameAndValue) {
    const Frequency hundred(QStringLiteral("100 Hz"), 100);
    EXPECT_EQ(hundred, Frequency(QStringLiteral("100 Hz"), 100));
    EXPECT_NE(hundred, Frequency(QStringLiteral("100Hz"), 100));
    EXPECT_NE(hundred, Frequency(QStringLiteral("100 Hz"), 101));
    // Two of the three entries are equal and collapse to one, so hashing agrees with equality; a
    // different name with the same value stays separate.
    const QSet<Frequency> entries{hundred, Frequency(QStringLiteral("100 Hz"), 100),
                                  Frequency(QStringLiteral("0.1 kHz"), 100)};
    EXPECT_EQ(entries.size(), 2);
}

} // namespace
