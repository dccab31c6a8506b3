#pragma once

#include <QApplication>

// The one QApplication of a test program, which the environment in tests/support makes before
// the first test and destroys after the last: a widget needs it, and nothing of it may outlive
// the program's tests.
inline QApplication& qtApplication() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}
