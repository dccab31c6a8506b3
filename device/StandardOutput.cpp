/*
 * Holds stdout's lock over write, newline and flush, keeping threads' lines whole.
 */
#include "StandardOutput.h"

#include <cstdio>

void printLine(std::string_view line) {
    ::flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::funlockfile(stdout);
}
