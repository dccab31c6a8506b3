#include "WorkbookPackage.h"

#include "FileDescriptor.h"
#include "PartReadAhead.h"
#include "WorksheetScan.h"
#include "XmlShape.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr const char* kWorksheet = "xl/worksheets/sheet1.xml";
constexpr const char* kSharedStrings = "xl/sharedStrings.xml";
// The package's other parts are a few kilobytes each.
constexpr std::size_t kMaxSmallPart = 1 << 20;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// Opens the package read-only over a descriptor of its own, which the archive then owns. libzip
// checks that the directory and the entries' headers agree.
Archive openPackage(int fd) {
    FileDescriptor copy(::dup(fd));
    int error = 0;
    Archive archive(copy.valid() ? zip_fdopen(copy.get(), ZIP_CHECKCONS, &error) : nullptr);
    if (archive) {
        copy.release();
    }
    return archive;
}

// A small part read whole; nothing when it cannot be read whole, or is larger than any part
// the export writes besides the worksheet.
std::optional<std::string> smallPart(zip_t* archive, zip_uint64_t index) {
    PartReadAhead part(archive, index, 0);
    std::string bytes;
    for (std::span<char> piece = part.next(); !piece.empty(); piece = part.next()) {
        bytes.append(piece.data(), piece.size());
        if (bytes.size() > kMaxSmallPart) {
            return std::nullopt;
        }
    }
    return part.whole() ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
}

// The worksheet is inflated on a thread of its own while this one looks through it: the two take
// about as long.
bool scanWorksheet(zip_t* archive, zip_uint64_t index, WorksheetScan& worksheet) {
    PartReadAhead part(archive, index, WorksheetScan::kMaxLeftOver);
    char leftOver[WorksheetScan::kMaxLeftOver];
    std::size_t leftOverSize = 0;
    for (std::span<char> piece = part.next(); !piece.empty(); piece = part.next()) {
        // What the last piece cut through goes in front of this one.
        char* const start = piece.data() - leftOverSize;
        std::copy_n(leftOver, leftOverSize, start);
        const std::string_view bytes(start, leftOverSize + piece.size());
        const std::optional<std::size_t> scanned = worksheet.scan(bytes);
        if (!scanned) {
            return false;
        }
        leftOverSize = bytes.size() - *scanned;
        std::copy_n(bytes.data() + *scanned, leftOverSize, leftOver);
    }
    return part.whole() && worksheet.finish(std::string_view(leftOver, leftOverSize));
}

bool isXmlPart(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".rels");
}

// The shared strings part: the texts in index order, each referred to by the number of cells
// the worksheet gave.
std::string expectedSharedStrings(const WorksheetScan& worksheet) {
    const std::string count = std::to_string(worksheet.textCells());
    const std::string unique = std::to_string(worksheet.sharedStrings().size());
    std::string part = " count=\"" + count + "\" uniqueCount=\"" + unique + "\">";
    for (const std::string_view text : worksheet.sharedStrings()) {
        part.append("<si><t>").append(text).append("</t></si>");
    }
    return part.append("</sst>");
}

bool holdsSharedStrings(zip_t* archive, const WorksheetScan& worksheet) {
    const zip_int64_t index = zip_name_locate(archive, kSharedStrings, 0);
    if (worksheet.sharedStrings().empty()) {
        return index < 0;
    }
    const std::optional<std::string> part =
        index < 0 ? std::nullopt : smallPart(archive, static_cast<zip_uint64_t>(index));
    if (!part) {
        return false;
    }
    // The texts follow the root element's namespace attribute, and nothing but space follows them.
    const std::string_view text = *part;
    constexpr std::string_view kRoot = "<sst xmlns=\"";
    const std::size_t root = text.find(kRoot);
    const std::size_t namespaceEnd =
        root == std::string_view::npos ? root : text.find('"', root + kRoot.size());
    if (namespaceEnd == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = text.substr(namespaceEnd + 1);
    const std::string expected = expectedSharedStrings(worksheet);
    return rest.starts_with(expected) &&
           rest.find_first_not_of(" \t\r\n", expected.size()) == std::string_view::npos &&
           isWellFormedXml(text);
}

bool holdsWholeExport(int fd, const PlotData& data, std::size_t cellsWritten) {
    const Archive archive = openPackage(fd);
    const zip_int64_t parts = archive ? zip_get_num_entries(archive.get(), 0) : -1;
    const zip_int64_t worksheetIndex = archive ? zip_name_locate(archive.get(), kWorksheet, 0) : -1;
    if (worksheetIndex < 0) {
        return false;
    }
    WorksheetScan worksheet(data, cellsWritten);
    if (!scanWorksheet(archive.get(), static_cast<zip_uint64_t>(worksheetIndex), worksheet) ||
        !holdsSharedStrings(archive.get(), worksheet)) {
        return false;
    }
    for (zip_int64_t index = 0; index < parts; ++index) {
        const char* const name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
        if (name == nullptr) {
            return false;
        }
        if (name == std::string_view(kWorksheet) || name == std::string_view(kSharedStrings)) {
            continue;
        }
        const std::optional<std::string> part = smallPart(archive.get(), static_cast<zip_uint64_t>(index));
        if (!part || (isXmlPart(name) && !isWellFormedXml(*part))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isWholeWorkbook(int fd, const PlotData& data, std::size_t cellsWritten) {
    try {
        return holdsWholeExport(fd, data, cellsWritten);
    } catch (const std::exception&) {
        // No memory for the check's buffers, say: a workbook not seen whole is not taken, and
        // the export goes on to report that.
        return false;
    }
}
