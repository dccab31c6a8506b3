#include "DravikApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    // Qt takes its own platform options from the command line; the application reads none.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dravik"));
    QApplication::setDesktopFileName(QStringLiteral("dravik"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("dravik")));

    DravikApp dravik;
    dravik.show();
    return QApplication::exec();
}
