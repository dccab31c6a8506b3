#include "WorksheetScan.h"

#include "NumberText.h"
#include "XmlShape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Every element of the rows is far shorter than this, and the prolog of the worksheet ends within
// it: no more is kept back for the next piece than one element that the piece cut through.
constexpr std::size_t kLookahead = WorksheetScan::kMaxLeftOver;
// The epilog is a few hundred bytes; more is not what the export wrote.
constexpr std::size_t kMaxEpilog = 1 << 16;
constexpr std::size_t kRowsPerBlock = 16;
// Longer than "%f" writes the largest double.
constexpr std::size_t kMaxNumberText = 512;

constexpr std::string_view kRowsStart = "<sheetData>";
constexpr std::string_view kNoRows = "<sheetData/>";
constexpr std::string_view kRowsEnd = "</sheetData>";
constexpr std::string_view kRowEnd = "</row>";

char* append(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// libxlsxwriter 1.1.4 writes a cell's number with "%.16G", so a whole number below 10^15 as its
// digits: those of every impact index, which are compared that way several times faster. Any
// other faithful form of a number passes too, as another build of the library may write one.
bool holdsNumber(std::string_view text, double value) {
    if (std::fabs(value) < 1e15 && value == std::trunc(value) && (value != 0 || !std::signbit(value))) {
        char digits[24];
        const char* const end = std::to_chars(digits, std::end(digits), static_cast<std::int64_t>(value)).ptr;
        if (text == std::string_view(digits, static_cast<std::size_t>(end - digits))) {
            return true;
        }
    }
    return isFaithfulNumber(text, value);
}

char columnLetter(std::uint16_t column) {
    // The export writes columns A to E only.
    return static_cast<char>('A' + column);
}

// Reads the column number at the start of `bytes` into `value`; gives its length, 0 if none.
std::size_t leadingNumber(std::string_view bytes, unsigned& value) {
    const auto [end, error] =
        std::from_chars(bytes.data(), bytes.data() + std::min<std::size_t>(bytes.size(), 5), value);
    return error == std::errc() ? static_cast<std::size_t>(end - bytes.data()) : 0;
}

} // namespace

WorksheetScan::WorksheetScan(const PlotData& data, std::size_t cellsWritten)
    : cellsWritten_(cellsWritten), cells_(data), unread_(cellsWritten) {
    advance();
}

std::optional<std::size_t> WorksheetScan::scan(std::string_view bytes) {
    const std::size_t scanned = scanUpTo(bytes, false);
    return phase_ == Phase::Wrong ? std::nullopt : std::optional<std::size_t>(scanned);
}

bool WorksheetScan::finish(std::string_view rest) {
    scanUpTo(rest, true);
    if (phase_ != Phase::Epilog) {
        return false;
    }
    const bool noRows = prolog_.ends_with(kNoRows);
    const std::string whole = noRows ? prolog_ + epilog_ : prolog_ + std::string(kRowsEnd) + epilog_;
    const std::string dimension = "<dimension ref=\"" + expectedDimension() + "\"/>";
    return isWellFormedXml(whole) && prolog_.find(dimension) != std::string::npos;
}

std::size_t WorksheetScan::scanUpTo(std::string_view bytes, bool atEnd) {
    std::size_t at = 0;
    while (phase_ != Phase::Wrong && at < bytes.size() && (atEnd || bytes.size() - at >= kLookahead)) {
        const std::string_view rest = bytes.substr(at);
        std::size_t used = 0;
        switch (phase_) {
        case Phase::Prolog:
            used = scanProlog(rest);
            break;
        case Phase::Rows:
            used = scanRows(rest);
            break;
        default:
            used = rest.size();
            epilog_.append(rest);
            if (epilog_.size() > kMaxEpilog) {
                used = 0;
            }
        }
        if (used == 0) {
            phase_ = Phase::Wrong;
        }
        at += used;
    }
    return at;
}

std::size_t WorksheetScan::scanProlog(std::string_view bytes) {
    const std::string_view prolog = bytes.substr(0, kLookahead);
    const std::size_t start = prolog.find("<sheetData");
    if (start == std::string_view::npos) {
        return 0;
    }
    const std::string_view rest = prolog.substr(start);
    if (rest.starts_with(kNoRows) && !next_) {
        phase_ = Phase::Epilog;
        prolog_ = prolog.substr(0, start + kNoRows.size());
    } else if (rest.starts_with(kRowsStart)) {
        phase_ = Phase::Rows;
        prolog_ = prolog.substr(0, start + kRowsStart.size());
    } else {
        return 0;
    }
    return prolog_.size();
}

