#pragma once

#include "FileChooser.h"

// Asks through Qt's own file dialog, run modally; the native dialogs of desktop portals can show
// neither the message nor the name field label.
class DialogFileChooser : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const FilePanel& panel) override;
    std::optional<QString> chooseFileToSave(const FilePanel& panel) override;
};
