#include "TextFile.h"

#include "FileDescriptor.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace {

// The description must stay on one line even for a path holding line breaks.
std::string describe(const std::string& path, const std::string& problem) {
    std::string line = path;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    return line + ": " + problem;
}

std::string systemError(int error) {
    return std::generic_category().message(error);
}

} // namespace

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    // Not blocking: opening a FIFO would wait for a writer. Only a regular file is read, since
    // a FIFO may never end its data and a device such as /dev/zero never does.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        error = describe(path, systemError(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = describe(path, systemError(EISDIR));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = describe(path, "not a regular file");
        return false;
    }
    // The announced size is read into one buffer of that size; whatever a file that grew
    // meanwhile holds beyond it is appended after.
    text.resize(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0);
    ssize_t n = readAll(file.get(), text);
    if (n >= 0) {
        text.resize(static_cast<std::size_t>(n));
        char chunk[1 << 16];
        do {
            n = readAll(file.get(), chunk);
            text.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        } while (n == static_cast<ssize_t>(sizeof chunk));
    }
    if (n < 0) {
        error = describe(path, systemError(errno));
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!utf8::isWellFormed({bytes, text.size()})) {
        error = describe(path, "the file does not hold UTF-8 text");
        return false;
    }
    return true;
}
