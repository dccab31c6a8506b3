/*
 * Runs the Python workbook script through a shell pipe, reads everything it prints, and either
 * parses it into WorkbookContents or, with --dimension, returns it as one string with trailing
 * newlines trimmed. A script that cannot start, or that exits non-zero, throws std::runtime_error.
 */
#include "WorkbookReader.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

std::string runReader(const std::string& arguments) {
    const std::string command = "/usr/bin/python3 " READ_WORKBOOK_SCRIPT " " + arguments;
    // The pclose deleter closes the pipe if an append throws before the explicit close below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, n);
    }
    // release() hands the stream over so that pclose runs only once, here, where its exit status
    // can be checked.
    if (::pclose(pipe.release()) != 0) {
        throw std::runtime_error("workbook reader failed: " + command);
    }
    return output;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

} // namespace

WorkbookContents readWorkbook(const std::string& path) {
    std::istringstream lines(runReader("'" + path + "'"));
    WorkbookContents contents;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields = splitTabs(line);
        // An empty line, or a cell line with fewer than four fields, throws out_of_range. A
        // repeated coordinate keeps the cell from the last line.
        if (fields.at(0) == "sheets") {
            contents.sheetNames.assign(fields.begin() + 1, fields.end());
        } else {
            contents.cells[fields.at(0)] = {fields.at(1), fields.at(2), fields.at(3)};
        }
    }
    return contents;
}

std::string workbookDimension(const std::string& path) {
    std::string dimension = runReader("--dimension '" + path + "'");
    while (!dimension.empty() && dimension.back() == '\n') {
        dimension.pop_back();
    }
    return dimension;
}
