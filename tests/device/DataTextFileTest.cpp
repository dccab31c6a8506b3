/*
 * Checks the text datafile::format builds and how VeskDevice::saveToFile puts it on disk. Rows
 * must match printf in the C locale, with impact results only on the first rows. A save replaces
 * the file through any links and keeps the owner, mode and access list of the file it replaces. On
 * a failure from a size limit, running out of memory, permissions or a target that is not a
 * regular file, it leaves the folder as it was. Each test gets a fresh temporary folder and the
 * device of its own SensorRig, whose datalist addSample fills; contentsOf snapshots a folder so
 * that a whole case can be compared at once.
 */
#include "DataTextFile.h"
#include "AccessList.h"
#include "DecimalCommaLocale.h"
#include "FailingAllocations.h"
#include "FileContents.h"
#include "FileDescriptor.h"
#include "FileSizeLimit.h"
#include "OrdinaryUser.h"
#include "Printed.h"
#include "SensorRig.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// 71 bytes with its CRLF, as the empty-list test checks.
constexpr std::string_view kHeader =
    "ImpactIndex\tTimestamp(s)\tAcceleration(g)\tPeakG(g)\tVelocityChange(m/s)\r\n";

// The file of one sample, without impact results.
std::string rowOf(AccelData sample) {
    // Empty peak and velocity lists give a three-field row; the header is cut off by its known
    // length.
    return datafile::format({sample}, {}, {}).substr(kHeader.size());
}

// What a folder holds, by path inside it: a file's contents, "-> target" for a link, "/" for a
// folder.
using Folder = std::map<std::string, std::string>;

// Links are listed by their target, not followed. An absolute target is made relative to the
// folder, so expected tables need not know the temporary path: at/other/kept.txt becomes "->
// other/kept.txt".
Folder contentsOf(const fs::path& folder) {
    Folder contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) {
            const fs::path target = fs::read_symlink(entry.path());
            contents[name] =
                "-> " + (target.is_absolute() ? target.lexically_relative(folder) : target).string();
        } else if (entry.is_directory()) {
            contents[name] = "/";
        } else {
            contents[name] = fileContents(entry.path());
        }
    }
    return contents;
}

// What may be at the path of a save before it, for the cases of a failed save.
struct EarlierState {
    const char* what;
    std::function<void(const fs::path&)> make; // puts it at `impacts.txt` in the folder given
};
// Failure tests compare the whole folder before and after, so the hard link's second name and the
// file behind each link are checked as well as impacts.txt.
const EarlierState kEarlierStates[] = {
    {"nothing", [](const fs::path&) {}},
    {"a file", [](const fs::path& at) { std::ofstream(at / "impacts.txt") << "earlier"; }},
    {"a hard-linked file",
     [](const fs::path& at) {
         std::ofstream(at / "impacts.txt") << "earlier";
         fs::create_hard_link(at / "impacts.txt", at / "other name.txt");
     }},
    {"a link to a file",
     [](const fs::path& at) {
         std::ofstream(at / "kept.txt") << "earlier";
         fs::create_symlink("kept.txt", at / "impacts.txt");
     }},
    {"a link to a file not yet there",
     [](const fs::path& at) { fs::create_symlink("new.txt", at / "impacts.txt"); }},
};

class DataTextFile : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX with a unique suffix; TearDown removes the folder and everything
    // a test left in it.
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "datafile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // A folder of its own for one case of a table.
    fs::path caseFolder(const std::string& name) {
        // The case's description becomes the folder name, so it must be a valid file name.
        const fs::path at = folder / name;
        fs::create_directory(at);
        return at;
    }

    void addSample(std::uint16_t impact, double time, double accel) {
        device.datalist.push_back(AccelData{.impact_index = impact, .time_stamp = time, .accel = accel});
    }

    fs::path folder;
    SensorRig rig;
    // Bound after rig is built, since members are initialized in declaration order.
    VeskDevice& device = *rig.device;
};

