#pragma once

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// The entry `entry` of the menu `menuTitle` in `window`'s menu bar, found by their texts as an
// operator finds them; null when there is none.
inline QAction* menuEntry(const QMainWindow& window, const QString& menuTitle, const QString& entry) {
    for (const QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == menuTitle && menu->menu() != nullptr) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == entry) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

// Makes `window` the active window, as a click on it would.
inline void activate(QWidget& window) {
    window.activateWindow();
    QApplication::processEvents();
}
