#include "FailingAllocations.h"
#include "FileContents.h"
#include "FileDescriptor.h"
#include "FixedOwnerMount.h"
#include "OrdinaryUser.h"
#include "ReplacementFile.h"
#include "ReplacementTestFolder.h"
#include "TestMount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Saves over a file that fail part way keep its earlier contents byte for byte, wherever the
// failure could be seen coming.
class EarlierContents : public ReplacementTestFolder {};

TEST_F(EarlierContents, WithoutRoomForTheNewContentsTheEarlierFileStaysWhole) {
    // Files whose contents are written in place: a hard-linked file on a small tmpfs, where
    // room is reserved through fallocate, and a file on a FUSE stick, which has no fallocate.
    // The disk has room for less than the new contents where they are written: twice on the
    // tmpfs, where they are made beside the file first, and once on the stick, where they wait
    // in memory.
    constexpr std::size_t kNewLength = 300 << 10;
    const std::string earlier = "earlier contents\r\n";
    const auto expectEarlierKept = [&](const fs::path& disk, bool linked, std::size_t room) {
        const fs::path path = disk / "impacts.txt";
        std::ofstream(path) << earlier;
        std::set<std::string> names = {"impacts.txt", "filler"};
        if (linked) {
            fs::create_hard_link(path, disk / "other name.txt");
            names.insert("other name.txt");
        }
        std::ofstream(disk / "filler") << std::string(freeBytesIn(disk) - room, 'f');

        EXPECT_FALSE(replaceWith(path, std::string(kNewLength, 'n')));
        // Compared whole but not printed: the new contents would fill the screen.
        EXPECT_TRUE(fileContents(path) == earlier) << fileContents(path).size() << " bytes";
        if (linked) {
            EXPECT_TRUE(fileContents(disk / "other name.txt") == earlier);
        }
        EXPECT_EQ(namesIn(disk), names);
    };
    {
        SCOPED_TRACE("hard-linked file on a tmpfs");
        const fs::path at = folder / "tmpfs";
        fs::create_directory(at);
        const TestMount small = TestMount::tmpfs(at.string(), "size=1m");
        if (!small.mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs: needs " << small.lack();
        }
        expectEarlierKept(at, true, kNewLength * 3 / 2);
    }
    {
        SCOPED_TRACE("FUSE stick");
        const FixedOwnerMount stick(folder.string());
        if (!stick.mounted()) {
            GTEST_SKIP() << "cannot mount a FUSE stick: needs " << stick.lack();
        }
        expectEarlierKept(stick.path(), false, kNewLength / 2);
    }
}

TEST_F(EarlierContents, WhereMemoryRunsOutAtTheCommitNothingIsReplacedAndNothingLeft) {
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "earlier";
    ::ReplacementFile file(path.string());
    ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
    ASSERT_TRUE(writeAll(file.fd(), "new"));
    bool committed = true;
    {
        const FailingAllocations noMemory;
        committed = file.commit();
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(fileContents(path), "earlier");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"impacts.txt"});
}

TEST_F(EarlierContents, AreKeptWhereverMemoryRunsOutAndNothingIsLeftBeside) {
    // Each allocation of a save fails in turn, until it has all it needs: a file renamed over,
    // and a hard-linked one, whose new contents are copied into it through memory of their own.
    const std::string earlier = "earlier contents\r\n";
    // Longer than the earlier contents, and than one piece of a copy.
    const std::string contents(3 << 20, 'n');
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "renamed over");
        const fs::path path = folder / "impacts.txt";
        std::set<std::string> names = {"impacts.txt"};
        if (linked) {
            names.insert("other name.txt");
        }
        const std::string target = path.string();
        for (std::size_t allowed = 0;; ++allowed) {
            fs::remove_all(folder);
            fs::create_directory(folder);
            std::ofstream(path) << earlier;
            if (linked) {
                fs::create_hard_link(path, folder / "other name.txt");
            }
            bool replaced = false;
            bool anyFailed = false;
            {
                const FailingAllocations noMemory(allowed);
                ::ReplacementFile file(target);
                replaced = file.status() == ::ReplacementFile::Status::Open &&
                           writeAll(file.fd(), contents) && file.commit();
                anyFailed = noMemory.anyFailed();
            }
            // Compared whole but not printed: the new contents would fill the screen.
            EXPECT_TRUE(fileContents(path) == (replaced ? contents : earlier))
                << "after " << allowed << " allocations: " << fileContents(path).size() << " bytes";
            EXPECT_EQ(namesIn(folder), names) << "after " << allowed << " allocations";
            if (!anyFailed) {
                EXPECT_TRUE(replaced);
                break;
            }
        }
    }
}

