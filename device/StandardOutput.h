#pragma once

#include <string_view>

// Prints one line on standard output and flushes it, so that the line is there at once even
// when standard output is a pipe. Safe from any thread.
void printLine(std::string_view line);
