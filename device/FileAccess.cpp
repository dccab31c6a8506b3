#include "FileAccess.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

// The file's access list as the kernel stores it; empty when it has none, nothing when it
// cannot be read.
std::optional<std::vector<unsigned char>> accessListOf(int fd) {
    std::vector<unsigned char> list(256);
    ssize_t size = 0;
    while ((size = ::fgetxattr(fd, kAccessList, list.data(), list.size())) < 0 && errno == ERANGE) {
        list.resize(list.size() * 4);
    }
    if (size < 0) {
        return errno == ENODATA || errno == ENOTSUP ? std::optional(std::vector<unsigned char>{})
                                                    : std::nullopt;
    }
    list.resize(static_cast<std::size_t>(size));
    return list;
}

// How a file system that does not let files have owners or modes of their own says no.
bool isRefusal(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

AccessCopy copyAccess(int from, int to) {
    struct stat original {};
    struct stat copy {};
    const std::optional<std::vector<unsigned char>> wanted = accessListOf(from);
    const std::optional<std::vector<unsigned char>> present = accessListOf(to);
    if (!wanted || !present || ::fstat(from, &original) != 0 || ::fstat(to, &copy) != 0) {
        return AccessCopy::Failed;
    }
    if ((copy.st_uid != original.st_uid || copy.st_gid != original.st_gid) &&
        ::fchown(to, original.st_uid, original.st_gid) != 0 && !isRefusal(errno)) {
        return AccessCopy::Failed;
    }
    if (*present != *wanted) {
        // A list the copy has and the original has not came from the folder's default list.
        const int set = wanted->empty() ? ::fremovexattr(to, kAccessList)
                                        : ::fsetxattr(to, kAccessList, wanted->data(), wanted->size(), 0);
        if (set != 0 && !isRefusal(errno)) {
            return AccessCopy::Failed;
        }
    }
    // After the list, whose mask the group bits of the mode are.
    const mode_t mode = original.st_mode & 07777;
    if (::fstat(to, &copy) != 0 ||
        ((copy.st_mode & 07777) != mode && ::fchmod(to, mode) != 0 && !isRefusal(errno))) {
        return AccessCopy::Failed;
    }

    const std::optional<std::vector<unsigned char>> given = accessListOf(to);
    if (!given || ::fstat(to, &copy) != 0) {
        return AccessCopy::Failed;
    }
    const bool sameOwners = copy.st_uid == original.st_uid && copy.st_gid == original.st_gid;
    const bool nobodyMore = *given == *wanted && (copy.st_mode & 07077 & ~original.st_mode) == 0;
    const bool ownerNoLess = (original.st_mode & S_IRWXU & ~copy.st_mode) == 0;
    if (sameOwners && nobodyMore && ownerNoLess) {
        return AccessCopy::Kept;
    }
    errno = EPERM;
    return AccessCopy::NotKept;
}
