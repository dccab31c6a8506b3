#include "WorkbookPackage.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Signatures and fixed lengths of the zip records read here.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr int kStored = 0;
constexpr int kDeflated = 8;

// As much of a part's start and end as the root element check needs.
constexpr std::size_t kEdgeBytes = 256;

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// What the check keeps of a part's contents as they go by.
class PartSummary {
public:
    void add(std::string_view bytes) {
        size_ += bytes.size();
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        head_.append(bytes.substr(0, kEdgeBytes - std::min(kEdgeBytes, head_.size())));
        tail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), kEdgeBytes)));
        tail_.erase(0, tail_.size() - std::min(tail_.size(), kEdgeBytes));
    }
    bool matches(std::uint64_t size, std::uint32_t crc) const { return size_ == size && crc_ == crc; }

    // The root element's closing tag ends the part, or the root element is empty and closes
    // itself; the XML declaration and any comments come before it.
    bool closesRootElement() const {
        std::size_t at = 0;
        while ((at = head_.find('<', at)) != std::string::npos && at + 1 < head_.size() &&
               (head_[at + 1] == '?' || head_[at + 1] == '!')) {
            ++at;
        }
        if (at == std::string::npos) {
            return false;
        }
        const std::size_t nameEnd = head_.find_first_of(" \t\r\n/>", at + 1);
        if (nameEnd == std::string::npos || nameEnd == at + 1) {
            return false;
        }
        const std::string_view name = std::string_view(head_).substr(at + 1, nameEnd - at - 1);
        std::string_view end = tail_;
        end.remove_suffix(end.size() - (end.find_last_not_of(" \t\r\n") + 1));
        const std::size_t startEnd = head_.find('>', nameEnd);
        if (startEnd != std::string::npos && head_[startEnd - 1] == '/') {
            return end.ends_with("/>");
        }
        return end.ends_with(std::string_view("</" + std::string(name) + ">"));
    }

private:
    std::uint64_t size_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
    std::string head_;
    std::string tail_;
};

bool inflateInto(std::string_view compressed, PartSummary& part) {
    z_stream stream{};
    // Raw deflate data: zip keeps no zlib header around it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    std::vector<char> out(1 << 18);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        part.add(std::string_view(out.data(), out.size() - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.avail_in == 0;
}

bool readWhole(int fd, std::string& bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    return readAll(fd, bytes) == static_cast<ssize_t>(bytes.size());
}

// Checks the part whose directory entry starts at `entry`; gives the next entry's offset, or 0
// when the part is not whole.
std::size_t checkPart(std::string_view zip, std::size_t entry, std::size_t directoryStart) {
    if (entry + kDirectoryEntrySize > zip.size() || littleEndian(zip, entry, 4) != kDirectoryEntry) {
        return 0;
    }
    const auto method = static_cast<int>(littleEndian(zip, entry + 10, 2));
    const std::uint32_t crc = littleEndian(zip, entry + 16, 4);
    const std::size_t compressedSize = littleEndian(zip, entry + 20, 4);
    const std::size_t size = littleEndian(zip, entry + 24, 4);
    const std::size_t nameSize = littleEndian(zip, entry + 28, 2);
    const std::size_t next = entry + kDirectoryEntrySize + nameSize + littleEndian(zip, entry + 30, 2) +
                             littleEndian(zip, entry + 32, 2);
    const std::size_t header = littleEndian(zip, entry + 42, 4);
    if (next > zip.size() || header + kLocalHeaderSize > directoryStart ||
        littleEndian(zip, header, 4) != kLocalHeader) {
        return 0;
    }
    const std::size_t dataStart =
        header + kLocalHeaderSize + littleEndian(zip, header + 26, 2) + littleEndian(zip, header + 28, 2);
    if (dataStart > directoryStart || compressedSize > directoryStart - dataStart) {
        return 0;
    }
    const std::string_view data = zip.substr(dataStart, compressedSize);
    PartSummary part;
    if (method == kStored) {
        part.add(data);
    } else if (method != kDeflated || !inflateInto(data, part)) {
        return 0;
    }
    const std::string_view name = zip.substr(entry + kDirectoryEntrySize, nameSize);
    const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
    return part.matches(size, crc) && (!xml || part.closesRootElement()) ? next : 0;
}

} // namespace

bool isWholePackage(int fd) {
    std::string bytes;
    if (!readWhole(fd, bytes) || bytes.size() < kEndOfDirectorySize) {
        return false;
    }
    const std::string_view zip = bytes;
    // The end record sits at the very end, behind a comment of up to 64 KiB.
    std::size_t end = zip.size() - kEndOfDirectorySize;
    const std::size_t lowest = end - std::min(end, kMaxCommentSize);
    while (littleEndian(zip, end, 4) != kEndOfDirectory) {
        if (end == lowest) {
            return false;
        }
        --end;
    }
    const std::size_t parts = littleEndian(zip, end + 10, 2);
    const std::size_t directorySize = littleEndian(zip, end + 12, 4);
    const std::size_t directoryStart = littleEndian(zip, end + 16, 4);
    if (parts == 0 || directoryStart > end || directorySize != end - directoryStart) {
        return false;
    }
    std::size_t entry = directoryStart;
    for (std::size_t i = 0; i < parts; ++i) {
        entry = checkPart(zip, entry, directoryStart);
        if (entry == 0 || entry > end) {
            return false;
        }
    }
    return entry == end;
}
