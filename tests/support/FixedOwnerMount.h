#pragma once

#include <string>

// A file system mounted as a shared USB stick often is: every file shows root as its owner and
// group and mode 0777 whoever made it, anyone may write, and chown and chmod are refused. exFAT
// through FUSE on a loop device, mounted at a new folder inside `folder`; it needs root,
// /dev/fuse and the exFAT tools, and says what it lacked where it could not be mounted.
class FixedOwnerMount {
public:
    explicit FixedOwnerMount(const std::string& folder);
    ~FixedOwnerMount();
    FixedOwnerMount(const FixedOwnerMount&) = delete;
    FixedOwnerMount& operator=(const FixedOwnerMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& lack() const { return lack_; }
    // The folder the file system is mounted at.
    const std::string& path() const { return path_; }

private:
    std::string image_;
    std::string path_;
    std::string loopDevice_;
    bool mounted_ = false;
    std::string lack_;
};
