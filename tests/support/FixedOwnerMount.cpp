#include "FixedOwnerMount.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Runs a shell command; true when it succeeded. `firstLine` takes the first line it printed.
bool run(const std::string& command, std::string* firstLine = nullptr) {
    FILE* const pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[256] = {};
    const bool printed = std::fgets(line, sizeof line, pipe) != nullptr;
    while (std::fgetc(pipe) != EOF) {
    }
    if (firstLine != nullptr) {
        *firstLine = printed ? std::string(line, std::strcspn(line, "\n")) : std::string();
    }
    return ::pclose(pipe) == 0;
}

} // namespace

FixedOwnerMount::FixedOwnerMount(const std::string& folder)
    : image_(folder + "/stick.img"), path_(folder + "/stick") {
    if (::geteuid() != 0) {
        lack_ = "root, to mount a file system";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        lack_ = "/dev/fuse";
        return;
    }
    std::filesystem::create_directory(path_);
    if (!run("truncate -s 8M '" + image_ + "' && mkfs.exfat '" + image_ + "'")) {
        lack_ = "mkfs.exfat (Debian's exfatprogs)";
        return;
    }
    if (!run("losetup --find --show '" + image_ + "'", &loopDevice_) || loopDevice_.empty()) {
        lack_ = "a free loop device";
        return;
    }
    mounted_ = run("mount.exfat-fuse -o uid=0,gid=0,umask=000 '" + loopDevice_ + "' '" + path_ + "'");
    if (!mounted_) {
        lack_ = "mount.exfat-fuse (Debian's exfat-fuse) and a FUSE mount";
    }
}

FixedOwnerMount::~FixedOwnerMount() {
    if (mounted_) {
        run("umount '" + path_ + "'");
    }
    if (!loopDevice_.empty()) {
        run("losetup --detach '" + loopDevice_ + "'");
    }
}
