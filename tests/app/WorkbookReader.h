#pragma once

#include <map>
#include <string>
#include <vector>

// A workbook as openpyxl (Debian's python3-openpyxl) reads it back: an independent reader of
// the files libxlsxwriter writes.
struct WorkbookContents {
    struct Cell {
        std::string type;   // Python type: str, int, float, datetime...
        std::string value;  // Python repr: 'Impact Index', 1, 1700000000.5
        std::string format; // number format; "General" when the cell has none
        bool operator==(const Cell&) const = default;
    };
    std::vector<std::string> sheetNames;
    std::map<std::string, Cell> cells; // by coordinate, e.g. "B2"; empty cells are absent
};

WorkbookContents readWorkbook(const std::string& path);

// The first sheet's dimension, e.g. "A1:E7".
std::string workbookDimension(const std::string& path);
