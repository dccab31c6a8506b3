#include "WorkbookPackage.h"

#include "FileDescriptor.h"
#include "WorksheetScan.h"
#include "XmlShape.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace {

constexpr const char* kWorksheet = "xl/worksheets/sheet1.xml";
constexpr const char* kSharedStrings = "xl/sharedStrings.xml";
// The package's other parts are a few kilobytes each; a larger one is not what the export wrote.
constexpr std::size_t kMaxSmallPart = 1 << 20;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct PartClose {
    void operator()(zip_file_t* part) const { zip_fclose(part); }
};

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

// A part read whole, for the small ones.
class WholePart {
public:
    std::span<char> space() {
        if (bytes_.size() - filled_ < kChunk) {
            bytes_.resize(filled_ + kChunk);
        }
        return std::span<char>(bytes_).subspan(filled_);
    }
    bool take(std::size_t count) {
        filled_ += count;
        return filled_ <= kMaxSmallPart;
    }
    std::string_view text() const { return std::string_view(bytes_.data(), filled_); }

private:
    static constexpr std::size_t kChunk = 1 << 14;
    std::vector<char> bytes_;
    std::size_t filled_ = 0;
};

// Inflates part `index` into `sink` piece by piece. False when it cannot be read, the sink
// refuses a piece, or its size or checksum differs from its directory entry: libzip checks the
// checksum as the part's end is read.
template <typename Sink> bool readPart(zip_t* archive, zip_uint64_t index, Sink& sink) {
    zip_stat_t entry;
    const std::unique_ptr<zip_file_t, PartClose> part(zip_fopen_index(archive, index, 0));
    if (!part || zip_stat_index(archive, index, 0, &entry) != 0 || (entry.valid & ZIP_STAT_SIZE) == 0) {
        return false;
    }
    zip_uint64_t total = 0;
    for (;;) {
        const std::span<char> space = sink.space();
        const zip_int64_t count = zip_fread(part.get(), space.data(), space.size());
        if (count <= 0) {
            return count == 0 && total == entry.size;
        }
        total += static_cast<zip_uint64_t>(count);
        if (!sink.take(static_cast<std::size_t>(count))) {
            return false;
        }
    }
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
    WholePart part;
    if (index < 0 || !readPart(archive, static_cast<zip_uint64_t>(index), part)) {
        return false;
    }
    // The texts follow the root element's namespace attribute.
    const std::string_view text = part.text();
    const std::string expected = expectedSharedStrings(worksheet);
    const std::size_t root = text.find("<sst xmlns=\"");
    const std::size_t namespaceEnd = text.find('"', root + 12);
    return root != std::string_view::npos && namespaceEnd != std::string_view::npos &&
           text.substr(namespaceEnd + 1).starts_with(expected) &&
           text.find_first_not_of(" \t\r\n", namespaceEnd + 1 + expected.size()) == std::string_view::npos &&
           isWellFormedXml(text);
}

} // namespace

bool isWholeWorkbook(int fd, const PlotData& data, std::size_t cellsWritten) {
    const Archive archive = openPackage(fd);
    const zip_int64_t parts = archive ? zip_get_num_entries(archive.get(), 0) : -1;
    const zip_int64_t worksheetIndex = archive ? zip_name_locate(archive.get(), kWorksheet, 0) : -1;
    if (worksheetIndex < 0) {
        return false;
    }
    WorksheetScan worksheet(data, cellsWritten);
    if (!readPart(archive.get(), static_cast<zip_uint64_t>(worksheetIndex), worksheet) ||
        !worksheet.finish() || !holdsSharedStrings(archive.get(), worksheet)) {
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
        WholePart part;
        if (!readPart(archive.get(), static_cast<zip_uint64_t>(index), part) ||
            (isXmlPart(name) && !isWellFormedXml(part.text()))) {
            return false;
        }
    }
    return true;
}
