/*
 * Starts the application with scripted collaborators, plugs simulated sensors into it and drives
 * the main window's widgets the way an operator would. startApp must run before any other helper,
 * because each one reaches the window through `app` and the sensors through `source`. `source` and
 * `files` only borrow objects that the application owns, so they are valid only while `app` lives.
 * The waiting helpers poll the widgets through waitFor, and they also record a failure when the
 * expected state never arrives.
 */
#include "AppFixture.h"

#include "MenuEntry.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

void AppFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
}

void AppFixture::TearDown() {
    // The application is destroyed first, while the plugged sensors it may still be talking to are
    // alive; the sensors go after it.
    app.reset();
    plugs.clear();
    // Timers stopped by the window go on their own thread's next pass.
    QTest::qWait(1);
}

// The raw pointers are taken before ownership moves into the monitor and the Menus, so they stay
// reachable afterwards.
void AppFixture::startApp(std::chrono::milliseconds batteryInterval, SensorTiming timing) {
    auto scripted = std::make_unique<ScriptedDeviceSource>();
    source = scripted.get();
    auto monitor = sensorMonitor(std::move(scripted));
    prompts = std::make_shared<ScriptedPrompts>();
    auto chooser = std::make_unique<ScriptedFileChooser>();
    files = chooser.get();
    app = std::make_unique<DravikApp>(
        ContentView::Collaborators{
            .monitor = monitor,
            .sensorTiming = std::move(timing),
            .prompts = prompts,
            .batteryInterval = batteryInterval,
        },
        std::make_unique<Menus>(std::move(chooser), [](const QUrl&) { return true; }));
    app->show();
    activate(app->mainWindow());
}

PluggedSensor& AppFixture::plug(std::shared_ptr<SimulatedSensor> sensor, const std::string& id) {
    // `source` is null until startApp has run, so plugging must come after it.
    plugs.push_back(std::make_unique<PluggedSensor>(*source, id, std::move(sensor)));
    return *plugs.back();
}

PluggedSensor& AppFixture::plugConnected(std::shared_ptr<SimulatedSensor> sensor, const std::string& id) {
    PluggedSensor& plugged = plug(std::move(sensor), id);
    // EXPECT rather than ASSERT: a sensor that never connects is reported, but its plug is still
    // returned to the test.
    EXPECT_TRUE(waitUntilShown("connectionLabel", QStringLiteral("Connected")));
    return plugged;
}

void AppFixture::click(const char* buttonName) {
    auto* button = control<QPushButton>(buttonName);
    // A failed ASSERT returns from the function, so a hidden or disabled button is never clicked.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << buttonName;
    QTest::mouseClick(button, Qt::LeftButton);
}

void AppFixture::typeInto(const char* fieldName, const QString& text) {
    auto* field = control<QLineEdit>(fieldName);
    // Ctrl+A selects the whole text first, so typing "120" over "50" leaves "120" rather than
    // "50120".
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

void AppFixture::chooseFrequency(const QString& entry) {
    auto* picker = control<QComboBox>("frequencyPicker");
    ASSERT_GE(picker->findText(entry), 0) << entry.toStdString();
    QTest::keyClick(picker, Qt::Key_Home);
    // Home moves to the first entry, then each Down moves one entry. The loop stops at the wanted
    // text, or after count() presses if the text is never reached.
    for (int step = 0; picker->currentText() != entry && step < picker->count(); ++step) {
        QTest::keyClick(picker, Qt::Key_Down);
    }
}

void AppFixture::trigger(const QMainWindow& window, const QString& menuTitle, const QString& entry) {
    QAction* action = menuEntry(window, menuTitle, entry);
    ASSERT_NE(action, nullptr) << menuTitle.toStdString() << " > " << entry.toStdString();
    action->trigger();
    // Lets queued events run, so the action's effects are visible before the test checks them.
    QApplication::processEvents();
}

QString AppFixture::shown(const char* labelName) const {
    return control<QLabel>(labelName)->text();
}

QString AppFixture::shownLog() const {
    // The editor keeps each "\r\n" of the log as one paragraph break.
    return control<QPlainTextEdit>("messageEditor")
        ->toPlainText()
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

bool AppFixture::waitUntilShown(const char* labelName, const QString& text) {
    const bool reached = waitFor([&] { return shown(labelName) == text; });
    // Checked again after the wait so that a failure prints the label's actual text next to the
    // expected one.
    EXPECT_EQ(shown(labelName), text) << labelName;
    return reached;
}

void AppFixture::startDownload(const QString& file) {
    // The save answer has to be in place before the click, because the click is what asks for the
    // file.
    prompts->saveFile = file;
    click("downloadButton");
}

bool AppFixture::waitForDownloadEnd() {
    return waitFor(
        [&] {
            const auto& worker = app->contentView().downloadWorker;
            // Both conditions must hold: the button is back to "Download Data" and a worker exists
            // that reports it has ended. The wait is up to 60 s.
            return control<QPushButton>("downloadButton")->text() == QStringLiteral("Download Data") &&
                   worker && worker->hasEnded();
        },
        std::chrono::seconds(60));
}

std::optional<int> AppFixture::stoppedEarlyCount(const QString& log, int announced) {
    // The announced total is built into the pattern, so only a log naming that total matches. With
    // 400, "Downloading stopped early: 137 of 400 records received.\r\n" yields 137.
    const QRegularExpression early(
        QStringLiteral("Downloading stopped early: (\\d+) of %1 records received.\r\n").arg(announced));
    const auto match = early.match(log);
    return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
}

void AppFixture::saveScreenshot(QWidget& window, const QString& name) {
    const QString artifacts = QStringLiteral(DRAVIK_ARTIFACTS_DIR);
    // Creates the artifacts directory the first time a screenshot is saved.
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window.grab().save(artifacts + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
}

std::shared_ptr<SimulatedSensor> sensorWithRecords(std::size_t impacts, std::size_t samplesPerImpact) {
    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->storeImpacts(impacts, samplesPerImpact);
    return sensor;
}
