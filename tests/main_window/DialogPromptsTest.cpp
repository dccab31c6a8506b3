/*
 * Tests the modal prompts of DialogPrompts by answering each dialog from a timer while the call
 * under test blocks in the dialog's own event loop. whenModal is armed before the prompt opens;
 * its callback inspects the dialog, records what it saw and closes it, and the test then checks
 * the prompt's return value alongside those records.
 */
#include "DialogPrompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `answer` on the modal dialog as soon as it is up.
void whenModal(std::function<void(QWidget*)> answer) {
    // Created on the heap and left unparented because it must outlive this function: it only fires
    // once the prompt's modal loop is running.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            // deleteLater rather than delete, because this runs inside the timer's own timeout
            // signal.
            poll->deleteLater();
            answer(modal);
        }
    });
    // Polls every 5 ms; the first tick that finds a modal widget stops the timer, so each call
    // answers one dialog.
    poll->start(5);
}

TEST(DialogPrompts, SavePanelAsksForATextFileUnderItsMessage) {
    DialogPrompts prompts;
    QStringList labels;
    QString title, filter;
    // Captures by reference: the lambda runs inside chooseSaveFile's modal loop, while these
    // locals are still alive.
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filter = dialog->nameFilters().join(u';');
        EXPECT_TRUE(dialog->labelText(QFileDialog::FileName).isEmpty());
        // All QLabel children are gathered, so the message is found wherever the dialog's layout
        // places it.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            labels << label->text();
        }
        dialog->reject();
    });
    EXPECT_EQ(prompts.chooseSaveFile(nullptr), std::nullopt);
    EXPECT_EQ(title, QStringLiteral("Save to a file"));
    EXPECT_EQ(filter, QStringLiteral("Text files (*.txt)"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Save to a file")));
}

// Qt's dialog stores its history and layout in the user's QtProject settings as it closes; a test
// run keeps nothing in the home of whoever runs it.
TEST(DialogPrompts, SavePanelKeepsNoSettingsInTheUsersHome) {
    // The test environment must redirect QtProject user settings away from the home folder before
    // any dialog runs.
    const QString settingsFile = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    EXPECT_FALSE(settingsFile.startsWith(QDir::homePath())) << settingsFile.toStdString();
    DialogPrompts prompts;
    whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(prompts.chooseSaveFile(nullptr), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(settingsFile)) << settingsFile.toStdString();
}

TEST(DialogPrompts, ConfirmationOffersContinueAndCancel) {
    DialogPrompts prompts;
    // Runs the prompt twice: clicking Continue must return true, and clicking Cancel must return
    // false.
    for (const bool proceed : {true, false}) {
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Erase memory"));
            EXPECT_EQ(box->informativeText(),
                      QStringLiteral("This will erase all the data. Do you want to continue?"));
            ASSERT_EQ(box->buttons().size(), 2);
            QAbstractButton* proceedButton = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                // The button is found by its destructive role rather than its position, because
                // button order follows the platform style.
                if (box->buttonRole(button) == QMessageBox::DestructiveRole) {
                    proceedButton = button;
                }
            }
            ASSERT_NE(proceedButton, nullptr);
            EXPECT_EQ(proceedButton->text(), QStringLiteral("Continue"));
            (proceed ? proceedButton : box->button(QMessageBox::Cancel))->click();
        });
        EXPECT_EQ(prompts.confirm(nullptr, QStringLiteral("Erase memory"),
                                  QStringLiteral("This will erase all the data. Do you want to continue?")),
                  proceed);
    }
}

} // namespace
