#pragma once

#include <QCoreApplication>

// The monitor's event loop and socket notifiers need a Qt application in the process.
inline void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "hid_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}
