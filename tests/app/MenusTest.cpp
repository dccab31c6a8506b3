/*
 * Exercises Menus, which installs a three-menu bar on the main window and on each data window it
 * opens. File panels go through a ScriptedFileChooser. Tests set its open or save answer, trigger
 * a menu entry, then read back the panels it recorded. They also check the windows and plot views
 * Menus keeps and what the action printed to standard output. The URL opener only records URLs.
 * Data files are written into a temporary folder with datafile::format, so reading them back gives
 * known sample and impact counts.
 */
#include "Menus.h"
#include "DataTextFile.h"
#include "MenuEntry.h"
#include "PlotChartView.h"
#include "QtApplication.h"
#include "RecordedImpacts.h"
#include "ScatterPlotView.h"
#include "ScriptedFileChooser.h"
#include "TempDirectory.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>

// Lets gtest print a FilePanel when a comparison of panels fails, showing all six fields joined by
// " | " in declaration order.
void PrintTo(const FilePanel& panel, std::ostream* out) {
    *out << "{"
         << QStringList{panel.title,        panel.message,    panel.nameFieldLabel,
                        panel.proposedName, panel.nameFilter, panel.extension}
                .join(" | ")
                .toStdString()
         << "}";
}

namespace {

// Two impacts of three samples each.
std::string dataFileText() {
    // Each sample holds an impact index, a second field, a time in seconds and an acceleration.
    // The first list passed below holds each impact's largest acceleration, 3.0 and 4.25.
    const std::vector<AccelData> samples = {
        {1, 0, 1700000000.0, 1.0}, {1, 0, 1700000000.5, 3.0},  {1, 0, 1700000001.0, 2.0},
        {2, 0, 1700000005.0, 0.5}, {2, 0, 1700000005.5, 4.25}, {2, 0, 1700000006.0, 1.5},
    };
    return datafile::format(samples, {3.0, 4.25}, {1.96, 2.5});
}

class MenusTest : public testing::Test {
protected:
    // Menus takes ownership of the chooser, but the raw pointer kept in chooser_ stays usable for
    // as long as menus_ holds it.
    void SetUp() override {
        auto chooser = std::make_unique<ScriptedFileChooser>();
        chooser_ = chooser.get();
        // The opener records each URL and reports success, so help never launches a browser.
        menus_ = std::make_unique<Menus>(std::move(chooser), [this](const QUrl& url) {
            openedUrls_.push_back(url);
            return true;
        });
        // The bar is installed before the window is shown, so it appears on the first show.
        menus_->installMenuBar(mainWindow_);
        mainWindow_.show();
        activate(mainWindow_);
    }

    // Chooses `path` in the open panel of the main window's "Open File..." and gives what the
    // read printed.
    std::string openFile(const std::string& path) {
        chooser_->openAnswer = QString::fromStdString(path);
        // Everything printed between this call and GetCapturedStdout is returned as one string.
        testing::internal::CaptureStdout();
        menuEntry(mainWindow_, "Files", "Open File...")->trigger();
        // Pending events run before capture stops, so output from work the trigger queued is
        // captured too.
        QApplication::processEvents();
        return testing::internal::GetCapturedStdout();
    }

    // Chooses `path` in the save panel of "Export to Excel..." in `window`'s menu bar and gives
    // what the export printed.
    std::string exportFrom(const QMainWindow& window, const std::optional<std::string>& path) {
        // An empty answer makes the save panel come back cancelled.
        chooser_->saveAnswer = path ? std::optional(QString::fromStdString(*path)) : std::nullopt;
        testing::internal::CaptureStdout();
        menuEntry(window, "Files", "Export to Excel...")->trigger();
        return testing::internal::GetCapturedStdout();
    }

    QApplication& application_ = qtApplication(); // before any widget
    TempDirectory directory_;
    QMainWindow mainWindow_;
    // Not owned; points into the chooser that menus_ owns.
    ScriptedFileChooser* chooser_ = nullptr;
    std::vector<QUrl> openedUrls_;
    // Declared last, so it is destroyed first, while the main window and the temporary folder
    // still exist.
    std::unique_ptr<Menus> menus_;
};

// Besides collecting the entry texts, this fails the test if any entry has a keyboard shortcut.
QStringList entryTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    return texts;
}

// The same check serves the main window and every data window, since each gets the same bar.
void expectStandardMenuBar(const QMainWindow& window) {
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "Dravik");
    EXPECT_EQ(entryTexts(*menus[0]->menu()), (QStringList{"About Dravik", "Quit Dravik"}));
    EXPECT_EQ(menus[1]->text(), "Files");
    EXPECT_EQ(entryTexts(*menus[1]->menu()), (QStringList{"Open File...", "Export to Excel..."}));
    EXPECT_EQ(menus[2]->text(), "Help");
    EXPECT_EQ(entryTexts(*menus[2]->menu()), (QStringList{"Dravik Help"}));
}

TEST_F(MenusTest, MenuBarHoldsTheApplicationFilesAndHelpMenus) {
    expectStandardMenuBar(mainWindow_);
}

