#pragma once

#include "OperatorPrompts.h"

#include <QStringList>

#include <functional>

// Answers the window's questions as the test says, without any dialog.
class ScriptedPrompts : public OperatorPrompts {
public:
    std::optional<QString> saveFile;       // the save panel's answer
    bool continueConfirmations = true;     // "Continue" or cancel
    std::function<void()> whileConfirming; // runs while a confirmation is up
    QStringList confirmationTitles;        // every confirmation asked, in order
    QStringList confirmationMessages;
    int savePanels = 0;

    std::optional<QString> chooseSaveFile(QWidget* parent) override;
    bool confirm(QWidget* parent, const QString& title, const QString& message) override;
};
