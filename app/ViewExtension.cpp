#include "ViewExtension.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace {
constexpr QSize kContentSize(800, 320);
} // namespace

std::unique_ptr<QMainWindow> openInNewWindow(std::unique_ptr<QWidget> view,
                                             const std::function<void(QMainWindow&)>& configure) {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("New Window"));
    window->setCentralWidget(view.release());
    configure(*window);

    // A menu bar inside the window sits above the content area.
    const QWidget* menuBar = window->menuWidget();
    const int menuHeight =
        menuBar != nullptr && menuBar->isVisibleTo(window.get()) ? menuBar->sizeHint().height() : 0;
    window->resize(kContentSize.width(), kContentSize.height() + menuHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    // The frame is known once the window is shown: centre the framed window.
    if (screen != nullptr) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->raise();
    window->activateWindow();
    return window;
}
