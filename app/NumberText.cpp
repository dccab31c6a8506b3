#include "NumberText.h"

#include "AsciiDigit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// A finite decimal as significant digits without trailing zeros, the power of ten of the first
// of them, and how many digits the text carried.
struct Decimal {
    bool negative = false;
    std::string_view digits; // empty for zero
    long exponent = 0;
    std::size_t precision = 0;
};

// The longest text taken: "%f" of the largest double has 309 digits before the point.
constexpr std::size_t kMaxText = 400;
// Enough for any exponent a double needs, written with zeros in front.
constexpr std::size_t kMaxExponentDigits = 6;

std::size_t digitsAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return end - at;
}

// Reads `text` into `decimal`, its digits into `buffer`. Nothing unless the whole text is a
// number: an optional minus, digits with an optional fraction, an optional exponent.
std::optional<Decimal> parse(std::string_view text, char* buffer) {
    Decimal decimal;
    std::size_t at = 0;
    if (text.starts_with('-')) {
        decimal.negative = true;
        ++at;
    }
    const std::size_t whole = digitsAt(text, at);
    std::copy_n(text.data() + at, whole, buffer);
    at += whole;
    std::size_t fraction = 0;
    const bool point = at < text.size() && text[at] == '.';
    if (point) {
        fraction = digitsAt(text, ++at);
        std::copy_n(text.data() + at, fraction, buffer + whole);
        at += fraction;
    }
    if (whole + fraction == 0) {
        return std::nullopt;
    }
    long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool negativeExponent = at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+');
        const std::size_t length = digitsAt(text, at);
        if (length == 0 || length > kMaxExponentDigits) {
            return std::nullopt;
        }
        std::from_chars(text.data() + at, text.data() + at + length, exponent);
        exponent = negativeExponent ? -exponent : exponent;
        at += length;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const std::string_view digits(buffer, whole + fraction);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return decimal;
    }
    const std::size_t last = digits.find_last_not_of('0');
    decimal.digits = digits.substr(first, last + 1 - first);
    decimal.exponent = static_cast<long>(whole) - static_cast<long>(first) - 1 + exponent;
    // Zeros at the end of a fraction are digits the text claims; at the end of a whole number
    // they only place the point.
    decimal.precision = (point ? digits.size() : last + 1) - first;
    return decimal;
}

} // namespace

bool isFaithfulNumber(std::string_view text, double value) {
    // Checked for its form first: from_chars alone would take "inf", "1e5x" or a text cut
    // short of its exponent's digits.
    char digits[kMaxText];
    if (text.size() > kMaxText || !std::isfinite(value)) {
        return false;
    }
    const std::optional<Decimal> written = parse(text, digits);
    if (!written) {
        return false;
    }
    if (written->digits.empty() || value == 0) {
        return written->digits.empty() && value == 0;
    }
    double read = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), read).ec == std::errc() && read == value) {
        return true;
    }
    // `value` rounded to the precision of the text, as printf rounds: "d.ddd...e+XX".
    const int precision = static_cast<int>(std::max<std::size_t>(written->precision, 15));
    char rounded[kMaxText + 16];
    const auto [end, error] = std::to_chars(rounded, std::end(rounded), std::fabs(value),
                                            std::chars_format::scientific, precision - 1);
    char roundedDigits[kMaxText + 16];
    const std::optional<Decimal> expected =
        error == std::errc() ? parse(std::string_view(rounded, end), roundedDigits) : std::nullopt;
    return expected && written->negative == std::signbit(value) && written->digits == expected->digits &&
           written->exponent == expected->exponent;
}
