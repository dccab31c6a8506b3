#pragma once

#include "PlotData.h"
#include "WorksheetCells.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Follows the worksheet part of an exported workbook as it is inflated, piece by piece, and
// tells whether it holds exactly the first `cellsWritten` cells of the export in the form
// libxlsxwriter writes them: rows r=1..N in order, each with the cells written in it, every
// number in a faithful form of its value (see isFaithfulNumber), and whole XML before and after
// the rows. Each byte of the rows is matched, so a piece missing anywhere in them, even inside
// one number, is noticed unless it leaves the same number.
// The part is never held whole: a worksheet of a million rows inflates to tens of megabytes.
class WorksheetScan {
public:
    // The most bytes scan() leaves over: less than the longest element it looks for.
    static constexpr std::size_t kMaxLeftOver = 4096;

    WorksheetScan(const PlotData& data, std::size_t cellsWritten);

    // Looks through the next bytes of the part as far as they hold whole elements, and gives
    // how many bytes that was; the rest must come again in front of the next bytes. Nothing
    // once the part is known to differ.
    std::optional<std::size_t> scan(std::string_view bytes);
    // At the part's end, with the bytes left over: whether the whole part was as expected.
    bool finish(std::string_view rest);

    // The texts of the text cells in the order of their shared-string indexes, and the number
    // of cells that refer to them: what the shared strings part must hold.
    const std::vector<std::string_view>& sharedStrings() const { return sharedStrings_; }
    std::size_t textCells() const { return textCells_; }

private:
    enum class Phase { Prolog, Rows, Epilog, Wrong };

    std::size_t scanUpTo(std::string_view bytes, bool atEnd);
    std::size_t scanProlog(std::string_view bytes);
    std::size_t scanRows(std::string_view bytes);
    std::size_t scanRowStart(std::string_view bytes);
    std::size_t scanCell(std::string_view bytes);
    void advance();
    bool spansMatchCells() const;
    std::string expectedDimension() const;

    Phase phase_ = Phase::Prolog;
    std::string prolog_; // up to and including the start of the rows
    std::string epilog_; // from the end of the rows

    const std::size_t cellsWritten_;
    WorksheetCells cells_;
    std::size_t unread_;                // cells written that were not yet taken from cells_
    std::optional<WorksheetCell> next_; // the cell the rows must hold next

    bool inRow_ = false;
    std::size_t row_ = 0;   // the open row, or the last one
    std::string rowNumber_; // of the open row, as written in its references

    // libxlsxwriter gives all rows of a block of 16 the columns its cells span.
    std::optional<std::size_t> block_;
    unsigned spanFirst_ = 0;
    unsigned spanLast_ = 0;
    std::uint16_t blockFirstColumn_ = 0;
    std::uint16_t blockLastColumn_ = 0;

    std::uint16_t lastColumn_ = 0; // the highest column of a cell, for the worksheet's dimension

    std::vector<std::string_view> sharedStrings_;
    std::size_t textCells_ = 0;
};
