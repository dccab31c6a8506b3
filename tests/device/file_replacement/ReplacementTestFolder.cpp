/*
 * Provides helpers for file-replacement tests. replaceWith saves text through a ReplacementFile,
 * and small readers fetch an extended attribute, the inode flags, the free space and the stat of a
 * path. The fixture makes a unique temporary folder for each test with mkdtemp. Its TearDown gives
 * the owner full rights on every real subfolder before removing the whole tree.
 */
#include "ReplacementTestFolder.h"

#include "FileDescriptor.h"
#include "ReplacementFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

bool replaceWith(const fs::path& path, std::string_view text) {
    ReplacementFile file(path.string());
    // Short-circuit order means nothing is written unless the file opened, and commit runs only
    // after every byte was written; any failed step gives false.
    return file.status() == ReplacementFile::Status::Open && writeAll(file.fd(), text) && file.commit();
}

std::string attributeOf(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    // A value longer than 256 bytes makes getxattr fail with ERANGE, so it also reads as "none".
    return size < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(size));
}

int inodeFlagsOf(const fs::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    return ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0 ? flags : -1;
}

std::uint64_t freeBytesIn(const fs::path& folder) {
    struct statvfs system {};
    EXPECT_EQ(::statvfs(folder.c_str(), &system), 0);
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; it is widened
    // to 64 bits before multiplying, so 1000 blocks of 4096 give 4096000 bytes.
    return std::uint64_t{system.f_bavail} * system.f_frsize;
}

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

void ReplacementTestFolder::SetUp() {
    std::string pattern = (fs::path(::testing::TempDir()) / "replacement-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the buffer must be writable and the name is read
    // back from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
}

void ReplacementTestFolder::TearDown() {
    // A folder a case made read-only could not be emptied by an ordinary user otherwise.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Symlinks are skipped so that no permissions are added to a target outside the folder.
        if (entry.is_directory() && !entry.is_symlink()) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
    }
    fs::remove_all(folder);
}
