#pragma once

#include <cstddef>
#include <functional>

// Runs `work` in a child process in which no file may grow past `bytes`, as if the disk filled
// up there: a write past the limit fails with EFBIG. The limit lives and dies with the child,
// so it cannot hit the test process's own files. Gives work's answer; false when the child
// did not finish. Output the child prints reaches the parent's standard output.
bool withFileSizeLimit(std::size_t bytes, const std::function<bool()>& work);
