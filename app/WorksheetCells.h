#pragma once

#include "PlotData.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// One cell of the exported worksheet. Rows and columns count from 0, as libxlsxwriter takes
// them; row 0 is the header row.
struct WorksheetCell {
    std::size_t row = 0;
    std::uint16_t column = 0;
    double number = 0.0;
    const char* text = nullptr; // set for a text cell, which has no number
};

// The cells of the exported worksheet in the order they are written: the header row, then one
// row per acceleration sample with the impact index, time stamp and acceleration, and the peak
// acceleration and velocity change on the rows of the impacts. The writer and the check of the
// written package walk the same sequence, so they cannot disagree on what the worksheet holds.
class WorksheetCells {
public:
    explicit WorksheetCells(const PlotData& data) : data_(data) {}

    // The next cell, or nothing after the last one.
    std::optional<WorksheetCell> next();

private:
    std::optional<double> sampleEntry(std::size_t sample, std::uint16_t column) const;

    const PlotData& data_;
    std::size_t row_ = 0;
    std::uint16_t column_ = 0;
};
