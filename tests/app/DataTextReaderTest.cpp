#include "DataTextReader.h"
#include "DataTextFile.h"
#include "DecimalCommaLocale.h"
#include "TempDirectory.h"
#include "TextFile.h"
#include "ZeroRunText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeader = datafile::kHeaderLine;

// The six lists a read fills.
struct Lists {
    std::vector<std::uint16_t> impactIndex;
    std::vector<double> timestamp;
    std::vector<double> dates;
    std::vector<double> acceleration;
    std::vector<double> peakg;
    std::vector<double> vc;
    bool operator==(const Lists&) const = default;
};

// What a caller holds before the read, to tell "emptied" from "left alone".
Lists callerLists() {
    return {{9}, {9.0}, {9.0}, {9.0}, {9.0}, {9.0}};
}

struct ReadResult {
    Lists lists;
    std::string printed;
};

ReadResult readFile(const std::string& path, long headline = 0) {
    ReadResult result{callerLists(), {}};
    Lists& l = result.lists;
    testing::internal::CaptureStdout();
    datareader::readData(path, headline, l.impactIndex, l.timestamp, l.dates, l.acceleration, l.peakg, l.vc);
    result.printed = testing::internal::GetCapturedStdout();
    return result;
}

// Expected lists; dates follow from the time stamps, as long as `timestamp` is.
Lists expect(std::vector<std::uint16_t> impactIndex, std::vector<double> timestamp,
             std::vector<double> acceleration, std::vector<double> peakg = {}, std::vector<double> vc = {}) {
    std::vector<double> dates;
    for (double t : timestamp) {
        dates.push_back(t - 978307200.0);
    }
    return {std::move(impactIndex),  std::move(timestamp), std::move(dates),
            std::move(acceleration), std::move(peakg),     std::move(vc)};
}

std::string fileOf(std::initializer_list<std::string_view> rows) {
    std::string text(kHeader);
    for (std::string_view row : rows) {
        text.append(row).append("\r\n");
    }
    return text;
}

constexpr const char* kStop = "Error reading file\n";
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ReaderCase {
    const char* name;
    std::string contents;
    Lists expected;
    std::string printed;
};

class ReaderFiles : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderFiles, FillsTheListsAndReportsAsExpected) {
    const TempDirectory directory;
    const ReaderCase& c = GetParam();
    const ReadResult result = readFile(directory.write("data.txt", c.contents));
    EXPECT_EQ(result.lists, c.expected);
    EXPECT_EQ(result.printed, c.printed);
}

// Two impacts of three samples each, as a download writes them.
std::string writtenFile() {
    const std::vector<AccelData> samples = {
        {1, 0, 1700000000.0, 1.0}, {1, 0, 1700000000.5, 3.0},  {1, 0, 1700000001.0, 2.0},
        {2, 0, 1700000005.0, 0.5}, {2, 0, 1700000005.5, 4.25}, {2, 0, 1700000006.0, 1.5},
    };
    return datafile::format(samples, {3.0, 4.25}, {1.96, 2.5});
}

