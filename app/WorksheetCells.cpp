#include "WorksheetCells.h"

#include <cmath>
#include <iterator>

namespace {

constexpr const char* kHeaders[] = {"Impact Index", "Timestamp", "Acceleration (g)", "PeakG (g)",
                                    "Velocity Change (m/s)"};
constexpr auto kColumns = static_cast<std::uint16_t>(std::size(kHeaders));

template <typename T> std::optional<double> entry(const std::vector<T>& list, std::size_t i) {
    return i < list.size() ? std::optional<double>(list[i]) : std::nullopt;
}

// libxlsxwriter writes a non-finite number as NAN or INF, which spreadsheet programs reject as
// a corrupt file: such a value goes in as the text the data file has for it.
WorksheetCell valueCell(std::size_t row, std::uint16_t column, double value) {
    if (std::isfinite(value)) {
        return {row, column, value, nullptr};
    }
    return {row, column, 0.0, std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf")};
}

} // namespace

std::optional<double> WorksheetCells::sampleEntry(std::size_t sample, std::uint16_t column) const {
    switch (column) {
    case 0:
        return entry(data_.impactIndex, sample);
    case 1:
        return entry(data_.timestamp, sample);
    case 2:
        return data_.acceleration[sample];
    case 3:
        return entry(data_.peakg, sample);
    default:
        // Column E exists only where column D does.
        return sample < data_.peakg.size() ? entry(data_.vc, sample) : std::nullopt;
    }
}

std::optional<WorksheetCell> WorksheetCells::next() {
    for (;; ++row_, column_ = 0) {
        if (row_ == 0) {
            if (column_ < kColumns) {
                const std::uint16_t column = column_++;
                return WorksheetCell{0, column, 0.0, kHeaders[column]};
            }
            continue;
        }
        const std::size_t sample = row_ - 1;
        if (sample >= data_.acceleration.size()) {
            return std::nullopt;
        }
        while (column_ < kColumns) {
            const std::uint16_t column = column_++;
            if (const std::optional<double> value = sampleEntry(sample, column)) {
                return valueCell(row_, column, *value);
            }
        }
    }
}
