#pragma once

#include <string>

// Runs `command` through the shell, its errors dropped; true when it succeeded. `firstLine`
// takes the first line it printed.
bool runShellCommand(const std::string& command, std::string* firstLine = nullptr);
