#include "ReplacementFile.h"

#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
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

// A folder to work in: opened for reading where it may be, so that it can be synced; else only
// for working in it, as a folder that may be written but not listed allows.
FileDescriptor openFolder(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() && errno == EACCES) {
        folder = FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return folder;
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

// Lowers the permissions of the owning group's entry and of the mask to `allowed`: a header of
// four bytes, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
void narrowGroupEntries(std::vector<unsigned char>& list, unsigned allowed) {
    constexpr unsigned kOwningGroup = 0x04;
    constexpr unsigned kMask = 0x10;
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8) {
        const unsigned tag = list[at] | (list[at + 1] << 8);
        if (tag == kOwningGroup || tag == kMask) {
            list[at + 2] = static_cast<unsigned char>(list[at + 2] & allowed);
            list[at + 3] = 0;
        }
    }
}

// Gives `to` the access `from` has: its owner and group where this process may set them, its
// access list or none, and its permission bits. Where the group cannot be kept, the group the
// new file has instead gets no more than everyone else had, so that nobody gains access, at no
// moment: each step gives at most what the last one leaves.
bool copyAccess(int from, int to) {
    struct stat status {};
    std::optional<std::vector<unsigned char>> list = accessListOf(from);
    if (!list || ::fstat(from, &status) != 0) {
        return false;
    }
    const bool groupKept = ::fchown(to, status.st_uid, status.st_gid) == 0 ||
                           ::fchown(to, static_cast<uid_t>(-1), status.st_gid) == 0;
    mode_t mode = status.st_mode & 0777;
    if (!groupKept) {
        mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
        narrowGroupEntries(*list, mode & S_IRWXO);
    }
    if (list->empty()) {
        // The new file took the folder's default list, which the file it replaces does not have.
        if (::fremovexattr(to, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
            return false;
        }
    } else if (::fsetxattr(to, kAccessList, list->data(), list->size(), 0) != 0) {
        return false;
    }
    // The group bits of the mode are the mask of the list.
    return ::fchmod(to, mode) == 0;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target) {
    if (openTarget(target) && createTemporary()) {
        status_ = Status::Open;
    }
}

ReplacementFile::~ReplacementFile() {
    discard();
}

// Opens the target for writing as a direct write would, but without truncating it: the kernel
// checks the permissions and follows the links, with the protections it has for links and files
// in shared folders. The file is opened in its folder, which is known before anything is made,
// so that a file made here can always be removed again. Nothing but a regular file is opened,
// since opening a device or a FIFO may act on it.
bool ReplacementFile::openTarget(const std::string& target) {
    if (!locate(target)) {
        return false;
    }
    if (name_.empty()) {
        errno = EISDIR;
        return false;
    }
    constexpr int kWrite = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    bool throughLink = false;
    bool existed = false;
    for (int attempt = 0; attempt < kAttempts && !target_.valid(); ++attempt) {
        struct stat status {};
        struct stat link {};
        throughLink =
            ::fstatat(folder_.get(), name_.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        if (::fstatat(folder_.get(), name_.c_str(), &status, 0) == 0) {
            if (!S_ISREG(status.st_mode)) {
                status_ = Status::NotRegularFile;
                return false;
            }
            existed = true;
            target_ = FileDescriptor(::openat(folder_.get(), name_.c_str(), kWrite, 0666));
        } else if (errno == ENOENT) {
            // Exclusive where nothing is there, so that the file removed after a failure is one
            // this object made; a link to a missing file is followed, to make the file at its end.
            existed = false;
            target_ = FileDescriptor(
                ::openat(folder_.get(), name_.c_str(), kWrite | (throughLink ? 0 : O_EXCL), 0666));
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
    // A file that went between the look and the open was made again by the open, but may as
    // well have been put there by someone else: only a file not there at the look counts as made.
    created_ = !existed;
    if (!S_ISREG(opened.st_mode)) {
        // Something else was put there after the look.
        status_ = Status::NotRegularFile;
        return false;
    }
    return (!throughLink || findLinkedFile()) && targetIsStillThere();
}

// The folder and name of the file at the end of the links, as the kernel names the file it opened.
bool ReplacementFile::findLinkedFile() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(descriptorPath(target_.get()).c_str(), path.data(), path.size());
    if (length < 0) {
        return false;
    }
    path.resize(static_cast<std::size_t>(length));
    if (!path.starts_with('/') || path.size() == PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return locate(path);
}

// Takes the folder of `path`, opened, and the name in it; a path without a folder names a file
// in the working folder.
bool ReplacementFile::locate(const std::string& path) {
    const auto slash = path.rfind('/');
    FileDescriptor folder = openFolder(slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : path.substr(0, slash));
    if (!folder.valid()) {
        return false;
    }
    folder_ = std::move(folder);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

bool ReplacementFile::createTemporary() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
        std::string name = temporaryName(name_, random);
        // Exclusive, so no file of anyone else is taken over; private while it is written, so
        // that nobody can open it and keep it open for reading before it has its access.
        file_ = FileDescriptor(
            ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file_.valid()) {
            temporary_ = std::move(name);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!file_.valid()) {
        return false;
    }
    // Through this process's own descriptor: the very file made here, whatever may take its
    // name in the folder meanwhile.
    temporaryPath_ = descriptorPath(file_.get());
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
    if (!copyAccess(target_.get(), file_.get()) || !(file_.close() && synced) || !targetIsStillThere() ||
        ::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    created_ = false;
    // The rename lives in the folder, which is synced too so that a save reported done survives
    // a power loss; a folder that cannot be opened for syncing is synced with its whole file
    // system. A file system that cannot sync folders at all says EINVAL.
    const int folderSynced = ::fsync(folder_.get()) == 0 ? 0 : ::syncfs(target_.get());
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
