#include "ReportDescriptor.h"

#include <algorithm>
#include <map>

namespace {

// Item prefix layout: bits 0-1 data size code, bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : std::uint8_t { kInput = 0x8, kCollection = 0xA, kEndCollection = 0xC };

enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : std::uint8_t { kUsage = 0x0, kUsageMinimum = 0x1 };

// The kernel refuses fields beyond these; they also keep every sum far from overflowing.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::uint32_t kMaxReportId = 255;
constexpr std::size_t kMaxPushDepth = 16;

struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// A usage as written; a four-byte one carries its own usage page in the high half.
struct WrittenUsage {
    std::uint32_t value = 0;
    bool extended = false;
};

HIDUsage resolve(const std::optional<WrittenUsage>& usage, std::uint32_t usagePage) {
    if (!usage) {
        return {.usagePage = usagePage, .usage = 0};
    }
    if (usage->extended) {
        return {.usagePage = usage->value >> 16, .usage = usage->value & 0xFFFF};
    }
    return {.usagePage = usagePage, .usage = usage->value};
}

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

class Parser {
public:
    // False when the item makes the descriptor invalid.
    bool item(std::uint8_t type, std::uint8_t tag, std::uint32_t data, std::size_t size) {
        switch (type) {
        case kMain:
            return mainItem(tag);
        case kGlobal:
            return globalItem(tag, data);
        case kLocal:
            localItem(tag, data, size);
            return true;
        default:
            return true; // reserved item types carry nothing we use
        }
    }

    std::optional<ReportDescriptorSummary> finish() const {
        // Every device has at least one top-level collection, and every collection ends.
        if (collections_.empty() || depth_ != 0) {
            return std::nullopt;
        }
        ReportDescriptorSummary summary{.collections = collections_};
        for (const auto& [reportId, bits] : inputBits_) {
            const auto bytes = static_cast<std::int64_t>((bits + 7) / 8) + (reportId != 0 ? 1 : 0);
            summary.maxInputReportSize = std::max(summary.maxInputReportSize, bytes);
        }
        return summary;
    }

private:
    bool mainItem(std::uint8_t tag) {
        // Usages are local to the main item they precede; the usage page in force now applies.
        const std::optional<WrittenUsage> usage = firstUsage_;
        firstUsage_.reset();
        switch (tag) {
        case kInput:
            inputBits_[global_.reportId] += std::uint64_t{global_.reportSize} * global_.reportCount;
            return true;
        case kCollection:
            if (depth_ == 0) {
                collections_.push_back(resolve(usage, global_.usagePage));
            }
            ++depth_;
            return true;
        case kEndCollection:
            if (depth_ == 0) {
                return false;
            }
            --depth_;
            return true;
        default:
            return true; // output and feature reports do not bound the input buffer
        }
    }

    bool globalItem(std::uint8_t tag, std::uint32_t data) {
        switch (tag) {
        case kUsagePage:
            global_.usagePage = data;
            return true;
        case kReportSize:
            global_.reportSize = data;
            return data <= kMaxReportSizeBits;
        case kReportCount:
            global_.reportCount = data;
            return data <= kMaxReportCount;
        case kReportId:
            global_.reportId = data;
            return data != 0 && data <= kMaxReportId;
        case kPush:
            if (stack_.size() == kMaxPushDepth) {
                return false;
            }
            stack_.push_back(global_);
            return true;
        case kPop:
            if (stack_.empty()) {
                return false;
            }
            global_ = stack_.back();
            stack_.pop_back();
            return true;
        default:
            return true;
        }
    }

    void localItem(std::uint8_t tag, std::uint32_t data, std::size_t size) {
        // A collection is named by its first usage; a usage range names it by its start.
        if ((tag == kUsage || tag == kUsageMinimum) && !firstUsage_) {
            firstUsage_ = WrittenUsage{.value = data, .extended = size == 4};
        }
    }

    GlobalState global_;
    std::vector<GlobalState> stack_;
    std::optional<WrittenUsage> firstUsage_;
    std::size_t depth_ = 0;
    std::vector<HIDUsage> collections_;
    std::map<std::uint32_t, std::uint64_t> inputBits_; // input bits of each report id
};

} // namespace

std::optional<ReportDescriptorSummary> parseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    if (descriptor.empty()) {
        return std::nullopt;
    }
    Parser parser;
    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos++];
        if (prefix == kLongItemPrefix) {
            // Size byte, tag byte, then data; no long item tag is defined, so each is skipped.
            if (descriptor.size() - pos < 2) {
                return std::nullopt;
            }
            const std::size_t length = descriptor[pos];
            pos += 2;
            if (descriptor.size() - pos < length) {
                return std::nullopt;
            }
            pos += length;
            continue;
        }
        const std::size_t sizeCode = prefix & 0x3;
        const std::size_t size = sizeCode == 3 ? 4 : sizeCode;
        if (descriptor.size() - pos < size) {
            return std::nullopt;
        }
        const std::uint32_t data = littleEndian(descriptor.subspan(pos, size));
        pos += size;
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        if (!parser.item(type, tag, data, size)) {
            return std::nullopt;
        }
    }
    return parser.finish();
}
