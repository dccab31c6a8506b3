#pragma once

#include <string>
#include <sys/types.h>

// A file system mounted for one test and taken away again when this goes: a small tmpfs, one
// file bound over another as containers and Flatpak bind files, a cloud drive as rclone mounts
// one, a btrfs or XFS disk, or a folder served over SFTP to sshfs. Mounting needs root;
// where it could not be done, lack() says what was missing.
class TestMount {
public:
    enum class DiskFormat { Btrfs, Xfs };

    // A tmpfs at the folder `at` with mount options such as "size=1m,nr_inodes=8".
    static TestMount tmpfs(const std::string& at, const std::string& options);
    // The file `source` mounted over the file `at`.
    static TestMount bindFile(const std::string& source, const std::string& at);
    // The folder `remote` served at the folder `at` by rclone without its write cache, as its
    // FUSE mount of a cloud drive is by default: a file opened for writing must be truncated,
    // one opened for writing cannot be read, and extended attributes answer EIO.
    static TestMount cloudDrive(const std::string& remote, const std::string& at);
    // A new file system of `sizeMiB` MiB made with mkfs's defaults in the sparse file `at`.img
    // on a loop device, mounted at the folder `at`; both file systems share blocks between
    // copies (reflink). Its top folder belongs to root.
    // btrfs below 109 MiB keeps data and metadata together (mkfs.btrfs --mixed), as it must:
    // then about 1.6 MiB of what statvfs reports free can never be written, and statvfs still
    // reports it after a write has failed with ENOSPC. From 109 MiB, about 80 MiB go to
    // metadata and what statvfs reports free is exactly what a file can fill.
    // XFS must be at least 300 MiB; such an image takes about 64 MiB of real disk.
    static TestMount diskImage(DiskFormat format, const std::string& at, unsigned sizeMiB);
    // The folder `remote` of this machine served at the folder `at` by sshfs with its default
    // asynchronous writes, from an sshd of its own on 127.0.0.1 that logs root in with a key
    // made for it. A write the server refuses, for want of space too, fails with EIO only at a
    // later call: the next write once the refusal has come back, else fsync, else close, while
    // a close after the failed fsync succeeds. fallocate answers EOPNOTSUPP.
    static TestMount sshfs(const std::string& remote, const std::string& at);

    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return lack_.empty(); }
    const std::string& lack() const { return lack_; }

private:
    struct Disk {
        DiskFormat format;
        unsigned sizeMiB;
    };
    struct SshFolder {
        const std::string& remote;
    };

    TestMount(std::string at, std::string lack) : at_(std::move(at)), lack_(std::move(lack)) {}
    TestMount(std::string at, const Disk& disk);
    TestMount(std::string at, const SshFolder& folder);

    std::string at_;
    std::string lack_;
    // What the disk image and the sshfs mount hold until the end, each taken away by the
    // destructor where it was set.
    std::string image_;
    std::string loopDevice_;
    std::string keyFolder_;
    pid_t server_ = -1;
    pid_t client_ = -1;
};
