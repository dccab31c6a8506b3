#include "ReplacementFile.h"

#include "FileAttributes.h"
#include "InPlaceWrite.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <new>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

namespace {

// How often the target is looked at again when it changes between the look and the open.
constexpr int kAttempts = 10;
// Opened as a direct write opens, but without truncating: O_CREAT, which on an existing file
// makes nothing, lets the kernel apply its protection of files in shared folders, which it
// applies to creating opens only. Without blocking, since opening a FIFO put there meanwhile
// would wait for a reader.
constexpr int kOpenForWriting = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The path of this process's descriptor `fd`, made without allocating.
struct DescriptorPath {
    explicit DescriptorPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameFile(int fd, const struct stat& b) {
    struct stat a {};
    return ::fstat(fd, &a) == 0 && sameFile(a, b);
}

// File systems that show owners, modes and link counts of their own making: FUSE (sshfs,
// rclone, GNOME's network folders) and SMB shares. A file renamed over another there need not
// keep what the server keeps of it, and some of them empty a file opened for writing and
// closed unwritten, or refuse to open one for writing without truncating it.
bool mayInventOwnersAndLinks(int fd) {
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(system.f_type);
    return type == FUSE_SUPER_MAGIC || type == CIFS_SUPER_MAGIC || type == SMB2_SUPER_MAGIC;
}

// A file mounted over the target's name (a bind mount, as containers have) cannot be renamed over.
bool isMountPoint(int fd) {
    struct statx status {};
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
           (status.stx_attributes_mask & status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// How a file system says no to a step that a direct write does not take. A folder that gives
// its quota project to what is in it says EXDEV to a file of another project.
bool isRefusal(int error) {
    return error == EACCES || error == EPERM || error == EBUSY || error == ENOSYS || error == EOPNOTSUPP ||
           error == EXDEV;
}

// A folder to work in: opened for reading where it may be, so that it can be synced; else only
// for working in it, as a folder that may be written but not listed allows.
FileDescriptor openFolder(const char* path) {
    FileDescriptor folder(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() && errno == EACCES) {
        folder = FileDescriptor(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return folder;
}

// A hidden name beside `name` that names the file it is for, within the length a file name may
// have; a name cut short is cut before a whole UTF-8 character.
std::string hiddenName(const std::string& name, std::random_device& random) {
    constexpr std::size_t kSuffixLength = 13;
    char suffix[kSuffixLength + 1];
    std::snprintf(suffix, sizeof suffix, "-%012llx",
                  (static_cast<unsigned long long>(random()) << 16) ^ random());
    return "." + std::string(utf8::prefixOnCharacterBoundary(name, NAME_MAX - 1 - kSuffixLength)) + suffix;
}

// A new file under a hidden name beside `name`, made exclusively so that no file of anyone else
// is taken over; `made` is its name.
FileDescriptor createBeside(int folder, const std::string& name, mode_t mode, std::string& made) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden = hiddenName(name, random);
        FileDescriptor file(::openat(folder, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.valid()) {
            made = std::move(hidden);
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return FileDescriptor();
}

std::chrono::seconds leaseBreakTime() {
    int seconds = 45; // the kernel's default
    std::ifstream("/proc/sys/fs/lease-break-time") >> seconds;
    return std::chrono::seconds(seconds);
}

// A file under a lease (one a file server holds for a client) cannot be opened without blocking
// until its holder lets go; the first attempt starts the break. As a direct write waits for
// that, so does this, polling, up to the time the kernel gives the holder before it breaks the
// lease itself.
FileDescriptor openForWriting(int folder, const std::string& name, int flags) {
    std::chrono::steady_clock::time_point deadline;
    for (;;) {
        FileDescriptor file(::openat(folder, name.c_str(), flags, 0666));
        if (file.valid() || errno != EWOULDBLOCK) {
            return file;
        }
        const auto now = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point()) {
            deadline = now + leaseBreakTime() + std::chrono::seconds(1);
        } else if (now >= deadline) {
            return file;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A rename for a file system that does not know RENAME_NOREPLACE: the name is looked at just
// before.
bool renameToFreeName(int folder, const std::string& from, const std::string& to) {
    struct stat named {};
    if (::fstatat(folder, to.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target) noexcept {
    try {
        if (openTarget(target) && createTemporary()) {
            status_ = Status::Open;
        }
    } catch (const std::exception& error) {
        abandon(error);
    }
}

ReplacementFile::~ReplacementFile() {
    discard();
}

// Opens an existing target for writing as a direct write would, but without truncating it; the
// file is opened in its folder, which is known before anything is made, so that a file made here
// can always be removed again. Nothing but a regular file is opened, since opening a device or a
// FIFO may act on it.
bool ReplacementFile::openTarget(const std::string& target) {
    // Room for any name, so that taking the name of a file the open makes allocates nothing.
    name_.reserve(NAME_MAX);
    if (!locate(target)) {
        return false;
    }
    if (name_.empty()) {
        errno = EISDIR;
        return false;
    }
    bool throughLink = false;
    bool existed = false;
    for (int attempt = 0; attempt < kAttempts && !target_.valid(); ++attempt) {
        struct stat named {};
        if (::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: the file is made when the contents are committed.
            writeAtCommit_ = mayInventOwnersAndLinks(folder_.get());
            return errno == ENOENT;
        }
        throughLink = S_ISLNK(named.st_mode);
        struct stat status = named;
        existed = !throughLink || ::fstatat(folder_.get(), name_.c_str(), &status, 0) == 0;
        if (!existed && errno != ENOENT) {
            return false;
        }
        if (existed && !S_ISREG(status.st_mode)) {
            status_ = Status::NotRegularFile;
            return false;
        }
        // A name that was no link when looked at is opened only if it still is none.
        const int noLink = throughLink ? 0 : O_NOFOLLOW;
        if (existed) {
            FileDescriptor located(::openat(folder_.get(), name_.c_str(), O_PATH | O_CLOEXEC | noLink));
            struct stat opened {};
            if (!located.valid() || ::fstat(located.get(), &opened) != 0) {
                if (errno != ENOENT) {
                    return false;
                }
                continue;
            }
            if (S_ISLNK(opened.st_mode)) {
                continue; // a link put there after the look
            }
            writeAtCommit_ = mayInventOwnersAndLinks(located.get());
            if (writeAtCommit_) {
                target_ = std::move(located);
                break;
            }
        }
        // A link to a missing file is followed, to make the file at its end now: only the
        // kernel knows where a link leads and which links it may follow.
        target_ = openForWriting(folder_.get(), name_, kOpenForWriting | noLink);
        if (!target_.valid() && errno != ENOENT && errno != ELOOP) {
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
    if ((throughLink && !findLinkedFile()) || !targetIsStillThere()) {
        return false;
    }
    // A file just made at the end of a link on a file system of its own making is from now on
    // only located, as one found there is, and opened for writing again at the commit.
    if (created_ && mayInventOwnersAndLinks(target_.get())) {
        FileDescriptor located(::openat(folder_.get(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!located.valid() || !sameFile(located.get(), opened)) {
            return false;
        }
        target_ = std::move(located);
        writeAtCommit_ = true;
    }
    return true;
}

// The folder and name of the file at the end of the links, as the kernel names the file it
// opened. Nothing is allocated: the open may have made that file, and a failure to allocate
// here would leave it made where nothing knows it is.
bool ReplacementFile::findLinkedFile() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(DescriptorPath(target_.get()).text, path, sizeof path);
    if (length < 0) {
        return false;
    }
    if (length == 0 || path[0] != '/' || static_cast<std::size_t>(length) == sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    return locate(std::string_view(path, static_cast<std::size_t>(length)));
}

// Takes the folder of `path`, opened, and the name in it; a path without a folder names a file
// in the working folder. Allocates nothing where the name fits the room name_ was given.
bool ReplacementFile::locate(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view folderPath = slash == std::string_view::npos ? "."
                                        : slash == 0                    ? "/"
                                                                        : path.substr(0, slash);
    char terminated[PATH_MAX];
    if (folderPath.size() >= sizeof terminated) {
        errno = ENAMETOOLONG;
        return false;
    }
    *std::copy(folderPath.begin(), folderPath.end(), terminated) = '\0';
    FileDescriptor folder = openFolder(terminated);
    if (!folder.valid()) {
        return false;
    }
    folder_ = std::move(folder);
    name_.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return true;
}

bool ReplacementFile::createTemporary() {
    if (!writeAtCommit_) {
        // A new file gets at once the access a direct write's new file gets (mode 0666 through
        // the umask, the folder's group and default access list), which widens nobody's access
        // to an earlier file. One that is to replace a file stays private while it is written,
        // so that nobody can open it and keep it open for reading before it has that file's
        // access.
        file_ = createBeside(folder_.get(), name_, target_.valid() ? 0600 : 0666, temporary_);
        // A file that may be written in a folder that may not: its new contents wait in memory,
        // to be copied into it.
        if (!file_.valid() && (!target_.valid() || (errno != EACCES && errno != EPERM))) {
            return false;
        }
        if (file_.valid()) {
            letOwnerReadAndWrite();
        }
    }
    if (!file_.valid()) {
        file_ = FileDescriptor(::memfd_create("dravik-save", MFD_CLOEXEC));
        if (!file_.valid()) {
            return false;
        }
    }
    // Through this process's own descriptor: the very file made here, whatever may take its
    // name in the folder meanwhile.
    temporaryPath_ = DescriptorPath(file_.get()).text;
    return true;
}

// Code that opens the temporary file again by its path, as the workbook library does, needs
// to read and write it whatever the umask took away. Where the file system fixes modes, the
// one it gave stays.
void ReplacementFile::letOwnerReadAndWrite() {
    struct stat made {};
    if (::fstat(file_.get(), &made) == 0 && (made.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR) &&
        ::fchmod(file_.get(), made.st_mode | S_IRUSR | S_IWUSR) == 0) {
        madeMode_ = made.st_mode & 07777;
    }
}

// Whether the folder still holds the opened target under its name: nothing else is replaced.
bool ReplacementFile::targetIsStillThere() const {
    struct stat named {};
    if (::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!sameFile(target_.get(), named)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool ReplacementFile::commit() noexcept {
    if (status_ != Status::Open || !file_.valid()) {
        return false;
    }
    try {
        // Synced first, so that neither a crash after the rename nor a copy in place can leave
        // a partial file where the earlier one was.
        if (::fsync(file_.get()) == 0 && putContents()) {
            created_ = false;
            discard();
            return true;
        }
    } catch (const std::exception& error) {
        abandon(error);
        return false;
    }
    const int error = errno;
    discard();
    errno = error;
    return false;
}

bool ReplacementFile::putContents() {
    if (target_.valid()) {
        struct stat target {};
        if (::fstat(target_.get(), &target) != 0) {
            return false;
        }
        if (target.st_nlink == 0) {
            // Removed since it was opened: nothing would be left to show the contents.
            errno = ENOENT;
            return false;
        }
    }
    switch (chooseWay()) {
    case Way::NewName:
        return renameToNewName();
    case Way::NewFile:
        return writeNewFile();
    case Way::Rename:
        return renameOverTarget();
    case Way::InPlace:
        return writeInPlace();
    }
    return false;
}

// Only the rename keeps the earlier file whole through a failure at any point, so it is taken
// wherever it provably keeps all of the file; elsewhere the contents, complete by now, are
// written into the file itself, which keeps all it has, as a direct write does.
ReplacementFile::Way ReplacementFile::chooseWay() const {
    if (!target_.valid()) {
        return writeAtCommit_ ? Way::NewFile : Way::NewName;
    }
    // The file system may show owners and links of its own making (looked at here too for a
    // file the open made at the end of a link, which was not there to be looked at before), or
    // the folder may not be written and the contents are in memory.
    if (writeAtCommit_ || temporary_.empty() || mayInventOwnersAndLinks(target_.get())) {
        return Way::InPlace;
    }
    struct stat target {};
    // Other links to the file would keep the earlier contents, and a file mounted there cannot
    // be renamed over.
    if (::fstat(target_.get(), &target) != 0 || target.st_nlink != 1 || isMountPoint(target_.get())) {
        return Way::InPlace;
    }
    // What the temporary file cannot be given, such as another user's ownership, would be lost.
    return copyAttributes(target_.get(), file_.get()) ? Way::Rename : Way::InPlace;
}

// A full disk, a quota or an I/O error fails the rename and keeps the earlier file whole; a
// rename the folder refuses (a sticky folder lets only a file's owner replace it) leaves the
// contents to be written in place.
bool ReplacementFile::renameOverTarget() {
    if (!targetIsStillThere()) {
        return false;
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) == 0) {
        temporary_.clear();
        return syncFolder(file_.get());
    }
    return isRefusal(errno) && writeInPlace();
}

// Nothing that came to the name meanwhile is replaced.
bool ReplacementFile::renameToNewName() {
    // The new file ends with the mode it was made with, as a direct write's would.
    if (madeMode_ && ::fchmod(file_.get(), *madeMode_) != 0) {
        return false;
    }
    if (::renameat2(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str(), RENAME_NOREPLACE) != 0 &&
        !(errno == EINVAL && renameToFreeName(folder_.get(), temporary_, name_))) {
        return false;
    }
    temporary_.clear();
    return syncFolder(file_.get());
}

// Made as a direct write makes a new file, but exclusively, and removed again unless it takes
// all of the contents.
bool ReplacementFile::writeNewFile() {
    InPlaceWrite contents(file_.get());
    if (!contents.ready()) {
        return false;
    }
    FileDescriptor made(::openat(folder_.get(), name_.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat status {};
    if (!made.valid() || ::fstat(made.get(), &status) != 0) {
        return false;
    }
    if (contents.writeWhole(made.get()) && syncFolder(made.get()) && made.close()) {
        return true;
    }
    const int error = errno;
    made.close();
    removeIfStillThere(status);
    errno = error;
    return false;
}

// Into the file the kernel opened after its checks, which keeps its owner, group, mode,
// attributes and every link. Where it is only located so far, it is opened now as a direct write
// opens it, and written: without truncating where the file system allows that, so that a lack
// of room fails with the earlier contents whole, else truncating. The memory for the writing
// is had first, and the name must still hold the file: another program may have renamed it
// away or put another file there meanwhile.
bool ReplacementFile::writeInPlace() {
    InPlaceWrite contents(file_.get());
    struct stat located {};
    if (!contents.ready() || ::fstat(target_.get(), &located) != 0 || !targetIsStillThere()) {
        return false;
    }
    if (!writeAtCommit_) {
        // The close reports what a network file system could not store.
        return contents.overwrite(target_.get(), InPlaceWrite::Room::Allocated) ==
                   InPlaceWrite::Outcome::Written &&
               target_.close();
    }
    const auto openLocated = [&](int flags) {
        FileDescriptor opened = openForWriting(folder_.get(), name_, kOpenForWriting | O_NOFOLLOW | flags);
        struct stat status {};
        if (!opened.valid() || (::fstat(opened.get(), &status) == 0 && sameFile(status, located))) {
            return opened;
        }
        // Another file: the located one went in the moment before the open. An empty one there
        // is taken to be the one the open made in its place (one that another program put
        // there in that moment would go too), and goes again, closed first, so that a drive
        // that stores a file at its close does not store it.
        const bool madeByTheOpen = status.st_nlink != 0 && status.st_size == 0;
        opened.close();
        if (madeByTheOpen) {
            removeIfStillThere(status);
        }
        errno = ESTALE;
        return opened;
    };
    FileDescriptor opened = openLocated(0);
    if (opened.valid()) {
        // Such a file system's fallocate may reserve nothing (SMB), and its writes may fail
        // only at the sync (sshfs).
        switch (contents.overwrite(opened.get(), InPlaceWrite::Room::WrittenAhead)) {
        case InPlaceWrite::Outcome::Written:
            return opened.close();
        case InPlaceWrite::Outcome::Failed:
            return false;
        case InPlaceWrite::Outcome::Refused:
            opened.close();
            break;
        }
    } else if (errno != EPERM && errno != EOPNOTSUPP && errno != EINVAL) {
        return false;
    }
    opened = openLocated(O_TRUNC);
    return opened.valid() && contents.writeWhole(opened.get()) && opened.close();
}

// Removes a file this object made at the target's name, closed by now, unless something else
// has taken the name meanwhile.
void ReplacementFile::removeIfStillThere(const struct stat& made) {
    struct stat named {};
    if (::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, made)) {
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    }
}

// The new name lives in the folder, which is synced too so that a save reported done survives
// a power loss; a folder that cannot be opened for syncing is synced with the whole file system
// of `file`, which it holds. A file system that cannot sync folders at all says EINVAL.
bool ReplacementFile::syncFolder(int file) {
    const int synced = ::fsync(folder_.get()) == 0 ? 0 : ::syncfs(file);
    return synced == 0 || errno == EINVAL;
}

void ReplacementFile::abandon(const std::exception& error) noexcept {
    discard();
    status_ = Status::Failed;
    errno = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? ENOMEM : EIO;
}

void ReplacementFile::discard() {
    file_.close();
    if (!temporary_.empty()) {
        ::unlinkat(folder_.get(), temporary_.c_str(), 0);
        temporary_.clear();
    }
    struct stat opened {};
    // A target this object made is still empty: nothing was ever written to it. It is closed
    // first, since a drive that stores a file at its close would store it removed or not.
    if (created_ && ::fstat(target_.get(), &opened) == 0 && opened.st_size == 0) {
        target_.close();
        removeIfStillThere(opened);
    }
    created_ = false;
}
