#pragma once

#include "FileDescriptor.h"

#include <string>
#include <sys/types.h>

// A new file for a target path, written beside it under a temporary name and renamed over it
// only once complete: a failed write then leaves whatever was at the target as it was, and no
// partial file anywhere.
//
// The kernel decides what may be replaced, as for a direct write: the target is first opened for
// writing through its own path, so the file's permissions and the kernel's link protections
// apply, and the file replaced is the one that open reached (at the end of any links, which stay
// as they are). A target that does not exist is created by that open, and removed again when the
// replacement is not committed. The replacement keeps the replaced file's owner, group,
// permission bits and access list where the process may set them.
class ReplacementFile {
public:
    enum class Status {
        Open,           // the temporary file is ready for writing
        NotRegularFile, // something other than a regular file is at the target: left alone
        Failed,         // the target may not be written, or the temporary file could not be made
                        // (errno tells why)
    };

    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    Status status() const { return status_; }
    // The temporary file, open for reading and writing.
    int fd() const { return file_.get(); }
    // A path to the temporary file for code that opens files by name. It goes through this
    // process's descriptor of the file, so it names that file whatever happens in the folder,
    // and stays short whatever the folder's own path.
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Syncs and closes the temporary file, renames it over the target and syncs the folder.
    // False, and the temporary file removed, when any step fails.
    bool commit();

private:
    bool openTarget(const std::string& target);
    bool findLinkedFile();
    bool locate(const std::string& path);
    bool createTemporary();
    bool targetIsStillThere() const;
    void discard();

    Status status_ = Status::Failed;
    FileDescriptor target_; // the file to replace, open for writing
    bool created_ = false;  // target_ was made by this object
    FileDescriptor folder_; // the folder holding it
    std::string name_;      // its name there
    std::string temporary_; // the temporary file's name there, until committed or discarded
    std::string temporaryPath_;
    FileDescriptor file_;
};
