#pragma once

#include "FileChooser.h"

// Asks through Qt's own file dialog, run modally; the native dialogs of desktop portals can show
// neither the message nor the name field label.
class DialogFileChooser : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const FilePanel& panel) override;
    std::optional<QString> chooseFileToSave(const FilePanel& panel) override;
};

// Qt's file dialog keeps its history, last folder and layout in the user's QtProject settings.
// From this call on every QSettings of the process reads nothing and stores nothing; to be
// called before the first dialog.
void keepNoSettings();