TEST_F(EarlierContents, AreKeptOnACloudDriveWhereverMemoryRunsOutAtTheCommit) {
    // rclone's mount refuses a write into a file it did not see truncated: the new contents go
    // in through a truncating open, which must come after all the memory for the writing is had.
    const fs::path remote = folder / "remote";
    const fs::path drive = folder / "drive";
    fs::create_directory(remote);
    fs::create_directory(drive);
    const std::string earlier(1 << 20, 'e');
    std::ofstream(remote / "impacts.txt") << earlier;
    const TestMount mounted = TestMount::cloudDrive(remote.string(), drive.string());
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a cloud drive: needs " << mounted.lack();
    }
    for (std::size_t allowed = 0;; ++allowed) {
        ::ReplacementFile file((drive / "impacts.txt").string());
        ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
        ASSERT_TRUE(writeAll(file.fd(), "new"));
        bool committed = false;
        bool anyFailed = false;
        {
            const FailingAllocations noMemory(allowed);
            committed = file.commit();
            anyFailed = noMemory.anyFailed();
        }
        if (!anyFailed) {
            EXPECT_TRUE(committed);
            EXPECT_EQ(fileContents(remote / "impacts.txt"), "new");
            break;
        }
        EXPECT_FALSE(committed) << "after " << allowed << " allocations";
        EXPECT_TRUE(fileContents(remote / "impacts.txt") == earlier)
            << "after " << allowed << " allocations: " << fileContents(remote / "impacts.txt").size()
            << " bytes";
    }
    EXPECT_EQ(namesIn(remote), std::set<std::string>{"impacts.txt"});
}

// Fills the disk mounted at `disk` until `room` bytes are left free. The filler's blocks are
// allocated, not written, so that XFS keeps none beyond its end for later writes; and the whole
// disk is synced before each look, since btrfs tells what is free only once its transaction is
// written.
void leaveRoom(const fs::path& disk, std::uint64_t room) {
    const FileDescriptor filler(
        ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.valid());
    off_t length = 0;
    for (;;) {
        ASSERT_EQ(::syncfs(filler.get()), 0);
        const std::uint64_t free = freeBytesIn(disk);
        if (free <= room) {
            break;
        }
        const auto more = static_cast<off_t>(free - room);
        ASSERT_EQ(::fallocate(filler.get(), 0, length, more), 0) << std::strerror(errno);
        length += more;
    }
}

