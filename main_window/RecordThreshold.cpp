/*
 * Turns the threshold text into a 16-bit value by adding up its decimal digits.
 */
#include "RecordThreshold.h"

#include "InputFilters.h"

#include <algorithm>

std::optional<std::uint16_t> recordThreshold(const QString& text) {
    const bool allDigits = !text.isEmpty() && std::all_of(text.begin(), text.end(), inputfilter::isDigit);
    if (!allDigits) {
        return 0;
    }
    std::uint32_t value = 0;
    for (QChar c : text) {
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - u'0');
        // The check runs after each digit, so the 32-bit sum never overflows: "65536" fails on its
        // last digit, while "00065535" passes.
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}
