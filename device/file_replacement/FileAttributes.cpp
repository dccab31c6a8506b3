#include "FileAttributes.h"

#include <cerrno>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A file's extended attributes by name.
using Attributes = std::map<std::string, std::string>;

// The attribute that holds what a file's program may do beyond its user's rights.
constexpr const char* kCapabilities = "security.capability";

bool isUnsupported(int error) {
    return error == ENOTSUP || error == ENOTTY || error == ENOSYS || error == EINVAL;
}

// Reads through `read`, which answers as fgetxattr and flistxattr do, into a buffer grown until
// the text fits; nothing where it cannot be read.
template <typename Read>
std::optional<std::string> readGrowing(Read&& read) {
    std::string text(256, '\0');
    ssize_t size = 0;
    while ((size = read(text.data(), text.size())) < 0 && errno == ERANGE) {
        text.resize(text.size() * 4);
    }
    if (size < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Nothing when they cannot all be read; none on a file system without extended attributes.
std::optional<Attributes> attributesOf(int fd) {
    const std::optional<std::string> names =
        readGrowing([fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); });
    if (!names) {
        return errno == ENOTSUP ? std::optional(Attributes{}) : std::nullopt;
    }
    Attributes attributes;
    for (std::size_t at = 0; at < names->size();) {
        const std::string name(names->c_str() + at);
        at += name.size() + 1;
        std::optional<std::string> value = readGrowing(
            [fd, &name](char* text, std::size_t size) { return ::fgetxattr(fd, name.c_str(), text, size); });
        if (value) {
            attributes.emplace(name, std::move(*value));
        } else if (errno != ENODATA) { // else removed since it was listed
            return std::nullopt;
        }
    }
    return attributes;
}

// The flags of the inode as FS_IOC_GETFLAGS gives them (the ioctl takes an int, whatever its
// definition says); none on a file system without them, nothing when they cannot be read.
std::optional<int> inodeFlagsOf(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        return flags;
    }
    return isUnsupported(errno) ? std::optional(0) : std::nullopt;
}

// The attributes FS_IOC_FSGETXATTR gives, of which the project a file's blocks are counted to
// (XFS, ext4 with project quotas) is the one a new file may not have; all zero on a file system
// without them, nothing when they cannot be read.
std::optional<fsxattr> projectAttributesOf(int fd) {
    fsxattr attributes{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0) {
        return attributes;
    }
    return isUnsupported(errno) ? std::optional(fsxattr{}) : std::nullopt;
}

void copyExtendedAttributes(int to, const Attributes& wanted, const Attributes& present) {
    for (const auto& [name, value] : wanted) {
        if (const auto found = present.find(name); found == present.end() || found->second != value) {
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
        }
    }
    // Such as an access list the new file took from its folder's default list.
    for (const auto& [name, value] : present) {
        if (!wanted.contains(name)) {
            ::fremovexattr(to, name.c_str());
        }
    }
}

} // namespace

bool copyAttributes(int from, int to) {
    struct stat original {};
    struct stat copy {};
    std::optional<Attributes> wanted = attributesOf(from);
    const std::optional<Attributes> present = attributesOf(to);
    const std::optional<int> wantedFlags = inodeFlagsOf(from);
    const std::optional<fsxattr> wantedProject = projectAttributesOf(from);
    if (!wanted || !present || !wantedFlags || !wantedProject || ::fstat(from, &original) != 0 ||
        ::fstat(to, &copy) != 0) {
        return false;
    }
    // What a write clears of the set-id bits depends on the writer, its groups and the file
    // system, which a copy of the mode cannot tell: only a write into the file itself leaves
    // what a direct write leaves. A file that may not be changed or only appended to, given
    // those flags, could not be taken away again.
    if ((original.st_mode & (S_ISUID | S_ISGID)) != 0 ||
        (*wantedFlags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        return false;
    }
    // A write takes a file's capabilities away.
    wanted->erase(kCapabilities);
    // Owner first, since a change of owner may clear bits of the mode.
    if (copy.st_uid != original.st_uid || copy.st_gid != original.st_gid) {
        ::fchown(to, original.st_uid, original.st_gid);
    }
    copyExtendedAttributes(to, *wanted, *present);
    // After the access list, whose mask the group bits of the mode are.
    const mode_t mode = original.st_mode & 07777;
    if (::fstat(to, &copy) != 0) {
        return false;
    }
    if ((copy.st_mode & 07777) != mode) {
        ::fchmod(to, mode);
    }
    const std::optional<fsxattr> project = projectAttributesOf(to);
    if (!project) {
        return false;
    }
    if (project->fsx_projid != wantedProject->fsx_projid) {
        fsxattr given = *project;
        given.fsx_projid = wantedProject->fsx_projid;
        ::ioctl(to, FS_IOC_FSSETXATTR, &given);
    }
    // Last, since the flags may forbid changing anything else.
    const std::optional<int> flags = inodeFlagsOf(to);
    if (!flags) {
        return false;
    }
    if (*flags != *wantedFlags) {
        int given = *wantedFlags;
        ::ioctl(to, FS_IOC_SETFLAGS, &given);
    }

    const std::optional<Attributes> given = attributesOf(to);
    const std::optional<int> givenFlags = inodeFlagsOf(to);
    const std::optional<fsxattr> givenProject = projectAttributesOf(to);
    if (!given || !givenFlags || !givenProject || ::fstat(to, &copy) != 0) {
        return false;
    }
    const bool sameOwners = copy.st_uid == original.st_uid && copy.st_gid == original.st_gid;
    const bool nobodyMore = *given == *wanted && (copy.st_mode & 07077 & ~original.st_mode) == 0;
    const bool ownerNoLess = (original.st_mode & S_IRWXU & ~copy.st_mode) == 0;
    const bool sameFlags =
        *givenFlags == *wantedFlags && givenProject->fsx_projid == wantedProject->fsx_projid;
    return sameOwners && nobodyMore && ownerNoLess && sameFlags;
}
