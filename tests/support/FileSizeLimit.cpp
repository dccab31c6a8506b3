#include "FileSizeLimit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

bool withFileSizeLimit(std::size_t bytes, const std::function<bool()>& work) {
    // Nothing buffered may be printed twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Without this, the first write past the limit would kill the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
        const bool done = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && work();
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
