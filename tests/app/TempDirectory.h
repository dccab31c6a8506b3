#pragma once

#include <string>
#include <string_view>

// A fresh directory under the system's temporary folder, removed with everything in it when the
// object goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes `contents` byte for byte to the file `name` and gives its path.
    std::string write(std::string_view name, std::string_view contents) const;

private:
    std::string path_;
};
