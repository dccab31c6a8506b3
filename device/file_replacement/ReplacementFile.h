#pragma once

#include "FileDescriptor.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// New contents for the file at a target path, made whole aside first and put in place only at
// the commit: a failure while they are made leaves whatever was at the target as it was.
//
// The kernel decides what may be written, as for a direct write: an existing target is opened
// for writing through its own path first, so the file's permissions and the kernel's link
// protections apply, and the file written is the one that open reached (at the end of any links,
// which stay as they are). Where nothing is at the target, nothing is made there before the
// commit; a link to a missing file makes the file at its end at once, which is removed again
// when nothing is committed.
//
// The contents are written beside the target under a hidden name and renamed over it where that
// provably keeps the file as it was; otherwise they are written into the file itself, which
// keeps all of it. chooseWay() says which way is taken and why. Where the file system may
// invent owners and link counts (FUSE, SMB) the contents are held in memory, and the target is
// opened for writing only at the commit, and then written.
class ReplacementFile {
public:
    enum class Status {
        Open,           // the temporary file is ready for writing
        NotRegularFile, // something other than a regular file is at the target: left alone
        Failed,         // the target may not be written, or the temporary file could not be made
                        // (errno tells why)
    };

    // Throws nothing: where memory runs out, the status is Failed with errno ENOMEM.
    explicit ReplacementFile(const std::string& target) noexcept;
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
    // False when any step fails, also where memory runs out; the temporary file is gone either
    // way. Throws nothing.
    bool commit() noexcept;

private:
    // How the contents take the target's place.
    enum class Way {
        NewName,  // nothing was there: the temporary file takes the name
        NewFile,  // nothing was there: a file made there at the commit takes the contents
        Rename,   // the temporary file, given all that the earlier file carries, replaces it
        InPlace,  // the contents are written into the earlier file
    };

    bool openTarget(const std::string& target);
    bool findLinkedFile();
    bool locate(std::string_view path);
    bool createTemporary();
    void letOwnerReadAndWrite();
    bool putContents();
    Way chooseWay() const;
    bool renameOverTarget();
    bool renameToNewName();
    bool writeNewFile();
    bool writeInPlace();
    bool syncFolder(int file);
    bool targetIsStillThere() const;
    void removeIfStillThere(const struct stat& made);
    // What a throw leaves: nothing this object made, and errno telling why.
    void abandon(const std::exception& error) noexcept;
    void discard();

    Status status_ = Status::Failed;
    // The file to replace, open for writing; where writeAtCommit_, only located (O_PATH). None
    // where nothing was there.
    FileDescriptor target_;
    bool created_ = false;       // target_ was made by this object
    bool writeAtCommit_ = false; // see the class comment
    FileDescriptor folder_;      // the folder holding it
    std::string name_;           // its name there
    std::string temporary_;      // the temporary file's name there, while it has one
    std::string temporaryPath_;
    FileDescriptor file_;
    // The mode the temporary file was made with, where the owner's access had to be added.
    std::optional<mode_t> madeMode_;
};
