#include "ReplacementFile.h"
#include "AccessList.h"
#include "FileContents.h"
#include "FileDescriptor.h"
#include "FileSizeLimit.h"
#include "FixedOwnerMount.h"
#include "OrdinaryUser.h"
#include "ReplacementTestFolder.h"
#include "TestMount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ReplacementFile : public ReplacementTestFolder {};

TEST_F(ReplacementFile, ItsPathKeepsNamingItsOwnFileWhateverTakesItsNameInTheFolder) {
    // Code that opens the temporary file by name, as the workbook library does, writes there
    // even when another program has put a link to its own choice of file under that name.
    std::ofstream(folder / "chosen.txt") << "kept";
    {
        ::ReplacementFile file((folder / "run.xlsx").string());
        ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
        fs::path temporary;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".")) {
                temporary = entry.path();
            }
        }
        ASSERT_FALSE(temporary.empty());
        fs::rename(temporary, folder / "moved");
        fs::create_symlink("chosen.txt", temporary);

        FILE* byName = std::fopen(file.temporaryPath().c_str(), "wb");
        ASSERT_NE(byName, nullptr);
        std::fputs("written", byName);
        std::fclose(byName);
        char written[16] = {};
        EXPECT_EQ(::pread(file.fd(), written, sizeof written, 0), 7);
        EXPECT_STREQ(written, "written");
    }
    EXPECT_EQ(fileContents(folder / "chosen.txt"), "kept");
}

TEST_F(ReplacementFile, NothingIsMadeAtTheTargetBeforeTheCommitAndThenWhatADirectWriteMakes) {
    // What the new file gets from the kernel, the umask and a folder's default access list, is
    // compared with a file a direct write makes beside it.
    constexpr const char* kAccess = "system.posix_acl_access";
    // User 4242 may do anything with new files here.
    using namespace acl_tag;
    const std::string folderDefault = accessList({{kUserObject, 7, kNoAclId},
                                                  {kUser, 7, 4242},
                                                  {kGroupObject, 5, kNoAclId},
                                                  {kMask, 7, kNoAclId},
                                                  {kOther, 5, kNoAclId}});
    for (const bool withDefaultList : {false, true}) {
        const fs::path at = folder / (withDefaultList ? "default-list" : "plain");
        fs::create_directory(at);
        if (withDefaultList && ::setxattr(at.c_str(), "system.posix_acl_default", folderDefault.data(),
                                          folderDefault.size(), 0) != 0) {
            GTEST_SKIP() << "no access lists in " << folder << ": " << std::strerror(errno);
        }
        const mode_t saved = ::umask(027);
        const FileDescriptor direct(::open((at / "direct").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        {
            ::ReplacementFile file((at / "impacts.txt").string());
            ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
            ASSERT_TRUE(writeAll(file.fd(), "new"));
            EXPECT_FALSE(fs::exists(at / "impacts.txt"));
            EXPECT_TRUE(file.commit());
        }
        ::umask(saved);
        EXPECT_EQ(fileContents(at / "impacts.txt"), "new");
        EXPECT_EQ(statusOf(at / "impacts.txt").st_mode, statusOf(at / "direct").st_mode) << withDefaultList;
        char made[256];
        char expected[256];
        EXPECT_EQ(std::string(made, std::max<ssize_t>(0, ::getxattr((at / "impacts.txt").c_str(), kAccess,
                                                                    made, sizeof made))),
                  std::string(expected, std::max<ssize_t>(0, ::getxattr((at / "direct").c_str(), kAccess,
                                                                        expected, sizeof expected))))
            << withDefaultList;
        EXPECT_EQ(namesIn(at), (std::set<std::string>{"direct", "impacts.txt"}));
    }
}

TEST_F(ReplacementFile, AnotherUsersFileInAGroupFolderKeepsItsOwner) {
    // A folder shared by a group, with the set-group-id bit so that new files are the group's.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make another user's file";
    }
    constexpr uid_t kOwner = 4243;
    constexpr gid_t kStaff = 4242;
    const fs::path at = folder / "shared";
    fs::create_directory(at);
    ASSERT_TRUE(giveFolderToOrdinaryUser(at.string()));
    ASSERT_EQ(::chown(at.c_str(), 0, kStaff), 0);
    ASSERT_EQ(::chmod(at.c_str(), 02775), 0);
    const fs::path path = at / "impacts.txt";
    std::ofstream(path) << "earlier contents, longer than the new";
    ASSERT_EQ(::chown(path.c_str(), kOwner, kStaff), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);

    EXPECT_TRUE(asOrdinaryUser([&] { return replaceWith(path, "new"); }, {kStaff}));
    EXPECT_EQ(fileContents(path), "new");
    const struct stat status = statusOf(path);
    EXPECT_EQ(status.st_uid, kOwner);
    EXPECT_EQ(status.st_gid, kStaff);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(namesIn(at), std::set<std::string>{"impacts.txt"});
}

TEST_F(ReplacementFile, EveryNameOfAHardLinkedFileShowsTheNewContents) {
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "earlier";
    fs::create_hard_link(path, folder / "other name.txt");

    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_EQ(fileContents(folder / "other name.txt"), "new");
    EXPECT_TRUE(fs::equivalent(path, folder / "other name.txt"));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"impacts.txt", "other name.txt"}));
}

