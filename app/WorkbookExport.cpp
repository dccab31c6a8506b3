#include "WorkbookExport.h"

#include "ReplacementFile.h"
#include "StandardOutput.h"
#include "WorkbookPackage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <xlsxwriter.h>

namespace {

constexpr const char* kHeaders[] = {"Impact Index", "Timestamp", "Acceleration (g)", "PeakG (g)",
                                    "Velocity Change (m/s)"};

// libxlsxwriter writes a non-finite number as NAN or INF, which spreadsheet programs reject as
// a corrupt file: such a value goes in as the text the data file has for it.
lxw_error writeValue(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, double value) {
    if (std::isfinite(value)) {
        return worksheet_write_number(sheet, row, column, value, nullptr);
    }
    const char* text = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return worksheet_write_string(sheet, row, column, text, nullptr);
}

template <typename T> std::optional<double> entry(const std::vector<T>& list, std::size_t i) {
    return i < list.size() ? std::optional<double>(list[i]) : std::nullopt;
}

// The first error stops the writing.
lxw_error writeCells(lxw_worksheet* sheet, const PlotData& data) {
    for (lxw_col_t column = 0; column < std::size(kHeaders); ++column) {
        if (const lxw_error error = worksheet_write_string(sheet, 0, column, kHeaders[column], nullptr)) {
            return error;
        }
    }
    for (std::size_t i = 0; i < data.acceleration.size(); ++i) {
        // Past the sheet's last row the library answers with its out-of-range error.
        const auto row = static_cast<lxw_row_t>(std::min<std::size_t>(i + 1, LXW_ROW_MAX));
        // Columns D and E exist on impact rows only, E only where D does.
        const std::optional<double> cells[] = {
            entry(data.impactIndex, i),
            entry(data.timestamp, i),
            data.acceleration[i],
            entry(data.peakg, i),
            i < data.peakg.size() ? entry(data.vc, i) : std::nullopt,
        };
        for (lxw_col_t column = 0; column < std::size(cells); ++column) {
            if (!cells[column]) {
                continue;
            }
            if (const lxw_error error = writeValue(sheet, row, column, *cells[column])) {
                return error;
            }
        }
    }
    return LXW_NO_ERROR;
}

} // namespace

void writeWorkbook(const std::string& name, const PlotData& data) {
    // Written beside the target under a temporary name and moved over it only when whole: a
    // failed export leaves no corrupt workbook and keeps the file that was there.
    ReplacementFile file(name);
    if (file.status() == ReplacementFile::Status::NotRegularFile) {
        // Closing the workbook would wait for good on a FIFO without a reader, and a device
        // would swallow the file.
        printLine("The workbook was not written: the chosen path is not a regular file.");
        return;
    }
    if (file.status() != ReplacementFile::Status::Open) {
        printLine(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE));
        return;
    }
    lxw_workbook* workbook = workbook_new(file.temporaryPath().c_str());
    if (workbook == nullptr) {
        printLine("Failed to create the workbook.");
        return;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    if (sheet == nullptr) {
        printLine("Failed to add a worksheet to the workbook.");
    } else if (const lxw_error error = writeCells(sheet, data)) {
        printLine(lxw_strerror(error));
    }
    if (const lxw_error error = workbook_close(workbook)) {
        printLine(lxw_strerror(error));
        return;
    }
    // The library drops the write errors of its temporary files, such as those of a full
    // temporary folder, and closes without an error over a worksheet cut short.
    if (!isWholePackage(file.fd()) || !file.commit()) {
        printLine("The workbook could not be written completely.");
    }
}
