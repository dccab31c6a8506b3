#pragma once

#include "FileDescriptor.h"

#include <string>
#include <sys/types.h>

// New contents for the file at a target path, written aside first and put in place only once
// complete and synced: a failed write leaves whatever was at the target as it was.
//
// The kernel decides what may be written, as for a direct write: an existing target is opened
// for writing through its own path first, so the file's permissions and the kernel's link
// protections apply, and the file written is the one that open reached (at the end of any links,
// which stay as they are). Where nothing is at the target, nothing is made there before the
// commit; a link to a missing file makes the file at its end at once, which is removed again
// when nothing is committed.
//
// The contents are written beside the target under a hidden name and renamed over it where that
// keeps the file as it was: one link, the same owner and group, and its mode and access list
// given to the new file. Otherwise (the owner or group cannot be kept, the file has other links,
// or the folder may not be written) they are copied into the target through the descriptor the
// kernel opened, which keeps all of the file; a failure while copying then loses the earlier
// contents, as a failed direct write does. Where the folder may not be written, the contents
// are held in memory until then.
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

    // Syncs the temporary file and puts its contents at the target, then syncs what changed.
    // False when any step fails; the temporary file is gone either way.
    bool commit();

private:
    bool openTarget(const std::string& target);
    bool findLinkedFile();
    bool locate(const std::string& path);
    bool createTemporary();
    bool replaceTarget();
    bool placeNewFile();
    bool writeInPlace();
    bool syncFolder();
    bool targetIsStillThere() const;
    void discard();

    Status status_ = Status::Failed;
    FileDescriptor target_; // the file to replace, open for writing; none where nothing was there
    bool created_ = false;  // target_ was made by this object
    FileDescriptor folder_; // the folder holding it
    std::string name_;      // its name there
    std::string temporary_; // the temporary file's name there, while it has one
    std::string temporaryPath_;
    FileDescriptor file_;
};
