#pragma once

#include "PlotData.h"

#include <string>

// Writes the lists of a data window as a workbook of one worksheet at path `name`: a header
// row, then one row per acceleration sample with impact index, time stamp and acceleration, and
// the peak acceleration and velocity change on the rows of the impacts. A worksheet holds
// 1,048,575 samples; a longer list stops there. Every failure is printed on standard output as
// one line; the cells written before it are still saved if the file can be created.
void writeWorkbook(const std::string& name, const PlotData& data);
