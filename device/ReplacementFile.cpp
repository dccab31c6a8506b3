#include "ReplacementFile.h"

#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// How often the target is looked at again when it comes or goes between the look and the open.
constexpr int kAttempts = 10;

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A hidden name beside `name` that names the file it is for, within the length a file name may
// have; a name cut short is cut before a whole UTF-8 character.
std::string temporaryName(const std::string& name, std::random_device& random) {
    constexpr std::size_t kSuffixLength = 13;
    char suffix[kSuffixLength + 1];
    std::snprintf(suffix, sizeof suffix, "-%012llx",
                  (static_cast<unsigned long long>(random()) << 16) ^ random());
    return "." + std::string(utf8::prefixOnCharacterBoundary(name, NAME_MAX - 1 - kSuffixLength)) + suffix;
}

// Gives `to` the access `from` has: its owner and group where this process may set them, its
// access list and its permission bits. Where the group cannot be kept, the group the new file
// has instead gets no more than everyone else had, so that nobody gains access.
bool copyAccess(int from, int to) {
    struct stat status {};
    if (::fstat(from, &status) != 0) {
        return false;
    }
    const bool groupKept = ::fchown(to, status.st_uid, status.st_gid) == 0 ||
                           ::fchown(to, static_cast<uid_t>(-1), status.st_gid) == 0;
    constexpr const char* kAccessList = "system.posix_acl_access";
    std::vector<char> list(256);
    ssize_t size = 0;
    while ((size = ::fgetxattr(from, kAccessList, list.data(), list.size())) < 0 && errno == ERANGE) {
        list.resize(list.size() * 4);
    }
    if (size >= 0) {
        if (::fsetxattr(to, kAccessList, list.data(), static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    } else if (errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    mode_t mode = status.st_mode & 0777;
    if (!groupKept) {
        mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
    }
    // After the access list, whose mask the group bits set.
    return ::fchmod(to, mode) == 0;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target) {
    if (openTarget(target) && findFolder() && createTemporary()) {
        status_ = Status::Open;
    }
}

ReplacementFile::~ReplacementFile() {
    discard();
}

// Opens the target for writing as a direct write would, but without truncating it: the kernel
// checks the permissions and follows the links, with the protections it has for links in shared
// folders. Nothing but a regular file is opened, since opening a device or a FIFO may act on it.
bool ReplacementFile::openTarget(const std::string& target) {
    constexpr int kWrite = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < kAttempts && !target_.valid(); ++attempt) {
        struct stat status {};
        if (::stat(target.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) {
                status_ = Status::NotRegularFile;
                return false;
            }
            target_ = FileDescriptor(::open(target.c_str(), kWrite));
        } else if (errno == ENOENT) {
            // Exclusive where nothing is there, so that the file removed after a failure is one
            // this object made; a link to a missing file is followed, to create the file at its end.
            struct stat link {};
            const int exclusive = ::lstat(target.c_str(), &link) == 0 ? 0 : O_EXCL;
            target_ = FileDescriptor(::open(target.c_str(), kWrite | O_CREAT | exclusive, 0666));
            created_ = target_.valid();
        } else {
            return false;
        }
        if (!target_.valid() && errno != ENOENT && errno != EEXIST) {
            return false;
        }
    }
    struct stat opened {};
    if (!target_.valid() || ::fstat(target_.get(), &opened) != 0) {
        return false;
    }
    if (!S_ISREG(opened.st_mode)) {
        // Something else was put there after the look.
        status_ = Status::NotRegularFile;
        target_.close();
        return false;
    }
    return true;
}

// The folder and name of the file the kernel opened, as it names it.
bool ReplacementFile::findFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(descriptorPath(target_.get()).c_str(), path.data(), path.size());
    if (length < 0) {
        return false;
    }
    path.resize(static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path.size() == PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    name_ = path.substr(slash + 1);
    folder_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid() && errno == EACCES) {
        // A folder that may be written but not listed: enough to work in, not to sync.
        folder_ = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folderSyncs_ = false;
    }
    return folder_.valid() && targetIsStillThere();
}

bool ReplacementFile::createTemporary() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
        std::string name = temporaryName(name_, random);
        // Exclusive, so no file of anyone else is taken over; private until it has the access
        // of the file it replaces.
        file_ = FileDescriptor(
            ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file_.valid()) {
            temporary_ = std::move(name);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!file_.valid() || !copyAccess(target_.get(), file_.get())) {
        return false;
    }
    temporaryPath_ = descriptorPath(folder_.get()) + "/" + temporary_;
    return true;
}

// Whether the folder still holds the opened target under its name: nothing else is replaced.
bool ReplacementFile::targetIsStillThere() const {
    struct stat opened {};
    struct stat named {};
    if (::fstat(target_.get(), &opened) != 0 ||
        ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!sameFile(opened, named)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool ReplacementFile::commit() {
    if (temporary_.empty()) {
        return false;
    }
    // Synced before the rename, so that a crash cannot leave an empty or partial file where
    // the earlier one was; close reports the errors of a delayed write-back.
    const bool synced = ::fsync(file_.get()) == 0;
    if (!(file_.close() && synced) || !targetIsStillThere() ||
        ::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    created_ = false;
    // The rename lives in the folder, which is synced too so that a save reported done survives
    // a power loss; a folder that cannot be opened for syncing is synced with its whole file
    // system. A file system that cannot sync folders at all says EINVAL.
    const int folderSynced = folderSyncs_ ? ::fsync(folder_.get()) : ::syncfs(target_.get());
    return folderSynced == 0 || errno == EINVAL;
}

void ReplacementFile::discard() {
    file_.close();
    if (!temporary_.empty()) {
        ::unlinkat(folder_.get(), temporary_.c_str(), 0);
        temporary_.clear();
    }
    struct stat opened {};
    // A target this object made is still empty: nothing was ever written to it.
    if (created_ && targetIsStillThere() && ::fstat(target_.get(), &opened) == 0 && opened.st_size == 0) {
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    }
    created_ = false;
}
