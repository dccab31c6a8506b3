#pragma once

#include <QApplication>

// The one QApplication of a test program, made on first use and never destroyed: it lives as
// long as the program, and Qt does not take well to being torn down from static destructors.
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "dravik-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}
