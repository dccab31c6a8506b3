#pragma once

#include <string>

// A file system mounted for one test and taken away again when this goes: a small tmpfs, one
// file bound over another as containers and Flatpak bind files, or a cloud drive as rclone
// mounts one. Mounting needs root; where it could not be done, lack() says what was missing.
class TestMount {
public:
    // A tmpfs at the folder `at` with mount options such as "size=1m,nr_inodes=8".
    static TestMount tmpfs(const std::string& at, const std::string& options);
    // The file `source` mounted over the file `at`.
    static TestMount bindFile(const std::string& source, const std::string& at);
    // The folder `remote` served at the folder `at` by rclone without its write cache, as its
    // FUSE mount of a cloud drive is by default: a file opened for writing must be truncated,
    // one opened for writing cannot be read, and extended attributes answer EIO.
    static TestMount cloudDrive(const std::string& remote, const std::string& at);

    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return lack_.empty(); }
    const std::string& lack() const { return lack_; }

private:
    TestMount(std::string at, std::string lack) : at_(std::move(at)), lack_(std::move(lack)) {}

    std::string at_;
    std::string lack_;
};
