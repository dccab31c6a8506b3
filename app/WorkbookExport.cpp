#include "WorkbookExport.h"

#include "ClassicNumericLocale.h"
#include "ReplacementFile.h"
#include "StandardOutput.h"
#include "WorkbookPackage.h"
#include "WorksheetCells.h"

#include <algorithm>
#include <optional>
#include <xlsxwriter.h>

namespace {

struct CellsWritten {
    lxw_error error = LXW_NO_ERROR;
    std::size_t count = 0;
};

// The first error stops the writing; the cells before it stay in the worksheet.
CellsWritten writeCells(lxw_worksheet* sheet, const PlotData& data) {
    WorksheetCells cells(data);
    CellsWritten written;
    while (const std::optional<WorksheetCell> cell = cells.next()) {
        // Past the sheet's last row the library answers with its out-of-range error.
        const auto row = static_cast<lxw_row_t>(std::min<std::size_t>(cell->row, LXW_ROW_MAX));
        written.error = cell->text != nullptr
                            ? worksheet_write_string(sheet, row, cell->column, cell->text, nullptr)
                            : worksheet_write_number(sheet, row, cell->column, cell->number, nullptr);
        if (written.error != LXW_NO_ERROR) {
            return written;
        }
        ++written.count;
    }
    return written;
}

} // namespace

void writeWorkbook(const std::string& name, const PlotData& data) noexcept {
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
    // libxlsxwriter formats numbers in the thread's locale, and one with a decimal comma makes
    // them into text that no spreadsheet program reads as a number.
    const ClassicNumericLocale numbers;
    lxw_workbook* workbook = workbook_new(file.temporaryPath().c_str());
    if (workbook == nullptr) {
        printLine("Failed to create the workbook.");
        return;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    CellsWritten written;
    if (sheet == nullptr) {
        printLine("Failed to add a worksheet to the workbook.");
    } else if (written = writeCells(sheet, data); written.error != LXW_NO_ERROR) {
        printLine(lxw_strerror(written.error));
    }
    if (const lxw_error error = workbook_close(workbook)) {
        printLine(lxw_strerror(error));
        return;
    }
    // The library drops the write errors of its temporary files, such as those of a temporary
    // folder that is full for a moment, and closes without an error over a worksheet cut short
    // or with a piece missing from its middle.
    if (!isWholeWorkbook(file.fd(), data, written.count) || !file.commit()) {
        printLine("The workbook could not be written completely.");
    }
}
