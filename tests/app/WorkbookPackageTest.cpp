#include "WorkbookPackage.h"
#include "FileDescriptor.h"
#include "Printed.h"
#include "TempDirectory.h"
#include "WorkbookExport.h"
#include "WorksheetCells.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Four impacts of 100 samples, with a number in exponent form and a NaN that goes in as text.
PlotData fourImpacts() {
    PlotData data;
    for (int i = 0; i < 400; ++i) {
        data.impactIndex.push_back(static_cast<std::uint16_t>(i / 100 + 1));
        data.timestamp.push_back(1700000000.0 + i * 0.25);
        data.acceleration.push_back((i % 37) * 0.125 - 2.0);
    }
    data.acceleration[250] = std::numeric_limits<double>::quiet_NaN();
    data.peakg = {1e300, 3.5, 4.25, 2.0};
    data.vc = {1.96, 2.5, 0.75, 1.0};
    return data;
}

std::size_t cellCount(const PlotData& data) {
    WorksheetCells cells(data);
    std::size_t count = 0;
    while (cells.next()) {
        ++count;
    }
    return count;
}

Parts partsOf(const std::string& path) {
    Parts parts;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    if (archive == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return parts;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t entry;
        zip_stat_index(archive, index, 0, &entry);
        std::string bytes(entry.size, '\0');
        zip_file_t* part = zip_fopen_index(archive, index, 0);
        EXPECT_EQ(zip_fread(part, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_fclose(part);
        parts.emplace_back(zip_get_name(archive, index, 0), std::move(bytes));
    }
    zip_discard(archive);
    return parts;
}

// The parts of the workbook exported from `data` into `directory`.
Parts exportedParts(const TempDirectory& directory, const PlotData& data) {
    const std::string exported = directory.file("export.xlsx");
    testing::internal::CaptureStdout();
    writeWorkbook(exported, data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return partsOf(exported);
}

std::string* partNamed(Parts& parts, const std::string& name) {
    for (auto& [partName, bytes] : parts) {
        if (partName == name) {
            return &bytes;
        }
    }
    ADD_FAILURE() << "no part " << name;
    return nullptr;
}

// A package of `parts` whose directory, sizes and checksums libzip makes to agree with them.
void writePackage(const std::string& path, const Parts& parts) {
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

bool isWhole(const std::string& path, const PlotData& data, std::size_t cellsWritten) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.valid() && isWholeWorkbook(file.get(), data, cellsWritten);
}

// A piece cut out of one part: from `offset` bytes past the first `from` to `endOffset` bytes
// past the first `to` that follows.
struct Cut {
    const char* what;
    const char* part;
    const char* from;
    std::size_t offset;
    const char* to;
    std::size_t endOffset;
};

const Cut kCuts[] = {
    // What a temporary folder full for a moment did: the XML is still well-formed.
    {"whole rows from the middle", "xl/worksheets/sheet1.xml", "<row r=\"150\"", 0, "<row r=\"200\"", 0},
    {"from inside a row's tag to inside a number", "xl/worksheets/sheet1.xml", "<row r=\"120\"", 7,
     "<c r=\"B130\"><v>", 17},
    {"one digit of a number", "xl/worksheets/sheet1.xml", "<c r=\"B100\"><v>", 18, "<c r=\"B100\"><v>", 19},
    {"a digit of an exponent", "xl/worksheets/sheet1.xml", "<c r=\"D2\"><v>1E+", 17, "<c r=\"D2\"><v>1E+",
     18},
    {"the colon of a row's spans", "xl/worksheets/sheet1.xml", "<row r=\"77\" spans=\"1", 20,
     "<row r=\"77\" spans=\"1", 21},
    {"the last cell written", "xl/worksheets/sheet1.xml", "<c r=\"C401\">", 0, "</row></sheetData>", 0},
    {"a shared string", "xl/sharedStrings.xml", "<si><t>nan</t></si>", 0, "</sst>", 0},
    {"from the middle of the theme", "xl/theme/theme1.xml", "<a:fontScheme", 5, "</a:fontScheme>", 3},
};

TEST(WorkbookPackage, RefusesAPartWithAPieceCutOutWhoseChecksumMatches) {
    const TempDirectory directory;
    const PlotData data = fourImpacts();
    const Parts parts = exportedParts(directory, data);
    const std::size_t cells = cellCount(data);

    // The package made again as it was: what the cuts below change is the only difference.
    const std::string whole = directory.file("whole.xlsx");
    writePackage(whole, parts);
    EXPECT_TRUE(isWhole(whole, data, cells));

    for (const Cut& cut : kCuts) {
        Parts cutParts = parts;
        std::string* bytes = partNamed(cutParts, cut.part);
        ASSERT_NE(bytes, nullptr) << cut.what;
        const std::size_t from = bytes->find(cut.from);
        const std::size_t to = bytes->find(cut.to, from);
        ASSERT_NE(from, std::string::npos) << cut.what;
        ASSERT_NE(to, std::string::npos) << cut.what;
        ASSERT_LT(from + cut.offset, to + cut.endOffset) << cut.what;
        bytes->erase(from + cut.offset, to + cut.endOffset - from - cut.offset);
        const std::string path = directory.file("cut.xlsx");
        writePackage(path, cutParts);
        EXPECT_FALSE(isWhole(path, data, cells)) << cut.what;
    }
}

// The worksheet of `parts` with each number cell's value written by `write` in place of the
// library's own form.
Parts withNumbersWrittenAs(Parts parts, const PlotData& data, std::string (*write)(double)) {
    std::string* sheet = partNamed(parts, "xl/worksheets/sheet1.xml");
    WorksheetCells cells(data);
    std::size_t at = 0;
    while (const std::optional<WorksheetCell> cell = cells.next()) {
        if (sheet == nullptr || cell->text != nullptr) {
            continue;
        }
        const std::string start = "<c r=\"" + std::string(1, static_cast<char>('A' + cell->column)) +
                                  std::to_string(cell->row + 1) + "\"><v>";
        const std::size_t value = sheet->find(start, at) + start.size();
        const std::size_t valueEnd = sheet->find('<', value);
        sheet->replace(value, valueEnd - value, write(cell->number));
        at = value;
    }
    return parts;
}

TEST(WorkbookPackage, TakesNumbersInAnyFaithfulFormAndRefusesOneCutShort) {
    // A libxlsxwriter that writes numbers otherwise, as one built to write the shortest text
    // that reads back as the number does, or a later one.
    const TempDirectory directory;
    const PlotData data = fourImpacts();
    const Parts exported = exportedParts(directory, data);
    const std::size_t cells = cellCount(data);
    struct Form {
        const char* what;
        std::string (*write)(double);
    };
    const Form forms[] = {
        {"%.17g", [](double value) { return printed("%.17g", value); }},
        {"%.15E", [](double value) { return printed("%.15E", value); }},
        {"shortest",
         [](double value) {
             char text[64];
             return std::string(text, std::to_chars(text, std::end(text), value).ptr);
         }},
    };
    for (const Form& form : forms) {
        const std::string path = directory.file("written.xlsx");
        const Parts parts = withNumbersWrittenAs(exported, data, form.write);
        writePackage(path, parts);
        EXPECT_TRUE(isWhole(path, data, cells)) << form.what;

        // The first digit after the point of a velocity change, 1.96, cut out.
        Parts cut = parts;
        std::string* sheet = partNamed(cut, "xl/worksheets/sheet1.xml");
        ASSERT_NE(sheet, nullptr);
        sheet->erase(sheet->find("<c r=\"E2\"><v>1.") + 15, 1);
        writePackage(path, cut);
        EXPECT_FALSE(isWhole(path, data, cells)) << form.what;
    }
}

// The export stops at its first failed write, maybe in the middle of a row; the workbook then
// holds the cells before it, and exactly those.
TEST(WorkbookPackage, HoldsExactlyTheCellsWrittenBeforeAnError) {
    const TempDirectory directory;
    const PlotData data = fourImpacts();
    // Up to row 58, column B: row 2 has five cells, rows 3 to 57 three.
    constexpr std::size_t kWritten = 5 + 5 + 55 * 3 + 2;
    const std::string path = directory.file("stopped.xlsx");
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    WorksheetCells cells(data);
    for (std::size_t i = 0; i < kWritten; ++i) {
        const WorksheetCell cell = *cells.next();
        const auto row = static_cast<lxw_row_t>(cell.row);
        if (cell.text != nullptr) {
            worksheet_write_string(sheet, row, cell.column, cell.text, nullptr);
        } else {
            worksheet_write_number(sheet, row, cell.column, cell.number, nullptr);
        }
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    EXPECT_TRUE(isWhole(path, data, kWritten));
    EXPECT_FALSE(isWhole(path, data, kWritten + 1)) << "a cell written is missing";
    EXPECT_FALSE(isWhole(path, data, kWritten - 1)) << "a cell more than written";
}

} // namespace
