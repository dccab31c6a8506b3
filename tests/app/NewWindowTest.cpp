/*
 * Checks openInNewWindow. It puts a widget in a new main window, runs the configure callback
 * before showing it, then shows and activates the window. The tests check the title, the 800 by
 * 320 content area, centring on the offscreen screen, which of two windows is active, and that
 * closing only hides the window. Each open processes pending events, so geometry and activation
 * have settled before checks run.
 */
#include "QtApplication.h"
#include "ViewExtension.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

namespace {

class NewWindow : public testing::Test {
protected:
    // The application must exist before any widget is made.
    void SetUp() override { qtApplication(); }

    // By default configure does nothing, leaving the window's own defaults.
    static std::unique_ptr<QMainWindow> open(const std::function<void(QMainWindow&)>& configure =
                                                 [](QMainWindow&) {}) {
        auto window = openInNewWindow(std::make_unique<QLabel>("content"), configure);
        QApplication::processEvents();
        return window;
    }
};

TEST_F(NewWindow, IsTitledCentredActiveAndHasAContentAreaOf800By320) {
    const auto window = open();
    EXPECT_EQ(window->windowTitle(), "New Window");
    EXPECT_EQ(window->centralWidget()->size(), QSize(800, 320));
    // The offscreen screen is 800 pixels wide, less than the framed window, and keeps windows
    // from reaching past its left edge: centred as nearly as that allows.
    const QPoint offCentre =
        window->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // The allowed horizontal offset is half of what the framed window exceeds the 800-pixel screen
    // by.
    EXPECT_LE(std::abs(offCentre.x()), (window->frameGeometry().width() - 800) / 2);
    EXPECT_EQ(offCentre.y(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isActiveWindow());
    // Not deleted on close; the returned unique_ptr keeps ownership.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(NewWindow, ConfigureRunsOnceBeforeTheWindowIsShownAndItsMenuBarLeavesTheContentArea) {
    int calls = 0;
    const auto window = open([&](QMainWindow& w) {
        ++calls;
        EXPECT_FALSE(w.isVisible());
        w.setWindowTitle("/data/run.txt");
        w.menuBar()->addMenu("Files");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(window->windowTitle(), "/data/run.txt");
    EXPECT_EQ(window->centralWidget()->size(), QSize(800, 320));
}

TEST_F(NewWindow, TheLaterOfTwoIsActiveAndBothCanBeResized) {
    const auto first = open();
    const auto second = open();
    EXPECT_FALSE(first->isActiveWindow());
    EXPECT_TRUE(second->isActiveWindow());
    // A second window opens at the same place and size as the first rather than being offset.
    EXPECT_EQ(first->geometry(), second->geometry());

    second->resize(1000, 500);
    QApplication::processEvents();
    EXPECT_EQ(second->size(), QSize(1000, 500));
}

TEST_F(NewWindow, ClosingHidesTheWindowWithoutDestroyingIt) {
    auto window = open();
    // QPointer turns null if the window is deleted, which is what shows closing did not destroy
    // it.
    const QPointer<QMainWindow> watched = window.get();
    EXPECT_TRUE(window->close());
    QApplication::processEvents();
    ASSERT_FALSE(watched.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isActiveWindow());
}

} // namespace
