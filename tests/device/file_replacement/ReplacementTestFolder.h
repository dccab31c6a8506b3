#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Puts `text` at `path` through a replacement, as the data file and the workbook are saved.
bool replaceWith(const std::filesystem::path& path, std::string_view text);

// The value of the extended attribute `name` of the file at `path`; "none" where it has none.
std::string attributeOf(const std::filesystem::path& path, const char* name);

// Every inode flag of the file at `path`, as chattr shows them; -1 where the file system has none.
int inodeFlagsOf(const std::filesystem::path& path);

std::uint64_t freeBytesIn(const std::filesystem::path& folder);

struct stat statusOf(const std::filesystem::path& path);

// A fresh folder for each test, emptied and removed after it even where a test left parts of
// it read-only.
class ReplacementTestFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path folder;
};
