#pragma once

#include "FileChooser.h"

#include <optional>
#include <vector>

// Answers the open and save panels as a test scripts it and keeps what each panel was asked to
// show.
class ScriptedFileChooser : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const FilePanel& panel) override {
        openPanels.push_back(panel);
        return openAnswer;
    }
    std::optional<QString> chooseFileToSave(const FilePanel& panel) override {
        savePanels.push_back(panel);
        return saveAnswer;
    }

    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    std::vector<FilePanel> openPanels;
    std::vector<FilePanel> savePanels;
};
