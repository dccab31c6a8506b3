#pragma once

#include "PlotData.h"

#include <cstddef>

// Whether the workbook file open at `fd` holds the export of `data` whole, where the export
// wrote the first `cellsWritten` cells of its worksheet (WorksheetCells) before it stopped or
// ended. libxlsxwriter writes each part through a temporary file whose write errors it drops,
// so a part with a piece missing, at its end or anywhere in its middle, still goes into a
// package whose directory, sizes and checksums agree with it. So beyond a sound package, every
// byte of the worksheet's rows must be what the export wrote, the shared strings part must
// hold the texts of the text cells, and every other XML part must be whole XML. Throws nothing:
// a check that cannot be done, for want of memory say, answers false.
bool isWholeWorkbook(int fd, const PlotData& data, std::size_t cellsWritten);