const ReaderCase kCases[] = {
    {"WrittenFile", writtenFile(),
     expect({1, 1, 1, 2, 2, 2},
            {1700000000.0, 1700000000.5, 1700000001.0, 1700000005.0, 1700000005.5, 1700000006.0},
            {1.0, 3.0, 2.0, 0.5, 4.25, 1.5}, {3.0, 4.25}, {1.96, 2.5}),
     ""},
    {"TimeOf2001IsDateZero",
     fileOf({"0001\t978307200\t1.5"}),
     {{1}, {978307200.0}, {0.0}, {1.5}, {}, {}},
     ""},
    {"HeaderOnly", std::string(kHeader), {}, ""},
    {"EmptyFile", "", {}, ""},
    {"LineFeedOnlyLineEnds", "ImpactIndex\tTimestamp(s)\tAcceleration(g)\n0001\t1.0\t2.0\n", {}, ""},
    {"EmptyLinesAreDropped", std::string(kHeader) + "\r\n\r\n0001\t1\t2\r\n\r\n\r\n0002\t3\t4",
     expect({1, 2}, {1, 3}, {2, 4}), ""},
    {"TabOnlyLineIsSkipped", fileOf({"0001\t1\t2", "\t\t", "0002\t3\t4"}), expect({1, 2}, {1, 3}, {2, 4}),
     ""},
    {"RunsOfTabsSeparateOnce", fileOf({"0001\t\t12.5\t3.25", "\t0002\t13\t\t4\t"}),
     expect({1, 2}, {12.5, 13}, {3.25, 4}), ""},
    {"SixFieldsReadAsFive", fileOf({"0001\t1\t2\t3\t4\tnotes"}), expect({1}, {1}, {2}, {3}, {4}), ""},
    {"FiveFieldRowsFeedPeakAndVelocity", fileOf({"0001\t1\t2\t9\t8", "0002\t3\t4\t7\t6", "0002\t5\t6"}),
     expect({1, 2, 2}, {1, 3, 5}, {2, 4, 6}, {9, 7}, {8, 6}), ""},
    {"SignsExponentsAndInfinities",
     fileOf({"65535\t-1.5e3\t+2.5\t-inf\t-2.5e-1", "0000\t.5\t-0.00\tinf\t1E2"}),
     expect({65535, 0}, {-1500, 0.5}, {2.5, -0.0},
            {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
            {-0.25, 100}),
     ""},
    {"IndexAbove65535Stops", fileOf({"0001\t1\t2", "70000\t3\t4", "0003\t5\t6"}), expect({1}, {1}, {2}),
     kStop},
    {"NegativeIndexStops", fileOf({"-1\t1\t2"}), {}, kStop},
    {"IndexWithSignStops", fileOf({"+1\t1\t2"}), {}, kStop},
    {"HeaderAsDataStops", std::string(kHeader) + std::string(kHeader), {}, kStop},
    {"OneFieldStopsAfterIndex", fileOf({"0001"}), {{1}, {}, {}, {}, {}, {}}, kStop},
    {"TimeNotANumberStops", fileOf({"0001\t12:00\t2"}), {{1}, {}, {}, {}, {}, {}}, kStop},
    {"LettersInAccelerationStop", fileOf({"0001\t1\t2", "0002\t3\tabc"}), expect({1, 2}, {1, 3}, {2}), kStop},
    {"ExactlyFourFieldsStopAfterPeak", fileOf({"0001\t1\t2\t3"}), expect({1}, {1}, {2}, {3}, {}), kStop},
    {"PeakNotANumberStops", fileOf({"0001\t1\t2\tx\t4"}), expect({1}, {1}, {2}), kStop},
    {"TrailingSpaceStops", fileOf({"0001\t1\t2 "}), expect({1}, {1}, {}), kStop},
    {"LoneCarriageReturnStaysInTheField", fileOf({"0001\t1\r\t2"}), {{1}, {}, {}, {}, {}, {}}, kStop},
    {"ExponentsBeyondTheRangeOfADouble",
     fileOf({"0001\t1e400\t-1e400\t1e-400\t-1e-400", "0002\t+1.5e999\t2e-324\t1e-310\t-3e-324"}),
     expect({1, 2}, {kInf, kInf}, {-kInf, 0.0}, {0.0, 1e-310},
            {-0.0, -std::numeric_limits<double>::denorm_min()}),
     ""},
    {"HugeValueWithTrailingLettersStops", fileOf({"0001\t1e400x\t2"}), {{1}, {}, {}, {}, {}, {}}, kStop},
    {"HexadecimalStops", fileOf({"0001\t0x10\t2"}), {{1}, {}, {}, {}, {}, {}}, kStop},
    {"TruncatedMidLine", fileOf({"0001\t1\t2"}) + "0002\t17000", expect({1, 2}, {1, 17000}, {2}), kStop},
};

INSTANTIATE_TEST_SUITE_P(DataTextReader, ReaderFiles, testing::ValuesIn(kCases),
                         [](const auto& testCase) { return testCase.param.name; });

// Lists compare NaN as unequal to itself, so NaN has a case of its own.
TEST(DataTextReader, NaNFieldIsKeptAsNaN) {
    const TempDirectory directory;
    const ReadResult result = readFile(directory.write("nan.txt", fileOf({"0001\t1\tnan"})));
    ASSERT_EQ(result.lists.acceleration.size(), 1u);
    EXPECT_TRUE(std::isnan(result.lists.acceleration[0]));
}

// Lists compare zeros as equal whatever their sign, so the sign of an underflow has a case of its own.
TEST(DataTextReader, UnderflowKeepsItsSign) {
    const TempDirectory directory;
    const ReadResult result = readFile(directory.write("tiny.txt", fileOf({"0001\t-1e-400\t1e-400"})));
    ASSERT_EQ(result.lists.acceleration.size(), 1u);
    EXPECT_TRUE(std::signbit(result.lists.timestamp[0]));
    EXPECT_FALSE(std::signbit(result.lists.acceleration[0]));
}

// A value beyond a double's range is read in the C locale, whatever the process's.
TEST(DataTextReader, ReadsHugeValuesWithADecimalPointUnderADecimalCommaLocale) {
    const TempDirectory directory;
    const std::string path = directory.write("huge.txt", fileOf({"0001\t1.5e400\t-2.5e-400"}));
    const DecimalCommaLocale locale(directory.path());
    if (locale.name() == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    const ReadResult result = readFile(path);
    EXPECT_EQ(result.printed, "") << locale.name();
    EXPECT_EQ(result.lists, expect({1}, {kInf}, {-0.0})) << locale.name();
}

TEST(DataTextReader, HeadlineSkipsTheLinesUpToIt) {
    const TempDirectory directory;
    const std::string path = directory.write("two-headers.txt", "title\r\n" + fileOf({"0001\t1\t2"}));
    EXPECT_EQ(readFile(path, 1).lists, expect({1}, {1}, {2}));
    EXPECT_EQ(readFile(path, 5).lists, Lists{});
}

struct UnreadableCase {
    const char* name;
    std::string (*makePath)(const TempDirectory&);
    const char* problem;
};

class UnreadableFiles : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFiles, PrintOneLineAndLeaveTheListsAlone) {
    const TempDirectory directory;
    const std::string path = GetParam().makePath(directory);
    const ReadResult result = readFile(path);
    EXPECT_EQ(result.lists, callerLists());
    EXPECT_EQ(result.printed, path + ": " + GetParam().problem + "\n");
}

const UnreadableCase kUnreadable[] = {
    {"Missing", [](const TempDirectory& d) { return d.file("missing.txt"); }, "No such file or directory"},
    {"Directory", [](const TempDirectory& d) { return d.path(); }, "Is a directory"},
    {"Binary",
     [](const TempDirectory& d) {
         return d.write("image.txt", std::string(kHeader) + "\x89PNG\r\n\x1a\n\xff\xfe");
     },
     "the file does not hold UTF-8 text"},
    {"CutInsideACharacter",
     [](const TempDirectory& d) { return d.write("cut.txt", fileOf({"0001\t1\t2"}) + "\xc3"); },
     "the file does not hold UTF-8 text"},
    // Neither may hang the reader: a FIFO without a writer would block the open and the read,
    // and /dev/zero never ends.
    {"Fifo",
     [](const TempDirectory& d) {
         const std::string path = d.file("fifo.txt");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     "not a regular file"},
    {"LinkToDevZero",
     [](const TempDirectory& d) {
         const std::string path = d.file("zero.txt");
         EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         return path;
     },
     "not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(DataTextReader, UnreadableFiles, testing::ValuesIn(kUnreadable),
                         [](const auto& testCase) { return testCase.param.name; });

// Files under /proc announce a size of zero and hold text all the same, as a file that grew
// after its size was taken holds more than announced.
TEST(DataTextReader, ReadsPastTheAnnouncedSize) {
    FileText text;
    std::string error;
    ASSERT_TRUE(readTextFile("/proc/self/cmdline", text, error)) << error;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.view(), expected);
}

TEST(DataTextReader, ReadsUtf8BeyondAscii) {
    const TempDirectory directory;
    // Text that is not a number stops the read; being UTF-8 it is still read as text.
    const ReadResult result = readFile(directory.write("µ.txt", fileOf({"0001\t1\t2", "0002\t3\t4 µg"})));
    EXPECT_EQ(result.lists, expect({1, 2}, {1, 3}, {2}));
    EXPECT_EQ(result.printed, kStop);
}

// The writer's plain decimals are read through a shortcut of their own; every value must still be
// the double that strtod gives in the C locale, bit for bit, on both sides of the shortcut's limits.
TEST(DataTextReader, ReadsEveryNumberAsStrtodDoes) {
    const char* const numbers[] = {
        "0.1",
        "1700000000.12346",
        "2.675",
        "-0.00",
        "+2.5",
        ".5",
        "5.",
        "-.5",
        "4503599627370495.5",
        "9007199254740992",
        "9007199254740993",
        "18446744073709551615",
        "123456789012345678901234567890",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "00000000000000000000000001.5",
        "1e5",
        "-7.25E-3",
        // Beyond a double's range on either side, however the exponent and the digits share it.
        "1.8e308",
        "-0.001e312",
        "1000e-327",
        "-2e-324",
        "0.00001e-320",
        "123e99999999999999999999",
        "-1e-99999999999999999999",
    };
    std::string text(kHeader);
    for (const char* number : numbers) {
        text.append("0001\t").append(number).append("\t").append(number).append("\r\n");
    }
    const TempDirectory directory;
    const ReadResult result = readFile(directory.write("numbers.txt", text));
    ASSERT_EQ(result.printed, "");
    ASSERT_EQ(result.lists.acceleration.size(), std::size(numbers));
    const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        const auto expected = std::bit_cast<std::uint64_t>(::strtod_l(numbers[i], nullptr, cLocale));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result.lists.timestamp[i]), expected) << numbers[i];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result.lists.acceleration[i]), expected) << numbers[i];
    }
    ::freelocale(cLocale);
}

