#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The bytes of a file. For a large file the first touch of fresh memory is much of the cost of
// reading it: the buffer is not cleared before the file fills it, which would touch it twice, and
// it asks for huge pages (see HugePages.h).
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
