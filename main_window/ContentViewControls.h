/*
 * Holds raw pointers to the controls that updateControls keeps in step with the state. buildLayout
 * fills them; the widgets belong to the window's widget tree; connectControls and updateControls
 * read them.
 */
#pragma once

#include "ContentView.h"

class MessageEditor;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The window's controls that follow the state.
struct ContentView::Controls {
    QLineEdit* thresholdField = nullptr;
    QComboBox* frequencyPicker = nullptr;
    QPushButton* startRecordingButton = nullptr;
    QPushButton* downloadButton = nullptr;
    QPushButton* eraseMemoryButton = nullptr;
    QPushButton* settingButton = nullptr;
    QLabel* modelNumberValue = nullptr;
    QLabel* serialNumberValue = nullptr;
    QLineEdit* nameField = nullptr;
    QPushButton* setNameButton = nullptr;
    QLabel* firmwareVersionValue = nullptr;
    QLabel* hardwareVersionValue = nullptr;
    MessageEditor* messageEditor = nullptr;
    QLabel* connectionLabel = nullptr;
    QLabel* voltageLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* percentageLabel = nullptr;
    // Starts at -1, which no clamped count can equal, so the first update always fills the picker.
    qsizetype pickerEntries = -1; // entries the picker was last built with
};
