/*
 * Records every save panel and confirmation asked for, runs the test's hook during a confirmation,
 * and returns the scripted answers.
 */
#include "ScriptedPrompts.h"

std::optional<QString> ScriptedPrompts::chooseSaveFile(QWidget*) {
    ++savePanels;
    return saveFile;
}

bool ScriptedPrompts::confirm(QWidget*, const QString& title, const QString& message) {
    confirmationTitles << title;
    confirmationMessages << message;
    if (whileConfirming) {
        whileConfirming();
    }
    return continueConfirmations;
}
