#include "DravikApp.h"
#include "KeepNoSettings.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, and the writer cleans up
    // its partial file, instead of the process being ended in the middle of the write.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before Qt starts, so that Qt itself reads no settings either.
    keepNoSettings();

    // The application reads no command-line arguments, and Qt gets none of its own options
    // (-reverse, -stylesheet, ...): only the program's name.
    char fallbackName[] = "dravik";
    char* qtArguments[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgumentCount = 1;
    QApplication application(qtArgumentCount, qtArguments);
    QApplication::setApplicationName(QStringLiteral("Dravik"));
    QApplication::setDesktopFileName(QStringLiteral("dravik"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("dravik")));

    DravikApp dravik;
    dravik.show();
    return QApplication::exec();
}
