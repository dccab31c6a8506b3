// The data text file reader, on whatever a file chosen in "Open File..." might hold: the UTF-8
// check that guards the read, then the parse into the six lists of a data window.
#include "DataTextReader.h"
#include "Utf8.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// What every user of the lists relies on: after a read that stopped at a bad field the lists
// differ by at most the one entry of that field.
bool listsAgree(const std::vector<std::uint16_t>& impactIndex, const std::vector<double>& timestamp,
                const std::vector<double>& dates, const std::vector<double>& acceleration,
                const std::vector<double>& peakg, const std::vector<double>& vc) {
    const auto oneAhead = [](std::size_t longer, std::size_t shorter) {
        return longer == shorter || longer == shorter + 1;
    };
    return timestamp.size() == dates.size() && oneAhead(impactIndex.size(), timestamp.size()) &&
           oneAhead(dates.size(), acceleration.size()) && oneAhead(peakg.size(), vc.size()) &&
           peakg.size() <= acceleration.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!utf8::isWellFormed({data, size})) {
        return 0; // the reader turns such a file away before parsing
    }
    std::vector<std::uint16_t> impactIndex{7};
    std::vector<double> timestamp{1.0}, dates{2.0}, acceleration{3.0}, peakg{4.0}, vc{5.0};
    const auto outcome =
        datareader::parseDataText(text, 0, impactIndex, timestamp, dates, acceleration, peakg, vc);
    if (!listsAgree(impactIndex, timestamp, dates, acceleration, peakg, vc) ||
        (outcome == datareader::ParseOutcome::Complete &&
         (impactIndex.size() != acceleration.size() || peakg.size() != vc.size()))) {
        __builtin_trap();
    }
    return 0;
}
