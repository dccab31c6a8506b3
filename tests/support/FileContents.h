#pragma once

#include <filesystem>
#include <set>
#include <string>

// The bytes of the file at `path`; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& path);

// The names of the entries of `folder`, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);
