#pragma once

#include <QString>

#include <optional>

// What an open or save panel shows.
struct FilePanel {
    QString title;
    QString message;
    QString nameFieldLabel;
    QString proposedName; // save panels only
    QString nameFilter;   // in QFileDialog's form, e.g. "Text files (*.txt)"
    QString extension;    // the one extension the chosen file gets, without the dot

    bool operator==(const FilePanel&) const = default;
};

// Asks the operator for a file. Each call waits for the answer: the chosen full path, or
// nothing when the panel was cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> chooseFileToOpen(const FilePanel& panel) = 0;
    virtual std::optional<QString> chooseFileToSave(const FilePanel& panel) = 0;
};
