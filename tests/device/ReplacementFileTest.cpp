#include "ReplacementFile.h"
#include "FileDescriptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReplacementFile, ItsPathKeepsNamingItsOwnFileWhateverTakesItsNameInTheFolder) {
    // Code that opens the temporary file by name, as the workbook library does, writes there
    // even when another program has put a link to its own choice of file under that name.
    std::string pattern = (fs::path(::testing::TempDir()) / "replacement-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "chosen.txt") << "kept";
    {
        ReplacementFile file((folder / "run.xlsx").string());
        ASSERT_EQ(file.status(), ReplacementFile::Status::Open);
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
    EXPECT_EQ(readFile(folder / "chosen.txt"), "kept");
    fs::remove_all(folder);
}

} // namespace