// Three samples, of impacts 1, 1 and 2. The first two rows carry the results of impacts 1 and 2;
// the third row has none.
TEST_F(DataTextFile, WritesTheThreeSampleExampleByteForByte) {
    addSample(1, 1700000000.0, 1.0);
    addSample(1, 1700000000.1, 3.0);
    addSample(2, 1700000000.2, 2.5);
    device.calculatePeagVc();
    const fs::path path = folder / "impacts.txt";
    ASSERT_TRUE(device.saveToFile(path.string()));
    EXPECT_EQ(fileContents(path), std::string(kHeader) + "0001\t1700000000.00000\t1.00\t3.00\t1.96\r\n"
                                                         "0001\t1700000000.10000\t3.00\t2.50\t0.00\r\n"
                                                         "0002\t1700000000.20000\t2.50\r\n");
}

TEST_F(DataTextFile, EmptyListGivesTheHeaderLineAlone) {
    const fs::path path = folder / "empty.txt";
    ASSERT_TRUE(device.saveToFile(path.string()));
    EXPECT_EQ(fileContents(path), kHeader);
    EXPECT_EQ(fs::file_size(path), 71u);
}

TEST_F(DataTextFile, FormatsFieldsAsPrintfInTheCLocale) {
    struct Case {
        AccelData sample;
        std::string row;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The index is zero-padded to four digits but never cut (65535), the time has five decimals
    // and the acceleration two. 2.675 is stored just below itself, so it gives 2.67, while 0.125
    // is an exact tie and rounds to even, 0.12. A tiny negative keeps its sign, -0.00. Infinities
    // print as inf, and NaN prints as nan whatever its sign. 1e20 is written out in full.
    const Case cases[] = {
        {{.impact_index = 0, .time_stamp = 0.0, .accel = 0.0}, "0000\t0.00000\t0.00\r\n"},
        {{.impact_index = 7, .time_stamp = 1.0, .accel = 2.5}, "0007\t1.00000\t2.50\r\n"},
        {{.impact_index = 123, .time_stamp = 1700000000.123456, .accel = 12.345},
         "0123\t1700000000.12346\t12.35\r\n"},
        {{.impact_index = 9999, .time_stamp = 0.000005, .accel = 2.675}, "9999\t0.00001\t2.67\r\n"},
        {{.impact_index = 65535, .time_stamp = -1.5, .accel = -0.001}, "65535\t-1.50000\t-0.00\r\n"},
        {{.impact_index = 1, .time_stamp = inf, .accel = -inf}, "0001\tinf\t-inf\r\n"},
        {{.impact_index = 1, .time_stamp = nan, .accel = -nan}, "0001\tnan\tnan\r\n"},
        {{.impact_index = 1, .time_stamp = 1e20, .accel = 0.125},
         "0001\t100000000000000000000.00000\t0.12\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowOf(c.sample), c.row);
    }
}

TEST_F(DataTextFile, NumbersMatchPrintfAcrossMagnitudes) {
    // A fixed seed, so that a failure repeats.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 22);
    for (int i = 0; i < 20000; ++i) {
        // Mantissas in [-10, 10) are scaled by 2 to a multiple of 3 between -36 and 66, spanning
        // tiny to huge magnitudes at both precisions.
        const double value = std::ldexp(mantissa(random), exponent(random) * 3);
        const std::string row = rowOf(AccelData{.impact_index = 1, .time_stamp = value, .accel = value});
        ASSERT_EQ(row, "0001\t" + printed("%.5f", value) + "\t" + printed("%.2f", value) + "\r\n") << value;
    }
    // Halfway cases in binary: printf rounds the exact value, ties to even. Then the edges of
    // exact integer formatting: subnormals, whole doubles from 2^52 on, and scaled digits
    // around 2^64 at either precision.
    for (double value :
         {0.125, 0.375, 2.5e-6, 1.000005, 1700000000.000005, 0.005, 1.015, 1.025, 5e-324,
          -2.2250738585072014e-308, 0x1p52, 0x1p53 + 2, 0x1p58, 0x1p61, 1.8446744073709551e14,
          1.8446744073709553e14, 1.8446744073709551e17, 1.8446744073709553e17, 1.7976931348623157e308}) {
        const std::string row = rowOf(AccelData{.impact_index = 1, .time_stamp = value, .accel = value});
        EXPECT_EQ(row, "0001\t" + printed("%.5f", value) + "\t" + printed("%.2f", value) + "\r\n") << value;
    }
}

TEST_F(DataTextFile, OnlyTheFirstRowsCarryImpactResults) {
    for (int i = 0; i < 5; ++i) {
        // Samples 0 to 4 belong to impacts 1, 1, 1, 2, 2, with times 0, 0.5, 1, 1.5, 2 and
        // accelerations 1 to 5.
        addSample(i < 3 ? 1 : 2, i * 0.5, 1.0 + i);
    }
    device.calculatePeagVc();
    ASSERT_EQ(device.vc.size(), 2u);
    const std::string text = datafile::format(device.datalist, device.peakg, device.vc);
    std::vector<std::size_t> fieldsPerRow;
    std::istringstream lines(text.substr(kHeader.size()));
    for (std::string line; std::getline(lines, line, '\n');) {
        ASSERT_EQ(line.back(), '\r');
        fieldsPerRow.push_back(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1);
    }
    // Row 1 is impact 1's sample at 0.5 s with 2.00 g, yet it carries impact 2's peak of 5.00, the
    // larger of that impact's 4 and 5.
    EXPECT_EQ(fieldsPerRow, (std::vector<std::size_t>{5, 5, 3, 3, 3}));
    // Row i carries impact i's results, whatever impact its own sample belongs to.
    EXPECT_NE(text.find("0001\t0.50000\t2.00\t5.00\t"), std::string::npos);
}

TEST_F(DataTextFile, OneImpactGivesOneFiveFieldRow) {
    for (int i = 0; i < 4; ++i) {
        // Four samples of one impact, 1 g each, at times 0 to 3.
        addSample(42, i, 1.0);
    }
    device.calculatePeagVc();
    EXPECT_EQ(datafile::format(device.datalist, device.peakg, device.vc),
              std::string(kHeader) + "0042\t0.00000\t1.00\t1.00\t29.40\r\n"
                                     "0042\t1.00000\t1.00\r\n"
                                     "0042\t2.00000\t1.00\r\n"
                                     "0042\t3.00000\t1.00\r\n");
}

TEST_F(DataTextFile, IgnoresTheProcessLocale) {
    // Switches to a locale whose decimal separator is a comma, when one can be found.
    const DecimalCommaLocale locale(folder);
    if (locale.name() == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    addSample(1, 1700000000.5, 2.25);
    device.calculatePeagVc();
    const std::string text = datafile::format(device.datalist, device.peakg, device.vc);
    // The decimal point stays a point under that locale.
    EXPECT_EQ(text.substr(kHeader.size()), "0001\t1700000000.50000\t2.25\t2.25\t0.00\r\n") << locale.name();
}

TEST_F(DataTextFile, ReplacesAnExistingFileAndKeepsALinkToIt) {
    addSample(3, 1.0, 1.0);
    device.calculatePeagVc();
    const std::string written = std::string(kHeader) + "0003\t1.00000\t1.00\t1.00\t0.00\r\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // what is at `impacts.txt` before
        Folder after;
    };
    // The 10,000-byte earlier file is longer than the new text, so any leftover tail would show.
    // Comparing the whole folder also shows that no temporary file is left behind and that each
    // link stays a link while its target gets the text.
    const Case cases[] = {
        {"a file",
         [](const fs::path& at) { std::ofstream(at / "impacts.txt") << std::string(10000, 'x'); },
         {{"impacts.txt", written}}},
        {"a relative link to a file",
         [](const fs::path& at) {
             std::ofstream(at / "kept.txt") << "earlier";
             fs::create_symlink("kept.txt", at / "impacts.txt");
         },
         {{"impacts.txt", "-> kept.txt"}, {"kept.txt", written}}},
        {"an absolute link into another folder",
         [](const fs::path& at) {
             fs::create_directory(at / "other");
             std::ofstream(at / "other" / "kept.txt") << "earlier";
             fs::create_symlink(at / "other" / "kept.txt", at / "impacts.txt");
         },
         {{"impacts.txt", "-> other/kept.txt"}, {"other", "/"}, {"other/kept.txt", written}}},
        {"a link to a file not yet there",
         [](const fs::path& at) { fs::create_symlink("new.txt", at / "impacts.txt"); },
         {{"impacts.txt", "-> new.txt"}, {"new.txt", written}}},
    };
    for (const Case& c : cases) {
        const fs::path at = caseFolder(c.what);
        c.make(at);
        EXPECT_TRUE(device.saveToFile((at / "impacts.txt").string())) << c.what;
        EXPECT_EQ(contentsOf(at), c.after) << c.what;
    }
}

TEST_F(DataTextFile, NewFileGetsTheModeTheUmaskAllows) {
    // Umask 027 removes group write and every bit for others. It is restored before any ASSERT can
    // return early.
    const mode_t saved = ::umask(027);
    const fs::path path = folder / "impacts.txt";
    const bool written = device.saveToFile(path.string());
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(DataTextFile, FolderThatDoesNotExistGivesFalseAndNoFile) {
    addSample(1, 0.0, 1.0);
    // The missing folder must not be created along the way.
    const fs::path path = folder / "missing" / "impacts.txt";
    EXPECT_FALSE(device.saveToFile(path.string()));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(DataTextFile, FailedWriteKeepsWhatWasThereAndLeavesNoPartialFile) {
    for (int i = 0; i < 200; ++i) {
        addSample(1, i, 1.0);
    }
    for (const EarlierState& c : kEarlierStates) {
        const fs::path at = caseFolder(c.what);
        c.make(at);
        // Taken after make, so the check covers every name the earlier state put there.
        const Folder before = contentsOf(at);
        // The file needs some 5,000 bytes: the write stops part way, as on a full disk.
        EXPECT_TRUE(withFileSizeLimit(1000, [&] {
            return !device.saveToFile((at / "impacts.txt").string());
        })) << c.what;
        EXPECT_EQ(contentsOf(at), before) << c.what;
    }
}

TEST_F(DataTextFile, WhereMemoryRunsOutTheSaveFailsAndLeavesWhatWasThere) {
    // Each allocation of a save fails in turn, until it has all it needs. The save runs on a
    // worker thread, which an escaping exception would end with the application.
    for (int i = 0; i < 200; ++i) {
        addSample(1, i, 1.0);
    }
    for (const EarlierState& c : kEarlierStates) {
        const fs::path at = caseFolder(c.what);
        const std::string path = (at / "impacts.txt").string();
        // Round n lets the save make n allocations before they start to fail. The first round in
        // which none failed must save; every earlier round must give false and leave the folder as
        // it was. The folder is rebuilt each round, because a wrong success would have changed it.
        for (std::size_t allowed = 0;; ++allowed) {
            fs::remove_all(at);
            fs::create_directory(at);
            c.make(at);
            const Folder before = contentsOf(at);
            bool saved = false;
            bool anyFailed = false;
            {
                // The enclosing block ends the failing allocations before the checks, so only the
                // save runs under them.
                const FailingAllocations noMemory(allowed);
                saved = device.saveToFile(path);
                anyFailed = noMemory.anyFailed();
            }
            if (!anyFailed) {
                EXPECT_TRUE(saved) << c.what;
                break;
            }
            EXPECT_FALSE(saved) << c.what << " after " << allowed << " allocations";
            EXPECT_EQ(contentsOf(at), before) << c.what << " after " << allowed << " allocations";
        }
    }
}

TEST_F(DataTextFile, AFileTheUserMayNotWriteIsRefusedAndLeftAsItIs) {
    // In a folder of the user's own, where a new file could be made: the kernel decides as for a
    // direct write, by the file's permission here, and in the same way by its protection of
    // links in shared folders.
    addSample(1, 0.0, 1.0);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // what is at `impacts.txt` before
    };
    const Case cases[] = {
        {"a read-only file",
         [](const fs::path& at) {
             std::ofstream(at / "impacts.txt") << "earlier";
             fs::permissions(at / "impacts.txt", fs::perms(0444));
         }},
        {"a link to a read-only file",
         [](const fs::path& at) {
             std::ofstream(at / "kept.txt") << "earlier";
             fs::permissions(at / "kept.txt", fs::perms(0444));
             fs::create_symlink("kept.txt", at / "impacts.txt");
         }},
    };
    for (const Case& c : cases) {
        const fs::path at = caseFolder(c.what);
        // The folder is given to the ordinary user, so a new file could be made there. Only the
        // save runs as that user, after the files are made.
        ASSERT_TRUE(giveFolderToOrdinaryUser(at.string())) << c.what;
        c.make(at);
        const Folder before = contentsOf(at);
        EXPECT_TRUE(asOrdinaryUser([&] { return !device.saveToFile((at / "impacts.txt").string()); }))
            << c.what;
        EXPECT_EQ(contentsOf(at), before) << c.what;
    }
}

TEST_F(DataTextFile, TheReplacementKeepsTheOwnerAndModeOfTheFileItReplaces) {
    // A private file stays private whatever the umask, and a file of another user's stays theirs
    // where the process may say so (as root).
    const fs::path path = folder / "impacts.txt";
    // The earlier file belongs to the ordinary user, with mode 0600. chown must succeed, so the
    // test needs the right to give a file away.
    std::ofstream(path) << "earlier";
    const OrdinaryUser user = ordinaryUser();
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Umask 022 does not remove group or other read, so a 0600 result comes from the replaced
    // file, not from the umask.
    const mode_t saved = ::umask(022);
    const bool written = device.saveToFile(path.string());
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, user.uid);
    EXPECT_EQ(status.st_gid, user.gid);
}

std::optional<std::string> attribute(const fs::path& path, const char* name) {
    // Reads up to 1024 bytes. Gives nullopt when getxattr fails, as for a file without the
    // attribute or a longer value.
    std::string value(1024, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    return size < 0 ? std::nullopt : std::optional(value.substr(0, static_cast<std::size_t>(size)));
}

TEST_F(DataTextFile, TheReplacementHasTheAccessListOfTheFileItReplacesOrNone) {
    constexpr const char* kAccess = "system.posix_acl_access";
    constexpr const char* kDefault = "system.posix_acl_default";
    using namespace acl_tag;
    // Shuts the file's own group out and lets another group in: the mode alone (0660) would let
    // the file's group in.
    const std::string own = accessList({{kUserObject, 6, kNoAclId},
                                        {kGroupObject, 0, kNoAclId},
                                        {kGroup, 6, 4242},
                                        {kMask, 6, kNoAclId},
                                        {kOther, 0, kNoAclId}});
    // What the folder gives a new file there: user 4242 may do anything.
    const std::string folderDefault = accessList({{kUserObject, 7, kNoAclId},
                                                  {kUser, 7, 4242},
                                                  {kGroupObject, 5, kNoAclId},
                                                  {kMask, 7, kNoAclId},
                                                  {kOther, 5, kNoAclId}});
    struct Case {
        const char* what;
        const char* attribute; // set on `where`
        std::string list;
        bool onFolder;
        std::optional<std::string> after; // the replacement's access list
    };
    // The first file has its own list, which the replacement must carry. The second file has none,
    // though its folder's default would give a new file one, so the replacement must end with
    // none.
    const Case cases[] = {
        {"a list of its own", kAccess, own, false, own},
        {"none, in a folder that gives new files one", kDefault, folderDefault, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const fs::path at = caseFolder(c.what);
        const fs::path path = at / "impacts.txt";
        std::ofstream(path) << "earlier";
        fs::permissions(path, fs::perms(0640));
        // The file exists before the folder gets its default list, so only a file created
        // afterwards would inherit that list.
        if (::setxattr((c.onFolder ? at : path).c_str(), c.attribute, c.list.data(), c.list.size(), 0) != 0) {
            GTEST_SKIP() << "no access lists in " << folder << ": " << std::strerror(errno);
        }
        ASSERT_TRUE(device.saveToFile(path.string())) << c.what;
        EXPECT_EQ(attribute(path, kAccess), c.after) << c.what;
        EXPECT_EQ(fileContents(path).substr(0, kHeader.size()), kHeader) << c.what;
    }
}

TEST_F(DataTextFile, FollowsAsManyLinksAsTheKernelDoes) {
    addSample(1, 0.0, 1.0);
    const std::string written = datafile::format(device.datalist, device.peakg, device.vc);
    // With 40 links, link0 to link39 lead to end.txt. 41 links add one more, which the kernel
    // reports as a loop, so the save fails and end.txt keeps its text.
    for (const int links : {40, 41}) {
        const fs::path at = caseFolder(std::to_string(links));
        std::ofstream(at / "end.txt") << "earlier";
        for (int i = 0; i < links; ++i) {
            fs::create_symlink(i + 1 == links ? "end.txt" : "link" + std::to_string(i + 1),
                               at / ("link" + std::to_string(i)));
        }
        // One link past the kernel's limit of 40 is a loop to it.
        EXPECT_EQ(device.saveToFile((at / "link0").string()), links <= 40) << links;
        EXPECT_EQ(fileContents(at / "end.txt"), links <= 40 ? written : "earlier") << links;
        // The first link stays a link, pointing where it did.
        EXPECT_EQ(fs::read_symlink(at / "link0"), "link1") << links;
    }
}

TEST_F(DataTextFile, TakesThePathsADirectWriteTakes) {
    // The longest path the kernel takes, ending in a short name or in the longest name, one of
    // two-byte characters that a name cut short for the temporary file could split.
    addSample(1, 0.0, 1.0);
    std::string longName = "x";
    // "x" plus 127 two-byte characters makes 255 bytes, the longest name NAME_MAX allows.
    while (longName.size() + 2 <= NAME_MAX) {
        longName += "\xc3\xa9";
    }
    for (const std::string& name : {std::string("impacts.txt"), longName}) {
        fs::path at = caseFolder(std::to_string(name.size()));
        // Room for the folder part, so that folder, separator and name make PATH_MAX - 1 bytes,
        // the longest path the kernel takes. With the long name and a PATH_MAX of 4096, that is
        // 4095 - 256 = 3839.
        const std::size_t deepest = PATH_MAX - 1 - name.size() - 1;
        while (at.native().size() < deepest) {
            // Each step appends a separator and a name, and room is what that name may use. When
            // room exceeds NAME_MAX, taking at most room - 2 leaves space for at least a separator
            // and one letter in the next step.
            const std::size_t room = deepest - at.native().size() - 1;
            // Never leaves room for a folder name of nothing.
            at /= std::string(room > NAME_MAX ? std::min<std::size_t>(NAME_MAX, room - 2) : room, 'd');
        }
        ASSERT_TRUE(fs::create_directories(at)) << name.size();
        const fs::path path = at / name;
        ASSERT_EQ(path.native().size(), PATH_MAX - 1u);

        // Watches the deepest folder for every name created in it, temporary files included.
        const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(watch.get(), at.c_str(), IN_CREATE), 0);
        EXPECT_TRUE(device.saveToFile(path.string())) << name.size();
        EXPECT_EQ(fileContents(path).substr(0, kHeader.size()), kHeader) << name.size();
        alignas(inotify_event) char events[64 * 1024];
        const ssize_t length = ::read(watch.get(), events, sizeof events);
        // Each event is its header followed by len bytes of name.
        for (ssize_t at_event = 0; at_event < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at_event);
            const std::string created(event->name);
            // A temporary name cut inside a two-byte character would not be valid UTF-8.
            EXPECT_TRUE(utf8::isWellFormed(
                std::span(reinterpret_cast<const std::uint8_t*>(created.data()), created.size())))
                << "created " << created;
            at_event += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST_F(DataTextFile, TakesAFolderReachedThroughLinksWhateverItsRealPath) {
    // A short path whose folder lies, through two links, deeper than any path may be written out.
    addSample(1, 0.0, 1.0);
    std::string half;
    for (int level = 0; level < 12; ++level) {
        // Twelve folders of 200 bytes plus a slash make 2412 bytes; twice that exceeds PATH_MAX.
        half += std::string(NAME_MAX - 55, 'd') + "/";
    }
    ASSERT_TRUE(fs::create_directories(folder / half));
    // folder/a stands for folder/half, and folder/a/b, made inside it, for folder/half/half. The
    // short path therefore resolves to a folder more than 4,824 bytes deep.
    fs::create_symlink(half, folder / "a");
    ASSERT_TRUE(fs::create_directories(folder / "a" / half));
    fs::create_symlink(half, folder / "a" / "b");
    const fs::path path = folder / "a" / "b" / "impacts.txt";
    ASSERT_GT(2 * half.size(), std::size_t{PATH_MAX});

    EXPECT_TRUE(device.saveToFile(path.string()));
    EXPECT_EQ(fileContents(path), datafile::format(device.datalist, device.peakg, device.vc));
}

TEST_F(DataTextFile, RefusesATargetThatIsNoRegularFileAndLeavesItThere) {
    addSample(1, 0.0, 1.0);
    // A FIFO without a reader would block the open for good, one with a reader would take the
    // data away, and a link to /dev/null would swallow it: none of them is a data file.
    const fs::path lonelyFifo = folder / "lonely.txt";
    ASSERT_EQ(::mkfifo(lonelyFifo.c_str(), 0600), 0);
    // A FIFO without a reader: the save must refuse it rather than block, and leave the FIFO in
    // place.
    EXPECT_FALSE(device.saveToFile(lonelyFifo.string()));
    EXPECT_TRUE(fs::is_fifo(lonelyFifo));

    const fs::path readFifo = folder / "read.txt";
    ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
    const FileDescriptor reader(::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    EXPECT_FALSE(device.saveToFile(readFifo.string()));
    EXPECT_TRUE(fs::is_fifo(readFifo));
    char byte = 0;
    // End of file with no bytes: nothing was written while the reader held the FIFO open.
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "something was written to the FIFO";

    const fs::path link = folder / "null.txt";
    fs::create_symlink("/dev/null", link);
    // The link's target is a character device; the link must stay a link, not be replaced by a
    // file.
    EXPECT_FALSE(device.saveToFile(link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(DataTextFile, FailedWriteToADeviceLeavesTheDeviceNode) {
    // A node of the kernel's "full" device: every write to it fails with no space left.
    const fs::path node = folder / "full";
    // Making a device node needs privilege; without it the test is skipped.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    addSample(1, 0.0, 1.0);
    EXPECT_FALSE(device.saveToFile(node.string()));
    // The node is still a character device, not a regular file put in its place.
    EXPECT_TRUE(fs::is_character_file(node));
}

} // namespace
