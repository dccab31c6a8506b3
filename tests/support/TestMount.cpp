#include "TestMount.h"

#include "ShellCommand.h"

#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

std::string lackOfRoot() {
    return ::geteuid() == 0 ? std::string() : "root, to mount a file system";
}

std::string mountLack(const char* source, const std::string& at, const char* type, unsigned long flags,
                      const char* options) {
    if (std::string lack = lackOfRoot(); !lack.empty()) {
        return lack;
    }
    if (::mount(source, at.c_str(), type, flags, options) != 0) {
        return std::string("a mount: ") + std::strerror(errno);
    }
    return {};
}

bool isFuseMount(const std::string& at) {
    struct statfs system {};
    return ::statfs(at.c_str(), &system) == 0 && static_cast<unsigned long>(system.f_type) == FUSE_SUPER_MAGIC;
}

} // namespace

TestMount TestMount::tmpfs(const std::string& at, const std::string& options) {
    return TestMount(at, mountLack("tmpfs", at, "tmpfs", 0, options.c_str()));
}

TestMount TestMount::bindFile(const std::string& source, const std::string& at) {
    return TestMount(at, mountLack(source.c_str(), at, nullptr, MS_BIND, nullptr));
}

TestMount TestMount::cloudDrive(const std::string& remote, const std::string& at) {
    std::string lack = lackOfRoot();
    if (lack.empty() && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        lack = "/dev/fuse";
    }
    // The daemon's parent returns once the mount is ready.
    if (lack.empty() && (!runShellCommand("rclone mount --vfs-cache-mode off --daemon '" + remote + "' '" + at + "'") ||
                         !isFuseMount(at))) {
        lack = "rclone (Debian's rclone) and a FUSE mount";
    }
    return TestMount(at, std::move(lack));
}

TestMount::~TestMount() {
    if (mounted()) {
        // Lazily where a test left a file open there.
        if (::umount2(at_.c_str(), 0) != 0) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
}
