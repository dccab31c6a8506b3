#pragma once

#include "PlotData.h"

#include <string>

// Writes the lists of a data window as a workbook of one worksheet at path `name`: a header
// row, then one row per acceleration sample with impact index, time stamp and acceleration, and
// the peak acceleration and velocity change on the rows of the impacts. A worksheet holds
// 1,048,575 samples; a longer list stops there. Every failure is printed on standard output as
// one line; the cells written before a failed cell are still saved. The workbook replaces the
// regular file at `name` (through a symbolic link, the file it points to) only once written
// whole: a failed export leaves whatever was there as it was, and no partial workbook. A path
// that holds something other than a regular file is refused before anything is written.
// Throws nothing: a lack of memory is one more failure printed.
void writeWorkbook(const std::string& name, const PlotData& data) noexcept;
