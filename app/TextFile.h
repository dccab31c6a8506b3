#pragma once

#include <string>

// Reads the whole file at `path` into `text` in one go. Gives false, with a one-line
// description of the problem in `error`, when the file cannot be opened or read, is no regular
// file (a FIFO, a device) or does not hold UTF-8 text; `text` is then unspecified.
bool readTextFile(const std::string& path, std::string& text, std::string& error);
