#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a data text file (as a download writes it) back into the lists of a data window.
namespace datareader {

enum class ParseOutcome {
    Complete,   // every data line was read
    NotANumber, // a field that is missing or not a number stopped the parse
};

// Empties the six lists, then appends the fields of every data line of `text`: the lines after
// line `headline` (counted from 0). Lines end at CR LF pairs only and empty lines do not count;
// fields are separated by runs of tabs. A stop keeps what was appended before the failing field.
ParseOutcome parseDataText(std::string_view text, long headline, std::vector<std::uint16_t>& impactIndex,
                           std::vector<double>& timestamp, std::vector<double>& dates,
                           std::vector<double>& acceleration, std::vector<double>& peakg,
                           std::vector<double>& vc);

// Reads the file at `filepath` and parses it as above. A file that cannot be read, or that does
// not fit in memory with its lists, leaves the lists as they are and prints why on standard
// output; a parse that stops prints "Error reading file".
void readData(const std::string& filepath, long headline, std::vector<std::uint16_t>& impactIndex,
              std::vector<double>& timestamp, std::vector<double>& dates, std::vector<double>& acceleration,
              std::vector<double>& peakg, std::vector<double>& vc);

} // namespace datareader
