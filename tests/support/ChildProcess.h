#pragma once

#include <functional>

// Runs `work` in a forked child process, so that what it changes of the process (limits, user,
// signals) dies with the child. Gives work's answer; false when the child did not finish.
// Output the child prints reaches the parent's standard output.
bool inChildProcess(const std::function<bool()>& work);