std::size_t WorksheetScan::scanRows(std::string_view bytes) {
    if (!inRow_) {
        if (next_) {
            return scanRowStart(bytes);
        }
        if (!bytes.starts_with(kRowsEnd) || !spansMatchCells()) {
            return 0;
        }
        phase_ = Phase::Epilog;
        return kRowsEnd.size();
    }
    if (next_ && next_->row == row_) {
        return scanCell(bytes);
    }
    inRow_ = false;
    return bytes.starts_with(kRowEnd) ? kRowEnd.size() : 0;
}

// <row r="N" spans="first:last">, N the row of the next cell written.
std::size_t WorksheetScan::scanRowStart(std::string_view bytes) {
    char number[24];
    rowNumber_.assign(number, std::to_chars(number, std::end(number), next_->row + 1).ptr);
    char start[64];
    char* out = append(start, "<row r=\"");
    out = append(out, rowNumber_);
    out = append(out, "\" spans=\"");
    std::size_t at = static_cast<std::size_t>(out - start);
    if (!bytes.starts_with(std::string_view(start, at))) {
        return 0;
    }
    unsigned first = 0;
    unsigned last = 0;
    const std::size_t firstLength = leadingNumber(bytes.substr(at), first);
    at += firstLength;
    if (firstLength == 0 || bytes.substr(at, 1) != ":") {
        return 0;
    }
    const std::size_t lastLength = leadingNumber(bytes.substr(++at), last);
    at += lastLength;
    if (lastLength == 0 || bytes.substr(at, 2) != "\">") {
        return 0;
    }
    const std::size_t block = next_->row / kRowsPerBlock;
    if (block_ != block) {
        if (!spansMatchCells()) {
            return 0;
        }
        block_ = block;
        spanFirst_ = first;
        spanLast_ = last;
        blockFirstColumn_ = next_->column;
        blockLastColumn_ = next_->column;
    } else if (first != spanFirst_ || last != spanLast_) {
        return 0;
    }
    inRow_ = true;
    row_ = next_->row;
    return at + 2;
}

// <c r="REF"><v>NUMBER</v></c>, or <c r="REF" t="s"><v>INDEX</v></c> for a text.
std::size_t WorksheetScan::scanCell(std::string_view bytes) {
    constexpr std::string_view kValueEnd = "</v></c>";
    char expected[128];
    char* const end = std::end(expected);
    char* out = append(expected, "<c r=\"");
    *out++ = columnLetter(next_->column);
    out = append(out, rowNumber_);
    if (next_->text != nullptr) {
        const std::string_view text = next_->text;
        const auto known = std::find(sharedStrings_.begin(), sharedStrings_.end(), text);
        const std::size_t index = static_cast<std::size_t>(known - sharedStrings_.begin());
        if (known == sharedStrings_.end()) {
            sharedStrings_.push_back(text);
        }
        ++textCells_;
        out = append(out, "\" t=\"s\"><v>");
        out = std::to_chars(out, end, index).ptr;
    } else {
        out = append(out, "\"><v>");
    }
    const std::string_view start(expected, static_cast<std::size_t>(out - expected));
    if (!bytes.starts_with(start)) {
        return 0;
    }
    std::size_t length = start.size();
    if (next_->text == nullptr) {
        // A number in any form is far shorter than the bytes looked through at once.
        const std::size_t valueEnd = bytes.substr(0, length + kMaxNumberText).find(kValueEnd, length);
        if (valueEnd == std::string_view::npos ||
            !holdsNumber(bytes.substr(length, valueEnd - length), next_->number)) {
            return 0;
        }
        length = valueEnd;
    }
    if (bytes.substr(length, kValueEnd.size()) != kValueEnd) {
        return 0;
    }
    blockFirstColumn_ = std::min(blockFirstColumn_, next_->column);
    blockLastColumn_ = std::max(blockLastColumn_, next_->column);
    lastColumn_ = std::max(lastColumn_, next_->column);
    advance();
    return length + kValueEnd.size();
}

void WorksheetScan::advance() {
    next_ = unread_ > 0 ? cells_.next() : std::nullopt;
    if (next_) {
        --unread_;
    }
}

// The spans of the rows of the last block are the columns of its cells, counted from 1.
bool WorksheetScan::spansMatchCells() const {
    return !block_ || (spanFirst_ == blockFirstColumn_ + 1u && spanLast_ == blockLastColumn_ + 1u);
}

// The range of the cells written, as libxlsxwriter gives it: a single cell by its reference.
std::string WorksheetScan::expectedDimension() const {
    if (cellsWritten_ <= 1) {
        return "A1";
    }
    return "A1:" + std::string(1, columnLetter(lastColumn_)) + std::to_string(row_ + 1);
}
