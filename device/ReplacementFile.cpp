#include "ReplacementFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the kernel does when it follows links.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a write through `path` ends up at: the final component's links followed, so that
// the rename replaces the linked file rather than the link. A missing file ends the chain.
bool followLinks(std::string& path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        path = !link.empty() && link.front() == '/' ? link : folderOf(path) + link;
    }
    errno = ELOOP;
    return false;
}

// A hidden name beside `destination` that names the file it is for, within the length a
// file name may have.
std::string temporaryName(const std::string& destination, std::random_device& random) {
    constexpr std::size_t kMaxStem = 200;
    const std::string folder = folderOf(destination);
    const std::string stem = destination.substr(folder.size(), kMaxStem);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%012llx",
                  (static_cast<unsigned long long>(random()) << 16) ^ random());
    return folder + "." + stem + suffix;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target) : destination_(target) {
    if (!followLinks(destination_)) {
        return;
    }
    struct stat status {};
    if (::stat(destination_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        status_ = Status::NotRegularFile;
        return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(destination_, random);
        // Exclusive, so no file of anyone else is taken over; 0666 lets the umask give the
        // mode any new file there gets.
        file_ = FileDescriptor(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file_.valid()) {
            temporary_ = std::move(name);
            status_ = Status::Open;
            return;
        }
        if (errno != EEXIST) {
            return;
        }
    }
}

ReplacementFile::~ReplacementFile() {
    discard();
}

bool ReplacementFile::commit() {
    if (temporary_.empty()) {
        return false;
    }
    // Synced before the rename, so that a crash cannot leave an empty or partial file where
    // the earlier one was; close reports the errors of a delayed write-back.
    const bool synced = ::fsync(file_.get()) == 0;
    if (!(file_.close() && synced) || ::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    file_.close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