TEST_F(ReplacementFile, AFileInAFolderTheUserMayNotWriteTakesTheNewContents) {
    const fs::path at = folder / "read-only";
    fs::create_directory(at);
    ASSERT_TRUE(giveFolderToOrdinaryUser(at.string()));
    const fs::path path = at / "impacts.txt";
    std::ofstream(path) << "earlier contents, longer than the new";
    const OrdinaryUser user = ordinaryUser();
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(at.c_str(), 0555), 0);

    EXPECT_TRUE(asOrdinaryUser([&] { return replaceWith(path, "new"); }));
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(namesIn(at), std::set<std::string>{"impacts.txt"});
}

TEST_F(ReplacementFile, AFileSystemThatFixesOwnersAndModesTakesTheReplacement) {
    // Where every file is root's with mode 0777 and chown and chmod are refused, the new file
    // already has all the access the earlier one had.
    const fs::path at = folder / "mounted";
    fs::create_directory(at);
    ASSERT_TRUE(giveFolderToOrdinaryUser(at.string()));
    const FixedOwnerMount stick(at.string());
    if (!stick.mounted()) {
        GTEST_SKIP() << "cannot mount a file system that fixes owners and modes: needs " << stick.lack();
    }
    const fs::path existing = fs::path(stick.path()) / "impacts.txt";
    std::ofstream(existing) << "earlier";
    const fs::path added = fs::path(stick.path()) / "added.txt";

    EXPECT_TRUE(asOrdinaryUser([&] { return replaceWith(existing, "new") && replaceWith(added, "added"); }));
    EXPECT_EQ(fileContents(existing), "new");
    EXPECT_EQ(fileContents(added), "added");
    EXPECT_EQ(namesIn(stick.path()), (std::set<std::string>{"added.txt", "impacts.txt"}));
}

TEST_F(ReplacementFile, WaitsForTheHolderOfALeaseToLetGo) {
    // A file server holds a lease on a file open elsewhere, and lets go once told to: a write
    // waits for that instead of failing.
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "earlier";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    sigset_t breaking;
    sigemptyset(&breaking);
    sigaddset(&breaking, SIGIO);
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::sigprocmask(SIG_BLOCK, &breaking, nullptr);
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const char taken = ::fcntl(file.get(), F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        ::write(ready[1], &taken, 1);
        const timespec wait{.tv_sec = 30, .tv_nsec = 0};
        ::sigtimedwait(&breaking, nullptr, &wait);
        ::usleep(200'000);
        ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    ::close(ready[1]);
    char taken = 'n';
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    if (taken != 'y') {
        ::waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "cannot take a lease in " << folder;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(fileContents(path), "new");
    ::waitpid(holder, nullptr, 0);
}

TEST_F(ReplacementFile, AFileBoundOverTheTargetTakesTheNewContents) {
    // As a container or a Flatpak sandbox sees a file of the host's.
    const fs::path host = folder / "host.txt";
    std::ofstream(host) << "earlier";
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "under the mount";
    const TestMount bound = TestMount::bindFile(host.string(), path.string());
    if (!bound.mounted()) {
        GTEST_SKIP() << "cannot bind a file: needs " << bound.lack();
    }

    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(fileContents(host), "new");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"host.txt", "impacts.txt"}));
}

