/*
 * Drives the real Qt file dialogs that DialogFileChooser opens. Before each chooser call, a test
 * queues a callback with whenDialogShows. That callback runs inside the dialog's own modal loop,
 * checks the panel's texts and modes, and then rejects or accepts the dialog, which ends the
 * chooser call with its result. The fixture builds the application before the chooser and gives
 * each test a fresh temporary folder. The last test moves the configuration folder into that
 * temporary folder, so it can check that no settings file is left there.
 */
#include "DialogFileChooser.h"
#include "KeepNoSettings.h"
#include "QtApplication.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <functional>

namespace {

// Runs `inspect` on the file dialog once it is up, then lets the test answer it.
void whenDialogShows(const std::function<void(QFileDialog&)>& inspect) {
    // A zero-delay timer fires only once an event loop runs. Here that loop is the modal loop of
    // the dialog the chooser is about to open, so the active modal widget is that dialog.
    QTimer::singleShot(0, [inspect] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A fatal assertion inside a lambda returns only from the lambda, so `inspect` is skipped
        // when no file dialog is up.
        ASSERT_NE(dialog, nullptr);
        inspect(*dialog);
    });
}

bool showsMessage(const QFileDialog& dialog, const QString& message) {
    // findChildren searches at every depth, because the message label is not reachable through any
    // QFileDialog accessor.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == message) {
            return true;
        }
    }
    return false;
}

// Points the user's configuration folder at `path` while it lives. QSettings takes its user
// folder from XDG_CONFIG_HOME only once per process, so its user paths are pointed there too;
// keepNoSettings(), called after, decides where they point from then on.
class ConfigurationHome {
public:
    // Whether the variable was set is recorded apart from its value, so the destructor can tell a
    // variable set to an empty value from one never set.
    explicit ConfigurationHome(const QString& path)
        : previous_(qgetenv("XDG_CONFIG_HOME")), wasSet_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }
    ~ConfigurationHome() {
        if (wasSet_) {
            qputenv("XDG_CONFIG_HOME", previous_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // Copying is deleted so the environment is restored exactly once, by the single owner.
    ConfigurationHome(const ConfigurationHome&) = delete;
    ConfigurationHome& operator=(const ConfigurationHome&) = delete;

private:
    const QByteArray previous_;
    const bool wasSet_;
};

class FileDialogs : public testing::Test {
protected:
    // Members are built in declaration order, so the application exists before the chooser and any
    // widget.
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
        // Hidden files must not appear in the open panel's listing.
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
        // The name field is looked up by object name, which only works with Qt's own widget-based
        // dialog.
        const QLineEdit* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "run1.test.xlsx");
        // The artifacts folder is created first so the screenshot has somewhere to go.
        QDir().mkpath(DRAVIK_ARTIFACTS_DIR);
        dialog.grab().save(DRAVIK_ARTIFACTS_DIR "/save-panel.png");
        // A name typed without the extension gets it.
        dialog.setDirectory(folder);
        // "typed" has no extension; the expected "typed.xlsx" shows the chooser appends the
        // panel's "xlsx".
        dialog.selectFile(folder + "/typed");
        static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept, which checks the name
    });
    const auto chosen = chooser_.chooseFileToSave(
        {"Save to a file", "Save to a file", "File:", "run1.test.xlsx", "Excel workbooks (*.xlsx)", "xlsx"});
    EXPECT_EQ(chosen, folder + "/typed.xlsx");
}

TEST_F(FileDialogs, DialogsLeaveNoSettingsBehind) {
    // The configuration folder sits inside the temporary folder, so it starts empty and goes away
    // with it.
    const QString home = QString::fromStdString(directory_.path()) + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(home));
    const ConfigurationHome configuration(home);
    // Called only after ConfigurationHome exists, as that class requires.
    keepNoSettings();
    const QString chosen = QString::fromStdString(directory_.path()) + QStringLiteral("/data.txt");
    // The same panel serves both the open and the save call.
    const FilePanel panel{"Save to a file", "Save to a file", "File:", {}, "Text files (*.txt)", "txt"};

    // A cancelled open panel, and a save panel that adds the chosen file to the dialog's history.
    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    chooser_.chooseFileToOpen(panel);
    whenDialogShows([&](QFileDialog& dialog) {
        dialog.selectFile(chosen);
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chooser_.chooseFileToSave(panel), chosen);

    // Beyond the named file, the listing check below also catches any other file, including hidden
    // ones.
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/QtProject.conf")));
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
