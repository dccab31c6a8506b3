#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

bool inChildProcess(const std::function<bool()>& work) {
    // Nothing buffered may be printed twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = work();
        std::fflush(nullptr);
        // No exit handlers: they belong to the test process.
        ::_exit(done ? 0 : 1);
    }
    if (child < 0) {
        return false;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