TEST_F(ReplacementFile, ANewFileNeedsOneFreeInode) {
    const fs::path at = folder / "tmpfs";
    fs::create_directory(at);
    const TestMount small = TestMount::tmpfs(at.string(), "size=1m,nr_inodes=8");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system: needs " << small.lack();
    }
    int files = 0;
    while (FileDescriptor(::open((at / std::to_string(files)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid()) {
        ++files;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GT(files, 0);
    fs::remove(at / "0");

    EXPECT_TRUE(replaceWith(at / "impacts.txt", "new"));
    EXPECT_EQ(fileContents(at / "impacts.txt"), "new");
}

TEST_F(ReplacementFile, ACloudDriveTakesNewContentsForItsFilesAndNewOnes) {
    // rclone's mount refuses to open a file for writing without truncating it and to read one
    // open for writing, and answers EIO for extended attributes.
    const fs::path remote = folder / "remote";
    const fs::path drive = folder / "drive";
    fs::create_directory(remote);
    fs::create_directory(drive);
    std::ofstream(remote / "impacts.txt") << "earlier contents";
    const TestMount mounted = TestMount::cloudDrive(remote.string(), drive.string());
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a cloud drive: needs " << mounted.lack();
    }

    EXPECT_TRUE(replaceWith(drive / "impacts.txt", "new"));
    {
        // The new workbook is read back before the commit, to check it whole.
        ::ReplacementFile file((drive / "added.xlsx").string());
        ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
        ASSERT_TRUE(writeAll(file.fd(), "added"));
        char written[8] = {};
        EXPECT_EQ(::pread(file.fd(), written, sizeof written, 0), 5);
        EXPECT_TRUE(file.commit());
    }
    // Through a link to a file not there yet, which is made at once.
    fs::create_symlink(drive / "linked.txt", folder / "link.txt");
    EXPECT_TRUE(replaceWith(folder / "link.txt", "through a link"));
    EXPECT_EQ(fileContents(remote / "impacts.txt"), "new");
    EXPECT_EQ(fileContents(remote / "added.xlsx"), "added");
    EXPECT_EQ(fileContents(remote / "linked.txt"), "through a link");
    EXPECT_EQ(namesIn(remote), (std::set<std::string>{"added.xlsx", "impacts.txt", "linked.txt"}));
}

TEST_F(ReplacementFile, AFileNoLongerAtItsNameAtTheCommitIsLeftAlone) {
    // A hard-linked file, which takes its new contents in place; meanwhile another program has
    // swapped its own file in at the name, as a save with RENAME_EXCHANGE does.
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "earlier";
    fs::create_hard_link(path, folder / "other name.txt");
    ::ReplacementFile file(path.string());
    ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
    ASSERT_TRUE(writeAll(file.fd(), "new"));
    std::ofstream(folder / "theirs") << "another program's";
    ASSERT_EQ(::renameat2(AT_FDCWD, (folder / "theirs").c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0);

    EXPECT_FALSE(file.commit());
    EXPECT_EQ(fileContents(path), "another program's");
    EXPECT_EQ(fileContents(folder / "theirs"), "earlier");
    EXPECT_EQ(fileContents(folder / "other name.txt"), "earlier");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"impacts.txt", "other name.txt", "theirs"}));
}

TEST_F(ReplacementFile, ANewFileACloudDriveCannotStoreWhollyIsNotLeftThere) {
    // rclone's mount stores a file when it is closed, also one removed while still open. The
    // write stops part way, as on a full disk.
    const fs::path remote = folder / "remote";
    const fs::path drive = folder / "drive";
    fs::create_directory(remote);
    fs::create_directory(drive);
    const TestMount mounted = TestMount::cloudDrive(remote.string(), drive.string());
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a cloud drive: needs " << mounted.lack();
    }

    ::ReplacementFile file((drive / "impacts.txt").string());
    ASSERT_EQ(file.status(), ::ReplacementFile::Status::Open);
    ASSERT_TRUE(writeAll(file.fd(), std::string(5000, 'n')));
    EXPECT_TRUE(withFileSizeLimit(1000, [&] { return !file.commit(); }));
    EXPECT_EQ(namesIn(remote), std::set<std::string>{});
}

} // namespace
