#include "DataTextReader.h"

#include "ReferenceDate.h"
#include "StandardOutput.h"
#include "TextFile.h"

#include <algorithm>
#include <charconv>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace datareader {
namespace {

// The non-empty lines of a text, cut at CR LF pairs; a CR or LF on its own stays in the line.
class CrLfLines {
public:
    explicit CrLfLines(std::string_view text) : rest_(text) {}

    bool next(std::string_view& line) {
        while (!rest_.empty()) {
            std::size_t lineEnd = rest_.size();
            std::size_t nextStart = rest_.size();
            for (std::size_t lf = rest_.find('\n'); lf != std::string_view::npos;
                 lf = rest_.find('\n', lf + 1)) {
                if (lf > 0 && rest_[lf - 1] == '\r') {
                    lineEnd = lf - 1;
                    nextStart = lf + 1;
                    break;
                }
            }
            line = rest_.substr(0, lineEnd);
            rest_.remove_prefix(nextStart);
            if (!line.empty()) {
                return true;
            }
        }
        return false;
    }

private:
    std::string_view rest_;
};

// The non-empty fields of a line: runs of tabs separate, leading and trailing tabs add nothing.
class TabFields {
public:
    explicit TabFields(std::string_view line) : rest_(line) {}

    bool next(std::string_view& field) {
        const std::size_t start = rest_.find_first_not_of('\t');
        if (start == std::string_view::npos) {
            rest_ = {};
            return false;
        }
        rest_.remove_prefix(start);
        const std::size_t end = std::min(rest_.find('\t'), rest_.size());
        field = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return true;
    }

private:
    std::string_view rest_;
};

bool parseImpactIndex(std::string_view field, std::uint16_t& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc{} && end == field.data() + field.size();
}

// A number whose exponent lies beyond a double's range, read as strtod reads it in the C locale:
// infinity when it overflows, zero or the nearest subnormal when it underflows. The process
// locale might want a decimal comma.
bool parseOutOfRange(std::string_view number, double& value) {
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{}) {
        return false;
    }
    // strtod needs a terminated string; the field is followed by the rest of the line.
    const std::string terminated(number);
    char* end = nullptr;
    value = ::strtod_l(terminated.c_str(), &end, cLocale);
    return end == terminated.c_str() + terminated.size();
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
        return parseOutOfRange({first, last}, value);
    }
    return error == std::errc{};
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

    // Reserving from a count of line feeds and tabs keeps a large file from growing the lists by
    // doubling: a data row has two tabs, and two more when it carries an impact's results.
    const auto lineFeeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const auto tabs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t'));
    const std::size_t impactRows = std::min(lineFeeds, tabs > 2 * lineFeeds ? (tabs - 2 * lineFeeds) / 2 : 0);
    impactIndex.reserve(lineFeeds);
    timestamp.reserve(lineFeeds);
    dates.reserve(lineFeeds);
    acceleration.reserve(lineFeeds);
    peakg.reserve(impactRows);
    vc.reserve(impactRows);

    CrLfLines lines(text);
    std::string_view line;
    for (long long lineNumber = 0; lines.next(line); ++lineNumber) {
        if (lineNumber <= headline) {
            continue;
        }
        TabFields fields(line);
        std::string_view field;
        if (!fields.next(field)) {
            continue;
        }
        std::uint16_t index = 0;
        if (!parseImpactIndex(field, index)) {
            return ParseOutcome::NotANumber;
        }
        impactIndex.push_back(index);

        const auto nextNumber = [&](double& value) {
            return fields.next(field) && parseNumber(field, value);
        };
        double time = 0.0;
        if (!nextNumber(time)) {
            return ParseOutcome::NotANumber;
        }
        timestamp.push_back(time);
        dates.push_back(time - kSecondsFrom1970To2001);

        double accel = 0.0;
        if (!nextNumber(accel)) {
            return ParseOutcome::NotANumber;
        }
        acceleration.push_back(accel);

        // Only rows with a fourth field carry an impact's results, and then both of them.
        if (!fields.next(field)) {
            continue;
        }
        double peak = 0.0;
        if (!parseNumber(field, peak)) {
            return ParseOutcome::NotANumber;
        }
        peakg.push_back(peak);
        double velocityChange = 0.0;
        if (!nextNumber(velocityChange)) {
            return ParseOutcome::NotANumber;
        }
        vc.push_back(velocityChange);
    }
    return ParseOutcome::Complete;
}

void readData(const std::string& filepath, long headline, std::vector<std::uint16_t>& impactIndex,
              std::vector<double>& timestamp, std::vector<double>& dates, std::vector<double>& acceleration,
              std::vector<double>& peakg, std::vector<double>& vc) {
    std::string text;
    std::string error;
    if (!readTextFile(filepath, text, error)) {
        printLine(error);
        return;
    }
    if (parseDataText(text, headline, impactIndex, timestamp, dates, acceleration, peakg, vc) ==
        ParseOutcome::NotANumber) {
        printLine("Error reading file");
    }
}

} // namespace datareader
