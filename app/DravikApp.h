#pragma once

#include "ContentView.h"
#include "Menus.h"

#include <QMainWindow>

#include <memory>

// The application: the main window with the sensor's controls, and the menu bar that every
// window carries. Lives for the whole run inside a QApplication made before it.
class DravikApp {
public:
    explicit DravikApp(ContentView::Collaborators collaborators = {},
                       std::unique_ptr<Menus> menus = std::make_unique<Menus>());

    // Shows the main window; its first showing starts following the attached sensors.
    void show();

    QMainWindow& mainWindow() { return *mainWindow_; }
    ContentView& contentView() { return *contentView_; }
    Menus& menus() { return *menus_; }

private:
    // Declared first so that it goes last: the data windows it owns, and the menu bars it
    // installed, must not outlive it.
    std::unique_ptr<Menus> menus_;
    std::unique_ptr<QMainWindow> mainWindow_;
    ContentView* contentView_; // owned by mainWindow_
};