struct LongFieldCase {
    const char* name;
    const char* before; // the zeros follow
    const char* after;
    double value;
};

class LongFields : public testing::TestWithParam<LongFieldCase> {};

// A field longer than 2^31 digits, in a text that costs a few pages of memory. Past the shortcut's
// limits it is read in full, as strtod reads it, whatever its length.
TEST_P(LongFields, ReadAsStrtodReadsThem) {
    constexpr std::size_t kZeros = (std::size_t{1} << 31) + 64;
    const ZeroRunText text(std::string("0001\t") + GetParam().before, kZeros,
                           std::string(GetParam().after) + "\t2");
    ASSERT_FALSE(text.view().empty()) << "cannot map the text";
    Lists l;
    EXPECT_EQ(datareader::parseDataText(text.view(), -1, l.impactIndex, l.timestamp, l.dates, l.acceleration,
                                        l.peakg, l.vc),
              datareader::ParseOutcome::Complete);
    ASSERT_EQ(l.timestamp.size(), 1u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(l.timestamp[0]), std::bit_cast<std::uint64_t>(GetParam().value))
        << l.timestamp[0];
    EXPECT_EQ(l.acceleration, std::vector<double>{2.0});
}

const LongFieldCase kLongFields[] = {
    {"ZeroWithLongFraction", "0.", "", 0.0},
    {"Overflow", "1", "", kInf},
    {"UnderflowKeepsItsSign", "-0.", "1", -0.0},
    {"InRange", "1.", "5", 1.0},
};

