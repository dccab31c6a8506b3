#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

// Shows `view` in a new window of its own and hands the window to the caller: titled "New
// Window" until `configure` (called once, before the window is placed) changes it, with a
// content area of 800 x 320, centred on the screen, active and in front. Closing it only hides
// it, so the caller's window stays valid until the caller lets go of it.
std::unique_ptr<QMainWindow> openInNewWindow(std::unique_ptr<QWidget> view,
                                             const std::function<void(QMainWindow&)>& configure);
