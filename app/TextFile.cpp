#include "TextFile.h"

#include "FileDescriptor.h"
#include "HugePages.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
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

// Room for `capacity` bytes of text, asking for huge pages before the read first touches it.
std::unique_ptr<char[]> roomForText(std::size_t capacity) {
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    adviseHugePages(bytes.get(), capacity);
    return bytes;
}

// Reads the file to its end into `text`, which starts with room for `expected` bytes. One byte
// more than announced shows at once whether the file grew meanwhile; then the buffer doubles.
// Gives false, with errno set, when a read fails or memory runs out.
bool readToEnd(int fd, std::size_t expected, FileText& text) {
    try {
        std::size_t capacity = expected + 1;
        text.bytes = roomForText(capacity);
        text.size = 0;
        for (;;) {
            const ssize_t n = readAll(fd, {text.bytes.get() + text.size, capacity - text.size});
            if (n < 0) {
                return false;
            }
            text.size += static_cast<std::size_t>(n);
            if (text.size < capacity) {
                return true;
            }
            capacity *= 2;
            auto larger = roomForText(capacity);
            std::memcpy(larger.get(), text.bytes.get(), text.size);
            text.bytes = std::move(larger);
        }
    } catch (const std::bad_alloc&) {
        text = {}; // room for the error's description
        errno = ENOMEM;
        return false;
    }
}

} // namespace

std::string describeFileError(const std::string& path, int error) {
    return describe(path, std::generic_category().message(error));
}

bool readTextFile(const std::string& path, FileText& text, std::string& error) {
    // Not blocking: opening a FIFO would wait for a writer. Only a regular file is read, since
    // a FIFO may never end its data and a device such as /dev/zero never does.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        error = describeFileError(path, errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = describeFileError(path, EISDIR);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = describe(path, "not a regular file");
        return false;
    }
    if (!readToEnd(file.get(), static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), text)) {
        error = describeFileError(path, errno);
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.bytes.get());
    if (!utf8::isWellFormed({bytes, text.size})) {
        error = describe(path, "the file does not hold UTF-8 text");
        return false;
    }
    return true;
}
