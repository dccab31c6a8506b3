/*
 * Checks isFaithfulNumber against a table. Each row pairs a cell text with a double and says
 * whether the text must be accepted as a true written form of that double. The function must not
 * reject texts from the usual printf precisions. It must reject texts that are shortened too far,
 * denote a different number, or are not plain numbers.
 */
#include "NumberText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(NumberText, TakesAFaithfulFormAndNoTextCutShort) {
    struct Case {
        const char* text;
        double value;
        bool faithful;
    };
    // "0.3" is accepted for 0.1 + 0.2 even though it reads back as a different double, so
    // acceptance is not just exact round-tripping. Likewise "0.30000000000000" is accepted for
    // 0.30000000000000004.
    const Case cases[] = {
        // "%.16G", as libxlsxwriter 1.1.4 writes, "%.17g", "%.20g" and the shortest text that
        // reads back, of numbers that "%.16G" does not write in full.
        {"1.96", 1.96, true},
        {"1.1", 1.1, true},
        {"1.1000000000000001", 1.1, true},
        {"1.1000000000000000888", 1.1, true},
        {"1.96000000000000000000", 1.96, true},
        {"0.3", 0.1 + 0.2, true},
        {"0.30000000000000004", 0.1 + 0.2, true},
        {"1700000000.123456", 1700000000.123456, true},
        {"1700000000.1234560013", 1700000000.123456, true},
        {"1E+300", 1e300, true},
        {"1.0000000000000001e+300", 1e300, true},
        {"1e300", 1e300, true},
        {"2.5E-07", 2.5e-7, true},
        {"2.4999999999999999e-07", 2.5e-7, true},
        {"0.00000025", 2.5e-7, true},
        {"-1.875", -1.875, true},
        {"-1.875000000000000E+00", -1.875, true},
        {"100000000000000000000", 1e20, true},
        {"4.940656458412465E-324", 4.9406564584124654e-324, true},
        {"5e-324", 4.9406564584124654e-324, true},
        {"1.797693134862316E+308", std::numeric_limits<double>::max(), true},
        {"-0", -0.0, true},
        {"0", -0.0, true},
        {"0.000", 0.0, true},
        // Cut short, or not the number.
        {"1.9", 1.96, false},
        {"1.6", 1.96, false},
        {"1.100000000000000", 1.1000000000000001, true},
        {"1.10000000000000", 1.1000000000000001, true},
        {"1.000000000000000", 1.1000000000000001, false},
        {"1.9599999999999999", 1.96, true},
        {"1.959999999999999", 1.96, false},
        {"0.30000000000000", 0.30000000000000004, true},
        {"1E+30", 1e300, false},
        {"1E+", 1e300, false},
        {"E+300", 1e300, false},
        {"1.875", -1.875, false},
        {"170000000.25", 1700000000.25, false},
        {"1700000000.2", 1700000000.25, false},
        {"1.960000000000001", 1.96, false},
        {"1", 0.0, false},
        {"0", 1e-300, false},
        {"", 0.0, false},
        {"-", 0.0, false},
        {".", 0.0, false},
        {"1.96 ", 1.96, false},
        {"+1.96", 1.96, false},
        {"1.9.6", 1.96, false},
        {"nan", std::numeric_limits<double>::quiet_NaN(), false},
        {"inf", std::numeric_limits<double>::infinity(), false},
        {"1E+9999999", 1e300, false},
    };
    // The failure message names both the text and the value, so a failing row can be found in the
    // table.
    for (const Case& c : cases) {
        EXPECT_EQ(isFaithfulNumber(c.text, c.value), c.faithful) << '"' << c.text << "\" for " << c.value;
    }
}

} // namespace