INSTANTIATE_TEST_SUITE_P(DataTextReader, LongFields, testing::ValuesIn(kLongFields),
                         [](const auto& testCase) { return testCase.param.name; });

long virtualKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stol(line.substr(7));
        }
    }
    return -1;
}

constexpr const char* kChildPath = "DRAVIK_TEST_READ_PATH";
constexpr const char* kChildHeadroom = "DRAVIK_TEST_READ_HEADROOM";

// In a child that readWithHeadroom started, before any test: limits the address space, reads,
// prints what the lists hold afterwards and ends. A fresh process has no freed heap from earlier
// tests that the read could use without growing its address space.
const bool kReadInChild = [] {
    const char* path = std::getenv(kChildPath);
    const char* headroom = std::getenv(kChildHeadroom);
    if (path == nullptr || headroom == nullptr) {
        return false;
    }
    const auto limit = static_cast<rlim_t>(virtualKilobytes()) * 1024 + std::stoul(headroom);
    const rlimit space{limit, limit};
    Lists l = callerLists();
    try {
        if (::setrlimit(RLIMIT_AS, &space) == 0) {
            datareader::readData(path, 0, l.impactIndex, l.timestamp, l.dates, l.acceleration, l.peakg, l.vc);
            std::printf("%s\n", l == callerLists() ? "lists as passed"
                                : l == Lists{}     ? "lists empty"
                                                   : "lists filled");
        }
    } catch (const std::exception& error) {
        std::printf("the read threw %s\n", error.what());
    }
    std::fflush(stdout);
    ::_exit(0);
}();

