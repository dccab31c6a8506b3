#include "DataTextReader.h"

#include "AsciiDigit.h"
#include "HugePages.h"
#include "ReferenceDate.h"
#include "StandardOutput.h"
#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>

namespace datareader {
namespace {

// Whether the unsigned decimal number [p, end), in a form from_chars took, is 1 or more: whether
// its first nonzero digit stands at the units place or left of it once the exponent has moved it.
// Places are counted in 64 bits, which no length of field can wrap.
bool reachesOne(const char* p, const char* const end) {
    while (p != end && *p == '0') {
        ++p;
    }
    std::int64_t place = 0; // of the first nonzero digit: 0 at the units place, negative right of it
    if (p != end && isDigit(*p)) {
        const char* const first = p;
        while (p != end && isDigit(*p)) {
            ++p;
        }
        place = p - first - 1;
    } else if (p != end && *p == '.') {
        const char* const point = p++;
        while (p != end && *p == '0') {
            ++p;
        }
        if (p == end || !isDigit(*p)) {
            return false;
        }
        place = point - p;
    } else {
        return false;
    }
    while (p != end && (isDigit(*p) || *p == '.')) {
        ++p;
    }
    if (p == end) {
        return place >= 0;
    }
    ++p; // the exponent's letter
    const bool negative = *p == '-';
    if (negative || *p == '+') {
        ++p;
    }
    std::int64_t exponent = 0;
    if (std::from_chars(p, end, exponent).ec == std::errc::result_out_of_range) {
        return !negative; // moves the digit further than any field could place it
    }
    return negative ? place >= exponent : place >= -exponent;
}

// A number that from_chars finds beyond a double's range, as strtod reads it: infinity when it
// overflows and zero when it underflows (from_chars reads every subnormal itself), each with the
// number's sign. Telling the two apart needs no second conversion, nor a terminated copy of a
// field that may be gigabytes long.
double outOfRange(std::string_view number) {
    const bool negative = number.starts_with('-');
    const char* const digits = number.data() + (negative ? 1 : 0);
    const double magnitude =
        reachesOne(digits, number.data() + number.size()) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// A decimal number with an optional sign, fraction and exponent, filling the whole field; the
// nan, inf and -inf that the writer produces for non-finite values are taken too.
bool parseNumber(std::string_view field, double& value) {
    const char* first = field.data();
    const char* const last = first + field.size();
    // from_chars takes a minus sign only.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return false;
        }
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        value = outOfRange({first, static_cast<std::size_t>(last - first)});
        return true;
    }
    return error == std::errc{};
}

// The end of the line that starts at `line`: the next CR LF pair, or the end of the text. A CR
// or LF on its own stays inside the line. A pair begins at a CR and ends at an LF; looking for
// each in turn crosses a run of either alone in one search, so a file dense in line feeds costs
// no more than any other.
const char* lineEnd(const char* line, const char* end) {
    const auto find = [end](const char* from, char byte) {
        return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
    };
    for (const char* p = line;;) {
        const char* const lf = find(p, '\n');
        if (lf == nullptr) {
            return end;
        }
        if (lf != line && lf[-1] == '\r') {
            return lf - 1;
        }
        const char* const cr = find(lf + 1, '\r');
        if (cr == nullptr) {
            return end;
        }
        if (cr + 1 != end && cr[1] == '\n') {
            return cr;
        }
        p = cr + 1;
    }
}

// The fields of one line, separated by runs of tabs; leading and trailing tabs add nothing. A
// number is read where its field starts, and the field ends where the number does: one pass
// over the bytes for both.
class Fields {
public:
    Fields(const char* line, const char* end) : at_(line), end_(end) {}

    // Steps to the start of the next field; false when the line holds no more.
    bool next() {
        while (at_ != end_ && *at_ == '\t') {
            ++at_;
        }
        return at_ != end_;
    }

