#pragma once

#include "OperatorPrompts.h"

// Asks with a save panel and a message box, each modal.
class DialogPrompts : public OperatorPrompts {
public:
    std::optional<QString> chooseSaveFile(QWidget* parent) override;
    bool confirm(QWidget* parent, const QString& title, const QString& message) override;
};