// Reads `path` in a child process whose address space may grow by `headroom` bytes only, so that
// memory runs out there and not in the test. Gives what the read printed and, on a last line,
// whether the lists were left as passed, emptied or filled; nothing more when the child died.
std::string readWithHeadroom(const std::string& path, std::size_t headroom) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> environment = {std::string(kChildPath) + "=" + path,
                                            std::string(kChildHeadroom) + "=" + std::to_string(headroom)};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char chunk[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
        printed.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(spawned, 0);
    EXPECT_EQ(spawned == 0 ? ::waitpid(child, &status, 0) : -1, child);
    EXPECT_TRUE(WIFEXITED(status)) << "the read ended the process";
    return printed;
}

struct MemoryCase {
    const char* name;
    std::string (*makeFile)(const TempDirectory&);
    std::size_t headroom;
    bool runsOut; // else the file reads without the memory it lacks
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The header line, then `line` `count` times.
std::string headerThen(std::string_view line, std::size_t count) {
    std::string text(kHeader);
    text.reserve(text.size() + line.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

class TightMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(TightMemory, ReadsOrReportsRunningOutWithTheListsAsPassed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (GetParam().runsOut) {
        GTEST_SKIP() << "the sanitizer's allocator ends the process instead of throwing";
    }
#endif
    const TempDirectory directory;
    const std::string path = GetParam().makeFile(directory);
    const std::string printed = readWithHeadroom(path, GetParam().headroom);
    EXPECT_EQ(printed,
              GetParam().runsOut ? path + ": Cannot allocate memory\nlists as passed\n" : "lists empty\n");
}

const MemoryCase kMemoryCases[] = {
    // A sparse file: its size costs no disk.
    {"FileLargerThanTheMemoryLeft",
     [](const TempDirectory& d) {
         const std::string path = d.write("sparse.txt", "");
         EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(1024 * kMiB)), 0);
         return path;
     },
     64 * kMiB, true},
    // 14 MiB of text holds 52 MiB of lists.
    {"ListsLargerThanTheMemoryLeft",
     [](const TempDirectory& d) { return d.write("rows.txt", headerThen("0\t0\t0\r\n", 2'000'000)); },
     32 * kMiB, true},
    // Lines end in CR LF only: this is one line, the header, however many line feeds it holds.
    {"DenseInLineFeeds",
     [](const TempDirectory& d) { return d.write("line-feeds.txt", std::string(16 * kMiB, '\n')); },
     64 * kMiB, false},
    {"DenseInEmptyLines",
     [](const TempDirectory& d) { return d.write("empty-lines.txt", headerThen("\r\n", 8 * kMiB)); },
     64 * kMiB, false},
    // Lines of nothing but tabs are skipped, however many there are.
    {"DenseInTabOnlyLines",
     [](const TempDirectory& d) { return d.write("tab-lines.txt", headerThen("\t\t\r\n", 4 * kMiB)); },
     48 * kMiB, false},
};

INSTANTIATE_TEST_SUITE_P(DataTextReader, TightMemory, testing::ValuesIn(kMemoryCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(DataTextReader, ReadsAMillionRows) {
    std::vector<AccelData> samples(1'000'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = {static_cast<std::uint16_t>(i / 1000), 0, 1700000000.0 + static_cast<double>(i) * 1e-4,
                      static_cast<double>(i % 1000) / 100.0};
    }
    const std::vector<double> perImpact(1000, 2.0);
    const TempDirectory directory;
    const ReadResult result =
        readFile(directory.write("million.txt", datafile::format(samples, perImpact, perImpact)));
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.lists.impactIndex.size(), 1'000'000u);
    EXPECT_EQ(result.lists.acceleration.size(), 1'000'000u);
    EXPECT_EQ(result.lists.peakg.size(), 1000u);
    EXPECT_EQ(result.lists.impactIndex.back(), 999);
    EXPECT_DOUBLE_EQ(result.lists.acceleration.back(), 9.99);
}

} // namespace
