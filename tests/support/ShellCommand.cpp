/*
 * Runs a command through popen, keeps at most 255 characters of its first output line without the
 * newline, and succeeds only on a zero exit status.
 */
#include "ShellCommand.h"

#include <cstdio>
#include <cstring>

bool runShellCommand(const std::string& command, std::string* firstLine) {
    FILE* const pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[256] = {};
    const bool printed = std::fgets(line, sizeof line, pipe) != nullptr;
    // Drains the rest so the command never blocks on a full pipe while pclose waits for it.
    while (std::fgetc(pipe) != EOF) {
    }
    if (firstLine != nullptr) {
        *firstLine = printed ? std::string(line, std::strcspn(line, "\n")) : std::string();
    }
    return ::pclose(pipe) == 0;
}
