#pragma once

#include "FileDescriptor.h"

#include <string>

// A new file for a target path, written beside it under a temporary name and renamed over it
// only once complete: a failed write then leaves whatever was at the target as it was, and no
// partial file anywhere. A target that is a symbolic link keeps its link; the file it points to
// is the one replaced. Unless committed, the temporary file is removed when the object goes.
class ReplacementFile {
public:
    enum class Status {
        Open,           // the temporary file is ready for writing
        NotRegularFile, // something other than a regular file is at the target: left alone
        Failed,         // the temporary file could not be created (errno tells why)
    };

    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    Status status() const { return status_; }
    // The temporary file, open for reading and writing, created with the mode a new file at the
    // target would get.
    int fd() const { return file_.get(); }
    const std::string& temporaryPath() const { return temporary_; }

    // Syncs and closes the temporary file and renames it over the target. False, and the
    // temporary file removed, when any step fails.
    bool commit();

private:
    void discard();

    Status status_ = Status::Failed;
    std::string destination_;
    std::string temporary_;
    FileDescriptor file_;
};