    // Field 1: an unsigned decimal integer from 0 to 65535, leading zeros allowed.
    bool impactIndex(std::uint16_t& value) {
        const char* p = at_;
        unsigned number = 0;
        while (p != end_ && isDigit(*p) && number <= 0xFFFF) {
            number = number * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (p == at_ || number > 0xFFFF || !endsField(p)) {
            return false;
        }
        value = static_cast<std::uint16_t>(number);
        at_ = p;
        return true;
    }

    // A decimal number filling the whole field (see parseNumber).
    bool number(double& value) {
        if (const char* p = plainDecimal(value)) {
            at_ = p;
            return true;
        }
        const char* fieldEnd =
            static_cast<const char*>(std::memchr(at_, '\t', static_cast<std::size_t>(end_ - at_)));
        fieldEnd = fieldEnd == nullptr ? end_ : fieldEnd;
        const bool read = parseNumber({at_, static_cast<std::size_t>(fieldEnd - at_)}, value);
        at_ = fieldEnd;
        return read;
    }

private:
    bool endsField(const char* p) const { return p == end_ || *p == '\t'; }

    // The form the writer gives every number: an optional sign, then digits with an optional
    // fraction, few enough that the digits as an integer and the power of ten dividing them are
    // both exact doubles; one division then rounds correctly, to the double from_chars gives.
    // Gives the end of the field, or null for any other form.
    const char* plainDecimal(double& value) const {
        constexpr int kMostDigits = 19; // what a 64-bit integer always holds
        static constexpr double kPowersOfTen[kMostDigits + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                                 1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                                 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        constexpr std::uint64_t kLargestExact = std::uint64_t{1} << 53;
        const char* p = at_;
        const bool negative = *p == '-';
        if (negative || *p == '+') {
            ++p;
        }
        // The digits are taken up to the most the form holds and no further: a digit beyond them
        // then stands where the field should end, and a field of any length is given up at once.
        std::uint64_t digits = 0;
        int count = 0;
        for (; p != end_ && isDigit(*p) && count < kMostDigits; ++p, ++count) {
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        int decimals = 0;
        if (p != end_ && *p == '.') {
            for (++p; p != end_ && isDigit(*p) && count < kMostDigits; ++p, ++count, ++decimals) {
                digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            }
        }
        if (count == 0 || digits > kLargestExact || !endsField(p)) {
            return nullptr;
        }
        const double magnitude = static_cast<double>(digits) / kPowersOfTen[decimals];
        value = negative ? -magnitude : magnitude;
        return p;
    }

    const char* at_;
    const char* end_;
};

struct Tally {
    std::size_t pairs = 0; // CR LF pairs
    std::size_t tabs = 0;
    std::size_t digits = 0;
};

// Counted in blocks short enough for one-byte counters, which the compiler turns into wide
// vector compares: a pass over a large file then costs little next to the parse.
Tally tallyOf(std::string_view text) {
    Tally tally;
    if (text.empty()) {
        return tally;
    }
    // Each byte but the last is looked at with the one after it; the last ends no pair.
    const char* const bytes = text.data();
    const std::size_t last = text.size() - 1;
    constexpr std::size_t kBlock = 255;
    for (std::size_t start = 0; start < last; start += kBlock) {
        const std::size_t stop = std::min(start + kBlock, last);
        std::uint8_t pairs = 0;
        std::uint8_t tabs = 0;
        std::uint8_t digits = 0;
        for (std::size_t i = start; i < stop; ++i) {
            pairs = static_cast<std::uint8_t>(pairs + ((bytes[i] == '\r') & (bytes[i + 1] == '\n')));
            tabs = static_cast<std::uint8_t>(tabs + (bytes[i] == '\t'));
            digits = static_cast<std::uint8_t>(digits + isDigit(bytes[i]));
        }
        tally.pairs += pairs;
        tally.tabs += tabs;
        tally.digits += digits;
    }
    tally.tabs += static_cast<std::size_t>(bytes[last] == '\t');
    tally.digits += static_cast<std::size_t>(isDigit(bytes[last]));
    return tally;
}

} // namespace

ParseOutcome parseDataText(std::string_view text, long headline, std::vector<std::uint16_t>& impactIndex,
                           std::vector<double>& timestamp, std::vector<double>& dates,
                           std::vector<double>& acceleration, std::vector<double>& peakg,
                           std::vector<double>& vc) {
    impactIndex.clear();
    timestamp.clear();
    dates.clear();
    acceleration.clear();
    peakg.clear();
    vc.clear();

    // Reserving keeps a large file from growing the lists by doubling, but only for rows the
    // text can hold: a row that fills all four lists has two tabs and three digits at least, and
    // ends at a CR LF pair unless it is the last. A file dense in line feeds, pairs, tabs or
    // digits alone reserves nothing it cannot fill. The per-impact lists are short and grow as
    // they go.
    const Tally tally = tallyOf(text);
    const std::size_t rows = std::min({tally.pairs + 1, tally.tabs / 2, tally.digits / 3});
    impactIndex.reserve(rows);
    timestamp.reserve(rows);
    dates.reserve(rows);
    acceleration.reserve(rows);
    // Asked before the first row touches the room, since that is when the pages come.
    adviseHugePages(impactIndex);
    adviseHugePages(timestamp);
    adviseHugePages(dates);
    adviseHugePages(acceleration);

    const char* const end = text.data() + text.size();
    long long lineNumber = 0;
    for (const char* line = text.data(); line != end;) {
        const char* const lineStop = lineEnd(line, end);
        const bool isData = lineStop != line && lineNumber++ > headline;
        Fields fields(line, lineStop);
        line = lineStop == end ? end : lineStop + 2;
        if (!isData || !fields.next()) {
            continue;
        }
        std::uint16_t index = 0;
        if (!fields.impactIndex(index)) {
            return ParseOutcome::NotANumber;
        }
        impactIndex.push_back(index);

        double time = 0.0;
        if (!fields.next() || !fields.number(time)) {
            return ParseOutcome::NotANumber;
        }
        timestamp.push_back(time);
        dates.push_back(time - kSecondsFrom1970To2001);

        double accel = 0.0;
        if (!fields.next() || !fields.number(accel)) {
            return ParseOutcome::NotANumber;
        }
        acceleration.push_back(accel);

        // Only rows with a fourth field carry an impact's results, and then both of them.
        if (!fields.next()) {
            continue;
        }
        double peak = 0.0;
        if (!fields.number(peak)) {
            return ParseOutcome::NotANumber;
        }
        peakg.push_back(peak);
        double velocityChange = 0.0;
        if (!fields.next() || !fields.number(velocityChange)) {
            return ParseOutcome::NotANumber;
        }
        vc.push_back(velocityChange);
    }
    return ParseOutcome::Complete;
}

namespace {

// Parses into lists of its own and hands them over whole, so that running out of memory halfway
// leaves the caller's lists as they were.
ParseOutcome parseAside(std::string_view text, long headline, std::vector<std::uint16_t>& impactIndex,
                        std::vector<double>& timestamp, std::vector<double>& dates,
                        std::vector<double>& acceleration, std::vector<double>& peakg,
                        std::vector<double>& vc) {
    std::vector<std::uint16_t> readIndex;
    std::vector<double> readTimestamp, readDates, readAcceleration, readPeakg, readVc;
    const ParseOutcome outcome = parseDataText(text, headline, readIndex, readTimestamp, readDates,
                                               readAcceleration, readPeakg, readVc);
    impactIndex = std::move(readIndex);
    timestamp = std::move(readTimestamp);
    dates = std::move(readDates);
    acceleration = std::move(readAcceleration);
    peakg = std::move(readPeakg);
    vc = std::move(readVc);
    return outcome;
}

} // namespace

void readData(const std::string& filepath, long headline, std::vector<std::uint16_t>& impactIndex,
              std::vector<double>& timestamp, std::vector<double>& dates, std::vector<double>& acceleration,
              std::vector<double>& peakg, std::vector<double>& vc) {
    FileText text;
    std::string error;
    if (!readTextFile(filepath, text, error)) {
        printLine(error);
        return;
    }
    ParseOutcome outcome = ParseOutcome::Complete;
    try {
        outcome = parseAside(text.view(), headline, impactIndex, timestamp, dates, acceleration, peakg, vc);
    } catch (const std::bad_alloc&) {
        // The lists read so far went with the unwinding; the text goes too, leaving room for the
        // message.
        text = {};
        printLine(describeFileError(filepath, ENOMEM));
        return;
    }
    if (outcome == ParseOutcome::NotANumber) {
        printLine("Error reading file");
    }
}

} // namespace datareader
