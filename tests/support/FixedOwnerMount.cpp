/*
 * Builds an 8 MiB exFAT image, attaches it to a loop device and mounts it through FUSE with owner
 * 0 and umask 000. It stops at the first missing piece and names it in lack_. The destructor
 * undoes only steps that succeeded: it unmounts, then detaches the loop device.
 */
#include "FixedOwnerMount.h"

#include "ShellCommand.h"

#include <filesystem>
#include <unistd.h>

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
    if (!runShellCommand("truncate -s 8M '" + image_ + "' && mkfs.exfat '" + image_ + "'")) {
        lack_ = "mkfs.exfat (Debian's exfatprogs)";
        return;
    }
    // --show prints the device name into loopDevice_; an empty answer also counts as failure.
    if (!runShellCommand("losetup --find --show '" + image_ + "'", &loopDevice_) || loopDevice_.empty()) {
        lack_ = "a free loop device";
        return;
    }
    mounted_ = runShellCommand("mount.exfat-fuse -o uid=0,gid=0,umask=000 '" + loopDevice_ + "' '" + path_ + "'");
    if (!mounted_) {
        lack_ = "mount.exfat-fuse (Debian's exfat-fuse) and a FUSE mount";
    }
}

FixedOwnerMount::~FixedOwnerMount() {
    if (mounted_) {
        runShellCommand("umount '" + path_ + "'");
    }
    if (!loopDevice_.empty()) {
        runShellCommand("losetup --detach '" + loopDevice_ + "'");
    }
}