// Puts `contents` at `original`, and at `copy` a copy that shares its blocks, as cp makes one
// on Debian 12.
void writeWithSharedCopy(const fs::path& original, const fs::path& copy, const std::string& contents) {
    std::ofstream(original) << contents;
    const FileDescriptor from(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
    const FileDescriptor to(::open(copy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::ioctl(to.get(), FICLONE, from.get()), 0) << std::strerror(errno);
}

TEST_F(EarlierContents, AreKeptOverSshfsWhereTheServerRunsOutOfRoom) {
    // sshfs writes behind: the server's refusal of a write for want of room comes back only
    // with a later call, such as the sync at the end.
    const fs::path remote = folder / "remote";
    const fs::path mounted = folder / "mounted";
    fs::create_directory(remote);
    fs::create_directory(mounted);
    const TestMount small = TestMount::tmpfs(remote.string(), "size=1m");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs: needs " << small.lack();
    }
    const std::string earlier = "earlier contents\r\n";
    std::ofstream(remote / "impacts.txt") << earlier;
    leaveRoom(remote, 150 << 10);
    const TestMount server = TestMount::sshfs(remote.string(), mounted.string());
    if (!server.mounted()) {
        GTEST_SKIP() << "cannot mount a folder over sshfs: needs " << server.lack();
    }

    EXPECT_FALSE(replaceWith(mounted / "impacts.txt", std::string(300 << 10, 'n')));
    EXPECT_TRUE(fileContents(remote / "impacts.txt") == earlier)
        << fileContents(remote / "impacts.txt").size();
    EXPECT_EQ(namesIn(remote), (std::set<std::string>{"filler", "impacts.txt"}));
}

TEST_F(EarlierContents, AreReplacedOnANearlyFullCopyOnWriteDisk) {
    // Overwriting a file there takes new blocks, and so does overwriting blocks it shares
    // with a copy (cp shares them on Debian 12). With room for the new contents beside the
    // earlier ones but not for a second copy of them, the save succeeds. The file is hard-linked,
    // so its new contents go into it.
    struct Case {
        const char* what;
        TestMount::DiskFormat format;
        unsigned sizeMiB;
    };
    const Case cases[] = {{"btrfs", TestMount::DiskFormat::Btrfs, 120},
                          {"XFS", TestMount::DiskFormat::Xfs, 300}};
    const std::string earlier(8 << 20, 'e');
    // Not a whole number of blocks, which the blocks shared must be.
    const std::string contents((4 << 20) + 100, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path disk = folder / c.what;
        fs::create_directory(disk);
        const TestMount mounted = TestMount::diskImage(c.format, disk.string(), c.sizeMiB);
        if (!mounted.mounted()) {
            GTEST_SKIP() << "cannot mount a " << c.what << " disk: needs " << mounted.lack();
        }
        const fs::path path = disk / "impacts.txt";
        ASSERT_NO_FATAL_FAILURE(writeWithSharedCopy(disk / "copied.txt", path, earlier));
        fs::create_hard_link(path, disk / "other name.txt");
        leaveRoom(disk, 5 << 20);

        EXPECT_TRUE(replaceWith(path, contents));
        EXPECT_TRUE(fileContents(path) == contents) << fileContents(path).size() << " bytes";
        EXPECT_TRUE(fs::equivalent(path, disk / "other name.txt"));
        EXPECT_TRUE(fileContents(disk / "copied.txt") == earlier);
        EXPECT_EQ(namesIn(disk),
                  (std::set<std::string>{"copied.txt", "filler", "impacts.txt", "other name.txt"}));
    }
}

TEST_F(EarlierContents, AreKeptWhereBlocksSharedWithACopyCannotBeMadeTheFilesOwn) {
    // A file whose blocks it shares with a copy (cp shares them on Debian 12) in a folder the
    // saver may not write: the new contents wait in memory and cannot be shared, and
    // overwriting the file takes new blocks, for which the disk has no room.
    const fs::path disk = folder / "xfs";
    fs::create_directory(disk);
    const TestMount mounted = TestMount::diskImage(TestMount::DiskFormat::Xfs, disk.string(), 300);
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount an XFS disk: needs " << mounted.lack();
    }
    ASSERT_TRUE(giveFolderToOrdinaryUser(disk.string()));
    const fs::path path = disk / "impacts.txt";
    const std::string earlier(8 << 20, 'e');
    ASSERT_NO_FATAL_FAILURE(writeWithSharedCopy(disk / "copied.txt", path, earlier));
    const OrdinaryUser user = ordinaryUser();
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    leaveRoom(disk, 3 << 20);
    fs::permissions(disk, fs::perms(0555));

    EXPECT_TRUE(asOrdinaryUser([&] { return !replaceWith(path, std::string(4 << 20, 'n')); }));
    fs::permissions(disk, fs::perms(0755));
    EXPECT_TRUE(fileContents(path) == earlier) << fileContents(path).substr(0, 16);
    EXPECT_EQ(namesIn(disk), (std::set<std::string>{"copied.txt", "filler", "impacts.txt"}));
}

} // namespace
