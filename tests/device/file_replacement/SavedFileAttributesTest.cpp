#include "FileContents.h"
#include "FileDescriptor.h"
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
#include <linux/capability.h>
#include <linux/fs.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file saved over another carries what a direct write into that file would have left of it.
class SavedFile : public ReplacementTestFolder {};

TEST_F(SavedFile, KeepsTheTagsCommentAndFlagsGivenToIt) {
    // What a file manager keeps of a file (its tags and comment), and chattr +d +A.
    const fs::path path = folder / "impacts.txt";
    std::ofstream(path) << "earlier";
    const std::string tags = "bridge,second run";
    const std::string comment = "sensor on the north pier";
    if (::setxattr(path.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.xdg.comment", comment.data(), comment.size(), 0) != 0) {
        GTEST_SKIP() << "no user attributes in " << folder << ": " << std::strerror(errno);
    }
    int flags = inodeFlagsOf(path);
    if (flags >= 0) {
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        flags |= FS_NODUMP_FL | FS_NOATIME_FL;
        if (::ioctl(file.get(), FS_IOC_SETFLAGS, &flags) != 0) {
            flags = inodeFlagsOf(path);
        }
    }

    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(attributeOf(path, "user.xdg.tags"), tags);
    EXPECT_EQ(attributeOf(path, "user.xdg.comment"), comment);
    EXPECT_EQ(inodeFlagsOf(path), flags);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"impacts.txt"});
}

TEST_F(SavedFile, LosesTheSetIdBitsAWriteClears) {
    // A file of the saver's own, who may not keep them: a write clears set-user-id, and
    // set-group-id where the group may execute; the saver is in the file's group.
    ASSERT_TRUE(giveFolderToOrdinaryUser(folder.string()));
    const OrdinaryUser user = ordinaryUser();
    struct Case {
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {{04755, 0755}, {02775, 0775}, {06750, 0750}, {02745, 02745}, {06745, 02745}};
    for (const Case& c : cases) {
        std::ostringstream mode;
        mode << std::oct << c.before;
        SCOPED_TRACE(mode.str());
        for (const char* name : {"saved", "written"}) {
            std::ofstream(folder / name) << "earlier";
            ASSERT_EQ(::chown((folder / name).c_str(), user.uid, user.gid), 0);
            ASSERT_EQ(::chmod((folder / name).c_str(), c.before), 0);
        }
        EXPECT_TRUE(asOrdinaryUser([&] {
            const FileDescriptor direct(::open((folder / "written").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            return writeAll(direct.get(), "new") && replaceWith(folder / "saved", "new");
        }));
        EXPECT_EQ(fileContents(folder / "saved"), "new");
        EXPECT_EQ(statusOf(folder / "written").st_mode & 07777, c.after);
        EXPECT_EQ(statusOf(folder / "saved").st_mode & 07777, c.after);
    }
}

TEST_F(SavedFile, HasNoCapabilitiesAfterASave) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a file capabilities";
    }
    const fs::path path = folder / "tool";
    std::ofstream(path) << "earlier";
    fs::permissions(path, fs::perms(0755));
    // cap_net_raw+ep
    vfs_cap_data capabilities{};
    capabilities.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capabilities.data[0].permitted = 1U << CAP_NET_RAW;
    if (::setxattr(path.c_str(), "security.capability", &capabilities, XATTR_CAPS_SZ_2, 0) != 0) {
        GTEST_SKIP() << "cannot give capabilities in " << folder << ": " << std::strerror(errno);
    }

    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(attributeOf(path, "security.capability"), "none");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"tool"});
}

TEST_F(SavedFile, KeepsTheNoCopyOnWriteFlagOfABtrfsFile) {
    // chattr +C, which the owner may set on an empty file, and a file made by a rename lacks.
    const fs::path disk = folder / "btrfs";
    fs::create_directory(disk);
    const TestMount mounted = TestMount::diskImage(TestMount::DiskFormat::Btrfs, disk.string(), 120);
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a btrfs disk: needs " << mounted.lack();
    }
    const fs::path path = disk / "impacts.txt";
    {
        const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        int flags = FS_NOCOW_FL;
        ASSERT_EQ(::ioctl(file.get(), FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
        ASSERT_TRUE(writeAll(file.get(), "earlier"));
    }
    const int flags = inodeFlagsOf(path);
    ASSERT_NE(flags & FS_NOCOW_FL, 0);

    EXPECT_TRUE(replaceWith(path, "new"));
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(inodeFlagsOf(path), flags);
}

TEST_F(SavedFile, KeepsItsProjectOnXfs) {
    // The project its blocks are counted to for a project quota (xfs_io's chproj). A new file
    // takes its folder's; a folder that gives its project to what is in it (chattr +P) takes
    // no file of another project by a rename.
    const fs::path disk = folder / "xfs";
    fs::create_directory(disk);
    const TestMount mounted = TestMount::diskImage(TestMount::DiskFormat::Xfs, disk.string(), 300);
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount an XFS disk: needs " << mounted.lack();
    }
    const auto projectOf = [](const fs::path& file) {
        const FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        fsxattr attributes{};
        EXPECT_EQ(::ioctl(opened.get(), FS_IOC_FSGETXATTR, &attributes), 0) << std::strerror(errno);
        return attributes.fsx_projid;
    };
    const auto giveProject = [](const fs::path& file, std::uint32_t project, std::uint32_t flags) {
        const FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        fsxattr attributes{};
        ASSERT_EQ(::ioctl(opened.get(), FS_IOC_FSGETXATTR, &attributes), 0);
        attributes.fsx_projid = project;
        attributes.fsx_xflags |= flags;
        ASSERT_EQ(::ioctl(opened.get(), FS_IOC_FSSETXATTR, &attributes), 0) << std::strerror(errno);
    };
    const fs::path inheriting = disk / "project 7";
    fs::create_directory(inheriting);
    giveProject(inheriting, 7, FS_XFLAG_PROJINHERIT);
    for (const fs::path& at : {disk, inheriting}) {
        SCOPED_TRACE(at.filename().string());
        const fs::path path = at / "impacts.txt";
        std::ofstream(path) << "earlier";
        giveProject(path, 42, 0);
        ASSERT_EQ(projectOf(path), 42U);

        EXPECT_TRUE(replaceWith(path, "new"));
        EXPECT_EQ(fileContents(path), "new");
        EXPECT_EQ(projectOf(path), 42U);
    }
}

} // namespace
