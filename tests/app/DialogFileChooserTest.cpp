#include "DialogFileChooser.h"
#include "QtApplication.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <functional>

namespace {

// Runs `inspect` on the file dialog once it is up, then lets the test answer it.
void whenDialogShows(const std::function<void(QFileDialog&)>& inspect) {
    QTimer::singleShot(0, [inspect] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        inspect(*dialog);
    });
}

bool showsMessage(const QFileDialog& dialog, const QString& message) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == message) {
            return true;
        }
    }
    return false;
}

class FileDialogs : public testing::Test {
protected:
    QApplication& application_ = qtApplication();
    DialogFileChooser chooser_;
    TempDirectory directory_;
};

TEST_F(FileDialogs, OpenPanelShowsItsTextsAndACancelGivesNothing) {
    bool inspected = false;
    whenDialogShows([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Open file");
        EXPECT_EQ(dialog.labelText(QFileDialog::FileName), "File:");
        EXPECT_TRUE(showsMessage(dialog, "Select a file"));
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Text files (*.txt)"});
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_FALSE(dialog.filter().testFlag(QDir::Hidden));
        inspected = true;
        dialog.reject();
    });
    const auto chosen =
        chooser_.chooseFileToOpen({"Open file", "Select a file", "File:", {}, "Text files (*.txt)", "txt"});
    EXPECT_TRUE(inspected);
    EXPECT_FALSE(chosen.has_value());
}

TEST_F(FileDialogs, SavePanelProposesTheNameAndGivesTheChosenPath) {
    const QString folder = QString::fromStdString(directory_.path());
    whenDialogShows([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save to a file");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(showsMessage(dialog, "Save to a file"));
        const QLineEdit* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "run1.test.xlsx");
        QDir().mkpath(DRAVIK_ARTIFACTS_DIR);
        dialog.grab().save(DRAVIK_ARTIFACTS_DIR "/save-panel.png");
        // A name typed without the extension gets it.
        dialog.setDirectory(folder);
        dialog.selectFile(folder + "/typed");
        static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept, which checks the name
    });
    const auto chosen = chooser_.chooseFileToSave(
        {"Save to a file", "Save to a file", "File:", "run1.test.xlsx", "Excel workbooks (*.xlsx)", "xlsx"});
    EXPECT_EQ(chosen, folder + "/typed.xlsx");
}

} // namespace
