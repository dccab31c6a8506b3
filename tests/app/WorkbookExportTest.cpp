#include "WorkbookExport.h"
#include "DecimalCommaLocale.h"
#include "FailingAllocations.h"
#include "FileContents.h"
#include "FileDescriptor.h"
#include "FileSizeLimit.h"
#include "OrdinaryUser.h"
#include "TempDirectory.h"
#include "TestMount.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <pthread.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

void PrintTo(const WorkbookContents::Cell& cell, std::ostream* out) {
    *out << cell.type << " " << cell.value << " " << cell.format;
}

namespace {

using Cell = WorkbookContents::Cell;

Cell text(const std::string& value) {
    return {"str", "'" + value + "'", "General"};
}
Cell integer(const std::string& value) {
    return {"int", value, "General"};
}
Cell real(const std::string& value) {
    return {"float", value, "General"};
}

const std::map<std::string, Cell> kHeaderRow = {
    {"A1", text("Impact Index")},          {"B1", text("Timestamp")},
    {"C1", text("Acceleration (g)")},      {"D1", text("PeakG (g)")},
    {"E1", text("Velocity Change (m/s)")},
};

std::string exportAndCapture(const std::string& path, const PlotData& data) {
    testing::internal::CaptureStdout();
    writeWorkbook(path, data);
    return testing::internal::GetCapturedStdout();
}

// Two impacts of three samples each, as read from a data text file.
PlotData twoImpacts() {
    PlotData data;
    data.impactIndex = {1, 1, 1, 2, 2, 2};
    data.timestamp = {1700000000.0, 1700000000.5, 1700000001.0, 1700000005.0, 1700000005.5, 1700000006.25};
    data.acceleration = {1.0, 3.0, 2.0, 0.5, 4.25, 1.5};
    data.peakg = {3.0, 4.25};
    data.vc = {1.96, 2.5};
    return data;
}

class WorkbookExport : public testing::Test {
protected:
    TempDirectory directory;
};

// The cells of the workbook of twoImpacts(), as openpyxl reads them.
std::map<std::string, Cell> twoImpactsCells() {
    std::map<std::string, Cell> expected = kHeaderRow;
    const char* times[] = {"1700000000", "1700000000.5", "1700000001",
                           "1700000005", "1700000005.5", "1700000006.25"};
    const char* accelerations[] = {"1", "3", "2", "0.5", "4.25", "1.5"};
    for (int i = 0; i < 6; ++i) {
        const std::string row = std::to_string(i + 2);
        expected["A" + row] = integer(i < 3 ? "1" : "2");
        // Whole numbers come back as int: the cell holds the plain number, no date or format.
        const std::string time = times[i];
        expected["B" + row] = time.find('.') == std::string::npos ? integer(time) : real(time);
        const std::string accel = accelerations[i];
        expected["C" + row] = accel.find('.') == std::string::npos ? integer(accel) : real(accel);
    }
    expected["D2"] = integer("3");
    expected["E2"] = real("1.96");
    expected["D3"] = real("4.25");
    expected["E3"] = real("2.5");
    return expected;
}

TEST_F(WorkbookExport, WritesEverySampleAndTheImpactsOnTheirRows) {
    const std::string path = directory.file("run.xlsx");
    EXPECT_EQ(exportAndCapture(path, twoImpacts()), "");

    const WorkbookContents workbook = readWorkbook(path);
    EXPECT_EQ(workbook.sheetNames, std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(workbook.cells, twoImpactsCells());
}

// The application runs in the user's locale, and libxlsxwriter formats numbers in it.
TEST_F(WorkbookExport, WritesDecimalPointsUnderADecimalCommaLocale) {
    const std::string path = directory.file("comma.xlsx");
    {
        const TempDirectory scratch;
        const DecimalCommaLocale locale(scratch.path());
        if (locale.name() == nullptr) {
            GTEST_SKIP() << "no locale with a decimal comma is available";
        }
        EXPECT_EQ(exportAndCapture(path, twoImpacts()), "") << locale.name();
    }
    EXPECT_EQ(readWorkbook(path).cells, twoImpactsCells());
}

TEST_F(WorkbookExport, EmptyListsGiveTheHeaderRowAlone) {
    const std::string path = directory.file("empty.xlsx");
    EXPECT_EQ(exportAndCapture(path, PlotData{}), "");
    EXPECT_EQ(readWorkbook(path).cells, kHeaderRow);
}

TEST_F(WorkbookExport, ListsOfUnequalLengthFillOnlyTheCellsTheyHave) {
    // A read that stopped in field 5 leaves peakg one longer than vc; one that stopped in
    // field 3 leaves the time stamps one longer than the accelerations.
    PlotData data;
    data.impactIndex = {7, 7};
    data.timestamp = {10.5, 11.5};
    data.acceleration = {2.5};
    data.peakg = {2.5};
    const std::string path = directory.file("partial.xlsx");
    EXPECT_EQ(exportAndCapture(path, data), "");

    std::map<std::string, Cell> expected = kHeaderRow;
    expected["A2"] = integer("7");
    expected["B2"] = real("10.5");
    expected["C2"] = real("2.5");
    expected["D2"] = real("2.5");
    EXPECT_EQ(readWorkbook(path).cells, expected);
}

TEST_F(WorkbookExport, NonFiniteValuesGoInAsText) {
    PlotData data;
    data.impactIndex = {1};
    data.timestamp = {std::numeric_limits<double>::infinity()};
    data.acceleration = {std::numeric_limits<double>::quiet_NaN()};
    data.peakg = {-std::numeric_limits<double>::infinity()};
    data.vc = {0.25};
    const std::string path = directory.file("nonfinite.xlsx");
    EXPECT_EQ(exportAndCapture(path, data), "");

    std::map<std::string, Cell> expected = kHeaderRow;
    expected["A2"] = integer("1");
    expected["B2"] = text("inf");
    expected["C2"] = text("nan");
    expected["D2"] = text("-inf");
    expected["E2"] = real("0.25");
    EXPECT_EQ(readWorkbook(path).cells, expected);
}

TEST_F(WorkbookExport, AFileThatCannotBeCreatedIsReportedAndALaterExportSucceeds) {
    // Tests run as root, whom permission bits do not stop: a path below a regular file fails
    // for everyone.
    const std::string blocker = directory.write("plain-file", "x");
    const std::string failing = blocker + "/run.xlsx";
    EXPECT_EQ(exportAndCapture(failing, twoImpacts()),
              "Error creating output xlsx file. Usually a permissions error.\n");
    EXPECT_FALSE(std::filesystem::exists(failing));
    EXPECT_EQ(exportAndCapture(directory.file("missing-folder/run.xlsx"), twoImpacts()),
              "Error creating output xlsx file. Usually a permissions error.\n");

    const std::string working = directory.file("run.xlsx");
    EXPECT_EQ(exportAndCapture(working, twoImpacts()), "");
    EXPECT_EQ(readWorkbook(working).cells.size(), kHeaderRow.size() + 6 * 3 + 2 * 2);
}

TEST_F(WorkbookExport, AWorkbookTheUserMayNotWriteIsReportedAndLeftAsItIs) {
    // In a folder of the user's own, where a new workbook could be made.
    ASSERT_TRUE(giveFolderToOrdinaryUser(directory.path()));
    const std::string path = directory.file("run.xlsx");
    exportAndCapture(path, PlotData{});
    const std::string before = fileContents(path);
    std::filesystem::permissions(path, std::filesystem::perms(0444));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(asOrdinaryUser([&] {
        writeWorkbook(path, twoImpacts());
        return true;
    }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error creating output xlsx file. Usually a permissions error.\n");
    EXPECT_TRUE(fileContents(path) == before) << "the workbook changed";
    EXPECT_EQ(namesIn(directory.path()), std::set<std::string>{"run.xlsx"});
}

TEST_F(WorkbookExport, AWorkbookInAFolderTheUserMayNotWriteTakesTheNewExport) {
    ASSERT_TRUE(giveFolderToOrdinaryUser(directory.path()));
    const std::string path = directory.file("run.xlsx");
    exportAndCapture(path, twoImpacts());
    const OrdinaryUser user = ordinaryUser();
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    std::filesystem::permissions(directory.path(), std::filesystem::perms(0555));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(asOrdinaryUser([&] {
        writeWorkbook(path, PlotData{});
        return true;
    }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::filesystem::permissions(directory.path(), std::filesystem::perms(0755));
    EXPECT_EQ(readWorkbook(path).cells, kHeaderRow);
    EXPECT_EQ(namesIn(directory.path()), std::set<std::string>{"run.xlsx"});
}

TEST_F(WorkbookExport, IsWrittenUnderAnyUmaskWithTheModeADirectWriteGives) {
    // The library opens the file it writes by its path again, which a umask that takes the
    // owner's write away must not stop.
    ASSERT_TRUE(giveFolderToOrdinaryUser(directory.path()));
    for (const mode_t umask : {0222, 0277}) {
        SCOPED_TRACE(umask);
        const std::string path = directory.file("run.xlsx");
        const std::string direct = directory.file("direct");
        std::filesystem::remove(path);
        std::filesystem::remove(direct);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(asOrdinaryUser([&] {
            ::umask(umask);
            writeWorkbook(path, twoImpacts());
            return FileDescriptor(::open(direct.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)).valid();
        }));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(readWorkbook(path).cells, twoImpactsCells());
        struct stat written {};
        struct stat made {};
        ASSERT_EQ(::stat(path.c_str(), &written), 0);
        ASSERT_EQ(::stat(direct.c_str(), &made), 0);
        EXPECT_EQ(written.st_mode, made.st_mode);
    }
}

TEST_F(WorkbookExport, WhereMemoryRunsOutTheExportIsReportedAndTheEarlierWorkbookKept) {
    // Each allocation of an export fails in turn, until it has all it needs.
    const std::string path = directory.file("run.xlsx");
    exportAndCapture(path, PlotData{});
    const std::string before = fileContents(path);
    const PlotData data = twoImpacts();
    for (std::size_t allowed = 0;; ++allowed) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
        bool anyFailed = false;
        testing::internal::CaptureStdout();
        {
            const FailingAllocations noMemory(allowed);
            writeWorkbook(path, data);
            anyFailed = noMemory.anyFailed();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(namesIn(directory.path()), std::set<std::string>{"run.xlsx"}) << "after " << allowed;
        if (printed.empty()) {
            // Where a failed allocation did without, the workbook is written whole all the same.
            EXPECT_EQ(readWorkbook(path).cells, twoImpactsCells()) << "after " << allowed;
        } else {
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
            EXPECT_TRUE(fileContents(path) == before)
                << "after " << allowed << ": the earlier workbook changed";
        }
        if (!anyFailed) {
            EXPECT_EQ(printed, "");
            break;
        }
    }
}

TEST_F(WorkbookExport, ACloudDriveTakesTheExportOverAnEarlierWorkbookAndUnderANewName) {
    // rclone's mount writes a file only after a truncating open, and reads none open for
    // writing, which the check of a new workbook needs.
    const std::filesystem::path remote = directory.file("remote");
    const std::filesystem::path drive = directory.file("drive");
    std::filesystem::create_directory(remote);
    std::filesystem::create_directory(drive);
    const TestMount mounted = TestMount::cloudDrive(remote.string(), drive.string());
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a cloud drive: needs " << mounted.lack();
    }

    EXPECT_EQ(exportAndCapture((drive / "run.xlsx").string(), PlotData{}), "");
    EXPECT_EQ(exportAndCapture((drive / "run.xlsx").string(), twoImpacts()), "");
    EXPECT_EQ(readWorkbook((remote / "run.xlsx").string()).cells, twoImpactsCells());
    EXPECT_EQ(namesIn(remote), std::set<std::string>{"run.xlsx"});
}

TEST_F(WorkbookExport, IsWrittenAndCheckedWhereNoThreadCanBeStarted) {
    // A user at the limit of processes, whose threads count among them.
    ASSERT_TRUE(giveFolderToOrdinaryUser(directory.path()));
    const std::string path = directory.file("run.xlsx");
    // A worksheet of several megabytes, inflated and looked through in many pieces.
    PlotData recording;
    for (int i = 0; i < 100000; ++i) {
        recording.impactIndex.push_back(static_cast<std::uint16_t>(i / 1000 + 1));
        recording.timestamp.push_back(1700000000.0 + i * 0.001);
        recording.acceleration.push_back((i % 97) * 0.37 - 12.0);
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(asOrdinaryUser([&] {
        const rlimit none{.rlim_cur = 0, .rlim_max = 0};
        pthread_t thread{};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0 ||
            ::pthread_create(
                &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
            return false;
        }
        writeWorkbook(directory.file("recording.xlsx"), recording);
        writeWorkbook(path, twoImpacts());
        return true;
    }));
    // Nothing reported: both were written and found whole.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readWorkbook(path).cells, twoImpactsCells());
}

TEST_F(WorkbookExport, ASecondExportToTheSamePathReplacesTheFirst) {
    const std::string path = directory.file("twice.xlsx");
    exportAndCapture(path, twoImpacts());
    EXPECT_EQ(exportAndCapture(path, PlotData{}), "");
    EXPECT_EQ(readWorkbook(path).cells, kHeaderRow);
}

TEST_F(WorkbookExport, SamplesBeyondTheLastRowAreReportedAndTheRestIsSaved) {
    constexpr std::size_t kRowsBelowHeader = 1'048'575;
    PlotData data;
    data.acceleration.assign(kRowsBelowHeader + 1, 1.0);
    data.impactIndex.assign(kRowsBelowHeader + 1, 1);
    data.timestamp.assign(kRowsBelowHeader + 1, 2.0);
    const std::string path = directory.file("full.xlsx");
    EXPECT_EQ(exportAndCapture(path, data), "Worksheet row or column index out of range.\n");
    EXPECT_EQ(workbookDimension(path), "A1:E1048576");
}

TEST_F(WorkbookExport, RefusesAPathThatIsNoRegularFileBeforeWritingAnything) {
    // A FIFO without a reader held the export for good; with one, and through a link to a
    // device, the workbook went where no file keeps it.
    const std::string fifo = directory.file("fifo.xlsx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    const std::string device = directory.file("null.xlsx");
    std::filesystem::create_symlink("/dev/null", device);

    for (const std::string& path : {fifo, device}) {
        EXPECT_EQ(exportAndCapture(path, twoImpacts()),
                  "The workbook was not written: the chosen path is not a regular file.\n")
            << path;
    }
    char byte = 0;
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "something was written to the FIFO";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(device));
    EXPECT_EQ(namesIn(directory.path()), (std::set<std::string>{"fifo.xlsx", "null.xlsx"}));
}

TEST_F(WorkbookExport, AFailedWriteKeepsTheEarlierFileAndLeavesNoPartialWorkbook) {
    // Thousands of rows make a worksheet part of several hundred KB. With 64 KiB, the library's
    // temporary worksheet file is cut short while the smaller package still fits, which the
    // library closes without an error; with 1 KiB, the package fails too, as on a full disk.
    PlotData data;
    for (int i = 0; i < 5000; ++i) {
        data.impactIndex.push_back(static_cast<std::uint16_t>(i / 100 + 1));
        data.timestamp.push_back(1700000000.0 + i * 0.001);
        data.acceleration.push_back(i * 0.25);
    }
    const char* const incomplete = "The workbook could not be written completely.\n";
    struct Case {
        const char* what;
        std::size_t limit;
        bool earlier;     // an earlier workbook at the path
        const char* line; // nullptr: the library's own one line
    };
    const Case cases[] = {
        {"a full temporary folder", 64 * 1024, false, incomplete},
        {"a full temporary folder over an earlier workbook", 64 * 1024, true, incomplete},
        {"a full disk over an earlier workbook", 1024, true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = directory.file("run.xlsx");
        std::filesystem::remove(path);
        if (c.earlier) {
            ASSERT_EQ(exportAndCapture(path, twoImpacts()), "");
        }
        const std::string before = c.earlier ? fileContents(path) : "";

        testing::internal::CaptureStdout();
        EXPECT_TRUE(withFileSizeLimit(c.limit, [&] {
            writeWorkbook(path, data);
            return true;
        })) << c.what;
        const std::string printed = testing::internal::GetCapturedStdout();

        if (c.line != nullptr) {
            EXPECT_EQ(printed, c.line) << c.what;
        } else {
            EXPECT_TRUE(printed.size() > 1 && printed.find('\n') == printed.size() - 1)
                << c.what << ": " << printed;
        }
        EXPECT_EQ(namesIn(directory.path()),
                  c.earlier ? std::set<std::string>{"run.xlsx"} : std::set<std::string>{})
            << c.what;
        if (c.earlier) {
            // Compared as a whole: a byte dump of two workbooks would say nothing more.
            EXPECT_TRUE(fileContents(path) == before) << c.what << ": the earlier workbook changed";
        }
    }
}

} // namespace