TEST_F(MenusTest, OpenFileShowsTheFileInADataWindowTitledWithItsPath) {
    const std::string path = directory_.write("run.txt", dataFileText());
    EXPECT_EQ(openFile(path), "");

    const FilePanel openPanel{"Open file", "Select a file", "File:", {}, "Text files (*.txt)", "txt"};
    // Exactly one open panel was requested, with these six fields.
    EXPECT_EQ(chooser_->openPanels, std::vector{openPanel});

    ASSERT_EQ(menus_->windows().size(), 1u);
    ASSERT_EQ(menus_->plotViews().size(), 1u);
    const QMainWindow& window = *menus_->windows()[0];
    EXPECT_EQ(window.windowTitle().toStdString(), path);
    EXPECT_EQ(window.centralWidget(), menus_->plotViews()[0]);
    // Matches the 800 by 320 content area that openInNewWindow gives every window.
    EXPECT_EQ(window.centralWidget()->size(), QSize(800, 320));
    EXPECT_TRUE(window.isActiveWindow());
    expectStandardMenuBar(window);

    const PlotData& data = menus_->plotViews()[0]->data();
    EXPECT_EQ(data.fileName, path);
    EXPECT_EQ(data.acceleration.size(), 6u);
    EXPECT_EQ(data.vc.size(), 2u);
    // The line chart gets one point per sample (6); the scatter chart gets one per impact (2).
    EXPECT_EQ(menus_->plotViews()[0]->lineChart().dataSet()->dataCount(), 6);
    EXPECT_EQ(menus_->plotViews()[0]->scatterChart().dataSet()->dataCount(), 2);
}

TEST_F(MenusTest, OpeningTheSameFileTwiceGivesTwoWindows) {
    const std::string path = directory_.write("run.txt", dataFileText());
    openFile(path);
    openFile(path);
    ASSERT_EQ(menus_->windows().size(), 2u);
    EXPECT_EQ(menus_->plotViews().size(), 2u);
    // Two distinct window objects carry the same title; the later one is active.
    EXPECT_NE(menus_->windows()[0].get(), menus_->windows()[1].get());
    EXPECT_EQ(menus_->windows()[0]->windowTitle(), menus_->windows()[1]->windowTitle());
    EXPECT_TRUE(menus_->windows()[1]->isActiveWindow());
}

TEST_F(MenusTest, CancelledOpenPanelDoesNothing) {
    // No answer means the panel is cancelled: the panel is still recorded, but no window opens.
    chooser_->openAnswer.reset();
    menuEntry(mainWindow_, "Files", "Open File...")->trigger();
    EXPECT_EQ(chooser_->openPanels.size(), 1u);
    EXPECT_TRUE(menus_->windows().empty());
    EXPECT_TRUE(menus_->plotViews().empty());
}

TEST_F(MenusTest, AFileThatCannotBeReadStillOpensAnEmptyDataWindow) {
    const std::string path = directory_.file("missing.txt");
    // The read error prints as the path, a colon and the system message. A window still opens,
    // with no samples.
    EXPECT_EQ(openFile(path), path + ": No such file or directory\n");
    ASSERT_EQ(menus_->windows().size(), 1u);
    EXPECT_EQ(menus_->windows()[0]->windowTitle().toStdString(), path);
    EXPECT_TRUE(menus_->plotViews()[0]->data().acceleration.empty());
}

TEST_F(MenusTest, ExportWritesTheActiveDataWindowToTheChosenWorkbook) {
    openFile(directory_.write("run1.test.txt", dataFileText()));
    // This file holds only the header line. It is opened last, so the first window must be
    // activated again before exporting.
    openFile(directory_.write("other.txt", std::string(datafile::kHeaderLine)));
    QMainWindow& first = *menus_->windows()[0];
    activate(first);

    const std::string workbook = directory_.file("chosen.xlsx");
    // A successful export prints the chosen workbook path followed by a newline.
    EXPECT_EQ(exportFrom(first, workbook), workbook + "\n");

    // The proposed name is the data file's name with its last extension swapped for "xlsx".
    const FilePanel savePanel{
        "Save to a file", "Save to a file", "File:", "run1.test.xlsx", "Excel workbooks (*.xlsx)", "xlsx"};
    EXPECT_EQ(chooser_->savePanels, std::vector{savePanel});
    // The first window's six samples and two impacts, below the header row.
    EXPECT_EQ(readWorkbook(workbook).cells.size(), 5u + 6 * 3 + 2 * 2);
}

TEST_F(MenusTest, ExportDoesNothingUnlessADataWindowIsActive) {
    // Three ways of having no active data window: only the main window exists; the main window is
    // activated after a data window opens; the data window is closed.
    EXPECT_EQ(exportFrom(mainWindow_, directory_.file("none.xlsx")), "");

    openFile(directory_.write("run.txt", dataFileText()));
    activate(mainWindow_);
    EXPECT_EQ(exportFrom(mainWindow_, directory_.file("none.xlsx")), "");

    QMainWindow& dataWindow = *menus_->windows()[0];
    activate(dataWindow);
    // Closing only hides the window, so its menu entry can still be triggered, but it is no longer
    // the active data window.
    dataWindow.close();
    QApplication::processEvents();
    EXPECT_EQ(exportFrom(dataWindow, directory_.file("none.xlsx")), "");

    // None of the three cases asked for a save panel, so no workbook was written.
    EXPECT_TRUE(chooser_->savePanels.empty());
    EXPECT_FALSE(std::filesystem::exists(directory_.file("none.xlsx")));
}

