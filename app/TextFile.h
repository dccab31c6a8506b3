#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The bytes of a file. The buffer is not cleared before the file fills it: for a large file the
// first touch of fresh memory is much of the cost of reading it, and clearing it first would
// touch it twice.
struct FileText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.get(), size}; }
};

// Reads the whole file at `path` into `text` in one go. Gives false, with a one-line
// description of the problem in `error`, when the file cannot be opened or read, is no regular
// file (a FIFO, a device), does not fit in memory or does not hold UTF-8 text; `text` is then
// unspecified.
bool readTextFile(const std::string& path, FileText& text, std::string& error);

// The one-line description of the system error `error` (an errno value) met on the file at
// `path`, as `readTextFile` gives it.
std::string describeFileError(const std::string& path, int error);
