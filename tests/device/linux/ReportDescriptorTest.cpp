#include "linux/ReportDescriptor.h"
#include "DescriptorFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct WellFormedCase {
    std::string name;
    Bytes descriptor;
    std::vector<std::pair<std::int64_t, std::int64_t>> collections; // usage page, usage
    std::int64_t maxInputReportSize;
};

class WellFormedDescriptors : public testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormedDescriptors, GiveTopLevelCollectionsAndLargestInputReport) {
    const WellFormedCase& c = GetParam();
    const auto summary = parseReportDescriptor(c.descriptor);
    ASSERT_TRUE(summary.has_value());
    std::vector<std::pair<std::int64_t, std::int64_t>> collections;
    for (const HIDUsage& usage : summary->collections) {
        collections.emplace_back(usage.usagePage, usage.usage);
    }
    EXPECT_EQ(collections, c.collections);
    EXPECT_EQ(summary->maxInputReportSize, c.maxInputReportSize);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, WellFormedDescriptors,
    testing::Values(
        WellFormedCase{"Sensor", fixtures::kSensorDescriptor, {{0xFF00, 1}}, 64},
        WellFormedCase{"Keyboard", fixtures::kKeyboardDescriptor, {{0x01, 0x06}}, 8},
        // Bit fields are rounded up to whole bytes; the nested collection is not top-level.
        WellFormedCase{"Mouse", fixtures::kMouseDescriptor, {{0x01, 0x02}}, 3},
        // The largest input report plus its id byte; the larger output report does not count.
        WellFormedCase{"NumberedReports", fixtures::kNumberedDescriptor, {{0xFF00, 1}}, 33},
        // Keyboard as report 1, consumer control as report 2: two top-level collections.
        WellFormedCase{"CompositeNumbered",
                       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08,
                        0x95, 0x08, 0x81, 0x00, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1,
                        0x01, 0x85, 0x02, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0},
                       {{0x01, 0x06}, {0x0C, 0x01}},
                       9},
        // A four-byte usage names its own page, whatever page is in force.
        WellFormedCase{
            "ExtendedUsage",
            {0x05, 0x01, 0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0},
            {{0x0C, 0x01}},
            2},
        // The usage page in force at the collection applies, even when it follows the usage.
        WellFormedCase{"UsagePageAfterUsage",
                       {0x09, 0x01, 0x06, 0x00, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xC0},
                       {{0xFF00, 1}},
                       4},
        // Pop restores the report size and count pushed before them.
        WellFormedCase{"PushPop",
                       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0x95,
                        0x10, 0xB4, 0x81, 0x02, 0xC0},
                       {{0x01, 0x02}},
                       4},
        // A long item is stepped over whole, its data included.
        WellFormedCase{"LongItemSkipped",
                       concat({{0xFE, 0x03, 0x10, 0x95, 0xFF, 0xC0}, fixtures::kSensorDescriptor}),
                       {{0xFF00, 1}},
                       64},
        // A collection without a usage is still a top-level collection.
        WellFormedCase{"CollectionWithoutUsage", {0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0}, {{0xFF00, 0}}, 0}),
    [](const testing::TestParamInfo<WellFormedCase>& param) { return param.param.name; });

TEST(MalformedDescriptors, AreRefused) {
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"empty", {}},
        {"no collection", {0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"end collection without collection", {0xC0}},
        {"collection never closed", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}},
        {"pop without push", {0xB4}},
        {"report id 0", {0x85, 0x00}},
        {"report id beyond 255", {0x86, 0x00, 0x01}},
        {"report size beyond 256 bits", {0x76, 0xE8, 0x03}},
        {"report count beyond the kernel's limit", {0x96, 0x01, 0x30}},
        {"four-byte item cut short", {0x0B, 0x01, 0x00}},
        {"long item header cut short", {0xFE, 0x01}},
        {"long item data cut short", {0xFE, 0x05, 0x00, 0x01, 0x02}},
        {"pushes beyond the stack", Bytes(17, 0xA4)},
    };
    for (const auto& [name, descriptor] : cases) {
        EXPECT_FALSE(parseReportDescriptor(descriptor).has_value()) << name;
    }
}

TEST(MalformedDescriptors, EveryTruncationOfAValidDescriptorIsRefused) {
    const Bytes& whole = fixtures::kKeyboardDescriptor;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        // A copy of exactly that length, so that a sanitizer sees any read beyond it.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(parseReportDescriptor(cut).has_value()) << "cut to " << length << " bytes";
    }
}

TEST(MalformedDescriptors, RandomCorruptionsNeverReadOutOfBounds) {
    std::mt19937 random(20240611);
    const std::vector<Bytes> seeds{fixtures::kSensorDescriptor, fixtures::kKeyboardDescriptor,
                                   fixtures::kMouseDescriptor, fixtures::kNumberedDescriptor};
    for (int round = 0; round < 20000; ++round) {
        Bytes descriptor = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            descriptor[random() % descriptor.size()] = static_cast<std::uint8_t>(random());
        }
        descriptor.resize(random() % (descriptor.size() + 1));
        const auto summary = parseReportDescriptor(descriptor);
        if (summary) {
            EXPECT_GE(summary->maxInputReportSize, 0);
        }
    }
}

} // namespace