TEST_F(MenusTest, CancelledSavePanelWritesAndPrintsNothing) {
    openFile(directory_.write("run.txt", dataFileText()));
    EXPECT_EQ(exportFrom(*menus_->windows()[0], std::nullopt), "");
    EXPECT_EQ(chooser_->savePanels.size(), 1u);
    const auto entries = std::filesystem::directory_iterator(directory_.path());
    // Only run.txt remains, so the cancelled export left no file behind, partial or otherwise.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1); // run.txt alone
}

TEST_F(MenusTest, ProposedWorkbookNameDropsTheFolderAndTheLastExtension) {
    // Only the last extension goes ("run1.test" keeps ".test"). A dot in a folder name does not
    // count, and a name that starts with its only dot keeps that dot.
    const std::pair<const char*, const char*> cases[] = {
        {"run1.test.txt", "run1.test.xlsx"},
        {"run", "run.xlsx"},
        {"folder.d/run", "run.xlsx"},
        {".hidden", ".hidden.xlsx"},
    };
    std::filesystem::create_directory(directory_.file("folder.d"));
    for (const auto& [name, proposed] : cases) {
        // None of these files exist, but an unreadable file still opens a window, which is all the
        // export needs.
        openFile(directory_.file(name));
        // Cleared so that index 0 below belongs to this case alone.
        chooser_->savePanels.clear();
        // Cancelled, so only the proposed name is checked and nothing is written.
        exportFrom(*menus_->windows().back(), std::nullopt);
        ASSERT_EQ(chooser_->savePanels.size(), 1u);
        EXPECT_EQ(chooser_->savePanels[0].proposedName, proposed) << name;
    }
}

TEST_F(MenusTest, HelpOpensTheHelpPageThatShipsWithTheApplication) {
    menuEntry(mainWindow_, "Help", "Dravik Help")->trigger();
    ASSERT_EQ(openedUrls_.size(), 1u);
    const QUrl& url = openedUrls_[0];
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_TRUE(url.toLocalFile().endsWith("/help/index.html"));
    // The file must really exist at the built URL, not just have the right path ending.
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

TEST_F(MenusTest, QuitEndsTheApplicationsEventLoop) {
    // Quit is triggered from inside exec's own loop, so exec returns the code quitting gives.
    QTimer::singleShot(0, [this] { menuEntry(mainWindow_, "Dravik", "Quit Dravik")->trigger(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // in case quitting fails
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(MenusTest, AboutShowsTheApplicationsNameAndVersion) {
    QString title;
    QString text;
    QTimer::singleShot(0, [&] {
        // The about box is modal, so this timer fires inside its loop while the box is up.
        if (QWidget* box = QApplication::activeModalWidget()) {
            title = box->windowTitle();
            // The text is found by the object name Qt's message box gives its main label; an empty
            // string stands in when the label is absent.
            text = box->findChild<QLabel*>("qt_msgbox_label")
                       ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                       : "";
            box->close();
        }
    });
    menuEntry(mainWindow_, "Dravik", "About Dravik")->trigger();
    EXPECT_EQ(title, "About Dravik");
    // Only the major version is checked, so later minor releases still pass.
    EXPECT_TRUE(text.contains("Dravik 1.")) << text.toStdString();
}

// Pixels of the charts' blue in `image`.
int bluePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // A pixel counts only if it is strongly blue and low in both red and green, so grey or
            // black axes, grids and text do not count.
            count += colour.blue() > 200 && colour.red() < 80 && colour.green() < 80 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(MenusTest, DataWindowDrawsBothChartsOfARecording) {
    // recordedImpacts gives eight impacts here, matching the scatter check at the end.
    openFile(directory_.write("recording.txt", dataFileOf(recordedImpacts(8, 300, 10000.0))));
    QMainWindow& window = *menus_->windows()[0];
    QApplication::processEvents();
    const QPixmap shot = window.grab();
    const QString artifacts = QStringLiteral(DRAVIK_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    EXPECT_TRUE(shot.save(artifacts + "/data-window.png"));

    QWidget& view = *window.centralWidget();
    const QImage content = view.grab().toImage();
    // The view is split into halves, the line chart's frame on the left and the scatter chart's on
    // the right.
    const int half = content.width() / 2;
    EXPECT_GT(bluePixels(content.copy(0, 0, half, content.height())), 500);       // acceleration line
    // At least 20 blue pixels per impact point: 8 × 20 = 160.
    EXPECT_GT(bluePixels(content.copy(half, 0, half, content.height())), 8 * 20); // eight impacts
}

} // namespace
