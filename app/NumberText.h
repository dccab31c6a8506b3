#pragma once

#include <string_view>

// Whether `text` writes `value` faithfully in decimal: it reads back as `value`, or, read at the
// precision it carries (at least 15 significant digits), it is `value` rounded to that precision.
// So "%.16G", "%.17g" and the shortest text that reads back all pass, while a text with a digit,
// a sign or part of an exponent missing does not. Takes the forms printf's %e, %f and %g write
// ("-1.5", "2.5E+300", "1e-7"); zero may have either sign.
bool isFaithfulNumber(std::string_view text, double value);
