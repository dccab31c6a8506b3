#include "FileSizeLimit.h"

#include "ChildProcess.h"

#include <csignal>
#include <sys/resource.h>

bool withFileSizeLimit(std::size_t bytes, const std::function<bool()>& work) {
    return inChildProcess([&] {
        // Without this, the first write past the limit would kill the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && work();
    });
}
