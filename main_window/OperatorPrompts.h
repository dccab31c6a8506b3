#pragma once

#include <QString>

#include <optional>

class QWidget;

// The questions the main window puts to the operator. The product asks with modal dialogs;
// tests answer without any.
class OperatorPrompts {
public:
    virtual ~OperatorPrompts() = default;

    // The path of the text file to save a download to; nullopt when the operator gave none.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent) = 0;
    // A confirmation with a destructive "Continue" and a cancel button; true for "Continue".
    virtual bool confirm(QWidget* parent, const QString& title, const QString& message) = 0;
};
