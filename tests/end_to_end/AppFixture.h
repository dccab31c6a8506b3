#pragma once

#include "PluggedSensor.h"
#include "ScriptedFileChooser.h"
#include "ScriptedPrompts.h"
#include "WindowFixture.h"

#include "DravikApp.h"

#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// The whole application as the operator meets it: the real main window with its menus, the
// sensors simulated behind socket pairs and reached through the hidraw channel, the panels and
// confirmations answered by script. Everything is driven through the widgets.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application, with battery ticks every `batteryInterval` (default: none during
    // a test) and the given sensor timing, and makes its main window the active one. Every
    // reply comes through a socket and the channel's reader thread, which a loaded machine may
    // bring late: by default the reply wait is waited out only by a test that fails.
    void startApp(std::chrono::milliseconds batteryInterval = std::chrono::hours(1),
                  SensorTiming timing = patientTiming());

    // Plugs `sensor` in at `id`; the second waits until the status bar says "Connected".
    PluggedSensor& plug(std::shared_ptr<SimulatedSensor> sensor, const std::string& id = "usb-1-1");
    PluggedSensor& plugConnected(std::shared_ptr<SimulatedSensor> sensor, const std::string& id = "usb-1-1");

    // A control of the main window by its object name.
    template <typename T> T* control(const char* objectName) const {
        T* found = app->mainWindow().findChild<T*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }
    void click(const char* buttonName);
    // Replaces the field's text the way an operator does: select all, then type.
    void typeInto(const char* fieldName, const QString& text);
    // Picks the picker's entry with the keyboard.
    void chooseFrequency(const QString& entry);
    // Chooses `entry` of the menu `menuTitle` in `window`'s menu bar.
    void trigger(const QMainWindow& window, const QString& menuTitle, const QString& entry);

    // What the window shows: a label's text, and the message log as the log holds it (lines
    // ending in "\r\n").
    QString shown(const char* labelName) const;
    QString shownLog() const;
    bool waitUntilShown(const char* labelName, const QString& text);

    // Chooses `file` in the save panel and clicks "Download Data"; then waits until the
    // download has ended, whichever way.
    void startDownload(const QString& file);
    bool waitForDownloadEnd();
    // Records the log says arrived before the download stopped early, when it says so.
    static std::optional<int> stoppedEarlyCount(const QString& log, int announced);

    // Saves a picture of `window` as artifacts/<name>.png in the build tree.
    static void saveScreenshot(QWidget& window, const QString& name);

    QString path(const char* fileName) const { return dir.filePath(QString::fromLatin1(fileName)); }

    QTemporaryDir dir;
    ScriptedDeviceSource* source = nullptr; // owned by the application's monitor
    std::shared_ptr<ScriptedPrompts> prompts;
    ScriptedFileChooser* files = nullptr; // owned by the menus
    std::unique_ptr<DravikApp> app;
    std::vector<std::unique_ptr<PluggedSensor>> plugs; // every sensor plugged in, in order
};

// A sensor holding `impacts` impacts of `samplesPerImpact` samples each.
std::shared_ptr<SimulatedSensor> sensorWithRecords(std::size_t impacts, std::size_t samplesPerImpact);
