/*
 * Reads a whole file in binary mode, so line endings stay as stored, and collects the entry names
 * of a folder. directory_iterator throws when the folder cannot be opened.
 */
#include "FileContents.h"

#include <fstream>
#include <iterator>

std::string fileContents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
