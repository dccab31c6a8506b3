// One test per path an operator takes through the application, from plugging a sensor in to
// exporting its recording to Excel.
#include "AppFixture.h"

#include "MenuEntry.h"
#include "PlotChartView.h"
#include "PlotView.h"
#include "ScatterPlotView.h"
#include "WorkbookReader.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

const QString kStart = QStringLiteral("Start downloading.\r\n");
const QString kFinished = QStringLiteral("Downloading was finished.\r\n");
const QString kWarning = QStringLiteral("This will erase all the data. Do you want to continue?");

// The name slot is padded with zero bytes; only the bytes before the first zero are kept (the
// whole slot if it holds none), so "Crate 7" followed by zeros gives "Crate 7".
std::string nameOn(const SimulatedSensor& sensor) {
    const auto slot = sensor.contents().name;
    return std::string(slot.begin(), std::find(slot.begin(), slot.end(), 0));
}

class OperatorPaths : public AppFixture {
protected:
    static constexpr int kImpacts = 50;
    static constexpr int kSamples = 20;
    // 50 × 20 = 1000 records, one per sample.
    static constexpr int kRecords = kImpacts * kSamples;

    // Downloads a recording of kImpacts impacts into `file` and opens it in a data window.
    QMainWindow& downloadAndOpen(const QString& file) {
        plugConnected(sensorWithRecords(kImpacts, kSamples));
        startDownload(file);
        EXPECT_TRUE(waitForDownloadEnd());
        // The downloaded file must hold one row per record, 1000 in all.
        EXPECT_EQ(rowsIn(file), kRecords);
        // Set before the menu entry is triggered, so the scripted chooser answers the Open panel
        // with this file.
        files->openAnswer = file;
        trigger(app->mainWindow(), QStringLiteral("Files"), QStringLiteral("Open File..."));
        // Exactly one data window is expected, and the returned reference is that window.
        EXPECT_EQ(app->menus().windows().size(), 1u);
        return *app->menus().windows().back();
    }
};

TEST_F(OperatorPaths, AnAttachedSensorShowsItsInformationAndBatteryVoltage) {
    // A 100 ms battery interval lets the voltage appear during the test; the default of one hour
    // would never tick.
    startApp(100ms);
    EXPECT_EQ(shown("connectionLabel"), QStringLiteral("Disconnected"));
    // With no sensor attached, all four sensor buttons are disabled.
    for (const char* button :
         {"startRecordingButton", "downloadButton", "eraseMemoryButton", "setNameButton"}) {
        EXPECT_FALSE(control<QPushButton>(button)->isEnabled()) << button;
    }

    // A default SimulatedSensor; the values checked below are the ones it reports.
    plugConnected(std::make_shared<SimulatedSensor>());
    EXPECT_EQ(shown("modelNumberValue"), QStringLiteral("VSK-200"));
    EXPECT_EQ(shown("serialNumberValue"), QStringLiteral("SN0042"));
    EXPECT_EQ(shown("firmwareVersionValue"), QStringLiteral("1.10"));
    EXPECT_EQ(shown("hardwareVersionValue"), QStringLiteral("2.0"));
    // The name slot's zero bytes are neither shown nor edited.
    EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("Impact One"));
    EXPECT_EQ(control<QLineEdit>("nameField")->placeholderText(), QStringLiteral("Impact One"));
    EXPECT_EQ(control<QLineEdit>("thresholdField")->text(), QStringLiteral("50"));
    const auto* picker = control<QComboBox>("frequencyPicker");
    // Seven frequency entries are expected, the last being the sensor's 10000 Hz.
    EXPECT_EQ(picker->count(), 7) << "up to the sensor's 10000 Hz";
    EXPECT_EQ(picker->currentText(), QStringLiteral("1000 Hz"));
    // The voltage arrives on a battery tick after connecting, so it is waited for rather than read
    // at once.
    EXPECT_TRUE(waitUntilShown("voltageLabel", QStringLiteral("3.70 V")));
    for (const char* button :
         {"startRecordingButton", "downloadButton", "eraseMemoryButton", "setNameButton"}) {
        EXPECT_TRUE(control<QPushButton>(button)->isEnabled()) << button;
    }
    EXPECT_TRUE(shownLog().isEmpty());
    saveScreenshot(app->mainWindow(), QStringLiteral("end_to_end_main_window_attached"));
}

TEST_F(OperatorPaths, SetRenamesTheSensorAndTheNewNameComesBackAtTheNextConnection) {
    startApp();
    auto sensor = std::make_shared<SimulatedSensor>();
    PluggedSensor& first = plugConnected(sensor, "usb-1-1");
    // A letter typed behind the name shown is kept.
    auto* field = control<QLineEdit>("nameField");
    // Clicking near the right edge puts the cursor at the end of the text. Typing "s" then gives
    // "Impact Ones", so no hidden zero bytes sit between the visible name and the cursor.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(field->text(), QStringLiteral("Impact Ones"));
    typeInto("nameField", QStringLiteral("Crate 7"));
    EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("Crate 7"));
    click("setNameButton");
    // The new name is already on the sensor when the click returns.
    EXPECT_EQ(nameOn(*sensor), "Crate 7");
    EXPECT_TRUE(shownLog().isEmpty());

    first.unplug();
    ASSERT_TRUE(waitUntilShown("connectionLabel", QStringLiteral("Disconnected")));
    EXPECT_FALSE(control<QPushButton>("setNameButton")->isEnabled());
    // The same sensor object is plugged in again, so the name shown is read back from the sensor
    // itself.
    plugConnected(sensor, "usb-1-1");
    EXPECT_EQ(control<QLineEdit>("nameField")->text(), QStringLiteral("Crate 7"));
}

TEST_F(OperatorPaths, StartRecordingSendsTheChosenSettingsOnlyAfterContinue) {
    startApp();
    auto sensor = sensorWithRecords(3, 4);
    plugConnected(sensor);
    typeInto("thresholdField", QStringLiteral("12x0"));
    // The field drops the "x", so "12x0" becomes "120".
    EXPECT_EQ(control<QLineEdit>("thresholdField")->text(), QStringLiteral("120")) << "digits only";
    chooseFrequency(QStringLiteral("2000 Hz"));

    // The first confirmation is declined: no "AT" request is sent and all 3 × 4 = 12 records stay.
    prompts->continueConfirmations = false;
    click("startRecordingButton");
    EXPECT_EQ(requestsOf(*sensor, "AT"), 0u);
    EXPECT_EQ(sensor->contents().records.size(), 12u);
    EXPECT_TRUE(shownLog().isEmpty());

    prompts->continueConfirmations = true;
    click("startRecordingButton");
    // One confirmation title is recorded per click, the declined one and the accepted one.
    EXPECT_EQ(prompts->confirmationTitles, QStringList({"Start Recording", "Start Recording"}));
    EXPECT_EQ(prompts->confirmationMessages.constLast(), kWarning);
    const auto contents = sensor->contents();
    EXPECT_EQ(contents.frequency, 2000);
    EXPECT_EQ(contents.threshold, 120);
    EXPECT_EQ(contents.startSeconds, 1700000000u) << "the host clock";
    // The start time is kept as whole seconds plus nanoseconds: a quarter second is stored as
    // 250000000 ns.
    EXPECT_EQ(contents.startNanoseconds, 250000000u);
    // Entering record mode leaves the sensor with no stored records.
    EXPECT_TRUE(contents.records.empty());
    EXPECT_EQ(
        shownLog(),
        QStringLiteral("Sensor was set to record mode.\r\nDisconnect the sensor to start recording.\r\n"));
}

TEST_F(OperatorPaths, EraseEmptiesTheSensorAfterContinue) {
    startApp();
    auto sensor = sensorWithRecords(5, 4);
    plugConnected(sensor);
    click("eraseMemoryButton");
    EXPECT_EQ(prompts->confirmationTitles, QStringList({"Erase memory"}));
    EXPECT_EQ(prompts->confirmationMessages.constFirst(), kWarning);
    EXPECT_TRUE(sensor->contents().records.empty());
    // Erasing writes one line to the log and nothing else.
    EXPECT_EQ(shownLog(), QStringLiteral("Sensor memory was erased.\r\n"));
    EXPECT_TRUE(control<QPushButton>("eraseMemoryButton")->isEnabled()) << "the window is idle again";
}

TEST_F(OperatorPaths, DownloadWritesTheFileWhileTheProgressBarAdvances) {
    startApp();
    PluggedSensor& plugged = plugConnected(sensorWithRecords(kImpacts, kSamples));
    // A 1 ms latency on each reply slows the download enough for the bar to be seen midway.
    plugged.sensor().setFaults(fault(&SimulatedSensor::Faults::latency, 1ms));
    auto* bar = control<QProgressBar>("progressBar");
    std::vector<int> steps;
    // Records every value the bar takes, so the sequence of steps can be checked afterwards.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) { steps.push_back(value); });

    startDownload(path("impacts.txt"));
    EXPECT_EQ(prompts->savePanels, 1);
    EXPECT_EQ(control<QPushButton>("downloadButton")->text(), QStringLiteral("Stop Dowload"));
    EXPECT_FALSE(control<QPushButton>("eraseMemoryButton")->isEnabled());
    // Waiting for a value of 300 makes the screenshot show a partly filled bar.
    ASSERT_TRUE(waitFor([&] { return bar->value() >= 300; }));
    EXPECT_TRUE(bar->isVisible());
    saveScreenshot(app->mainWindow(), QStringLiteral("end_to_end_main_window_downloading"));
    ASSERT_TRUE(waitForDownloadEnd());

    ASSERT_GE(steps.size(), 3u);
    // The progress steps never go backwards, and the last one equals the bar's maximum.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), bar->maximum());
    EXPECT_EQ(shown("percentageLabel"), QStringLiteral("100.0%"));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(shownLog(), kStart + kFinished);
    EXPECT_EQ(rowsIn(path("impacts.txt")), kRecords);
    QFile file(path("impacts.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's '\r' in place, hence the trailing '\r' on the header.
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.front(),
              QByteArray("ImpactIndex\tTimestamp(s)\tAcceleration(g)\tPeakG(g)\tVelocityChange(m/s)\r"));
    const auto impactRows = std::count_if(lines.begin(), lines.end(),
                                          [](const QByteArray& line) { return line.count('\t') == 4; });
    EXPECT_EQ(impactRows, kImpacts + 1) << "the header and one row per impact";
}

TEST_F(OperatorPaths, OpenFileChartsTheDownloadedFile) {
    startApp();
    QMainWindow& dataWindow = downloadAndOpen(path("impacts.txt"));
    EXPECT_EQ(files->openPanels.size(), 1u);
    EXPECT_EQ(dataWindow.windowTitle(), path("impacts.txt"));
    EXPECT_TRUE(dataWindow.isVisible());
    EXPECT_TRUE(dataWindow.isActiveWindow());
    // The last plot view belongs to the data window that was just opened.
    const PlotView& view = *app->menus().plotViews().back();
    EXPECT_EQ(view.lineChart().dataSet()->dataCount(), kRecords);
    // The line chart gets one point per record (1000); the scatter chart gets one per impact (50).
    EXPECT_EQ(view.scatterChart().dataSet()->dataCount(), kImpacts);
    saveScreenshot(dataWindow, QStringLiteral("end_to_end_data_window"));
}

TEST_F(OperatorPaths, ExportToExcelWritesTheActiveDataWindow) {
    startApp();
    QMainWindow& dataWindow = downloadAndOpen(path("impacts.txt"));

    activate(app->mainWindow());
    trigger(app->mainWindow(), QStringLiteral("Files"), QStringLiteral("Export to Excel..."));
    // While the main window is active, Export has no data window to write, and no save panel
    // opens.
    EXPECT_TRUE(files->savePanels.empty()) << "the main window is active: nothing to export";

    activate(dataWindow);
    files->saveAnswer = path("impacts.xlsx");
    trigger(dataWindow, QStringLiteral("Files"), QStringLiteral("Export to Excel..."));
    ASSERT_EQ(files->savePanels.size(), 1u);
    // The proposed name is the open file's name with an .xlsx extension.
    EXPECT_EQ(files->savePanels.front().proposedName, QStringLiteral("impacts.xlsx"));

    const WorkbookContents workbook = readWorkbook(path("impacts.xlsx").toStdString());
    EXPECT_EQ(workbook.sheetNames.size(), 1u);
    // Text cells are read back with their quotes.
    EXPECT_EQ(workbook.cells.at("A1").value, "'Impact Index'");
    EXPECT_EQ(workbook.cells.at("E1").value, "'Velocity Change (m/s)'");
    // Counts the cells whose reference starts with `column`. A and C hold the header plus 1000
    // rows; D and E hold the header plus 50.
    const auto inColumn = [&](char column) {
        return std::count_if(workbook.cells.begin(), workbook.cells.end(),
                             [&](const auto& cell) { return cell.first.front() == column; });
    };
    EXPECT_EQ(inColumn('A'), kRecords + 1);
    EXPECT_EQ(inColumn('C'), kRecords + 1);
    EXPECT_EQ(inColumn('D'), kImpacts + 1);
    EXPECT_EQ(inColumn('E'), kImpacts + 1);
    const PlotData& shownData = app->menus().plotViews().back()->data();
    // The header takes row 1, so the last record is on row 1001, and its column A holds impact 50.
    const std::string last = std::to_string(kRecords + 1);
    EXPECT_EQ(workbook.cells.at("A" + last).value, std::to_string(kImpacts));
    EXPECT_DOUBLE_EQ(std::stod(workbook.cells.at("B" + last).value), shownData.timestamp.back());
    EXPECT_DOUBLE_EQ(std::stod(workbook.cells.at("C" + last).value), shownData.acceleration.back());
    // Row 2 carries the first impact's peak and velocity change.
    EXPECT_DOUBLE_EQ(std::stod(workbook.cells.at("D2").value), shownData.peakg.front());
    EXPECT_DOUBLE_EQ(std::stod(workbook.cells.at("E2").value), shownData.vc.front());
}

TEST_F(OperatorPaths, UnpluggingDuringASecondDownloadKeepsWhatArrived) {
    startApp(std::chrono::hours(1), waitedOutTiming()); // the packet in flight waits it out
    PluggedSensor& plugged = plugConnected(sensorWithRecords(100, 4));
    startDownload(path("first.txt"));
    ASSERT_TRUE(waitForDownloadEnd());
    // 100 impacts × 4 samples = 400 rows.
    EXPECT_EQ(rowsIn(path("first.txt")), 400);

    // A 3 ms latency keeps the second download running long enough for the unplug to interrupt it.
    plugged.sensor().setFaults(fault(&SimulatedSensor::Faults::latency, 3ms));
    // The bar cannot show that the second download has begun, so sent packet requests are counted
    // instead: 20 more than before means it is under way.
    const std::size_t packetsBefore = packetRequestsOf(plugged.sensor());
    startDownload(path("second.txt"));
    // The bar still shows the first download's end until the second's first step.
    ASSERT_TRUE(waitFor([&] { return packetRequestsOf(plugged.sensor()) >= packetsBefore + 20; }));
    plugged.unplug();
    ASSERT_TRUE(waitForDownloadEnd());

    const QString log = shownLog();
    const auto received = stoppedEarlyCount(log, 400);
    ASSERT_TRUE(received) << log.toStdString();
    EXPECT_GT(*received, 0);
    // Some records, but not all 400, must have arrived before the unplug.
    EXPECT_LT(*received, 400);
    // After the early stop the log still ends with the finished line, following both start lines.
    EXPECT_EQ(
        log, kStart + kFinished + kStart +
                 QStringLiteral("Downloading stopped early: %1 of 400 records received.\r\n").arg(*received) +
                 kFinished);
    // The second file holds exactly as many rows as the log says were received.
    EXPECT_EQ(rowsIn(path("second.txt")), *received);
    EXPECT_EQ(rowsIn(path("first.txt")), 400) << "the first file is untouched";
    EXPECT_TRUE(waitUntilShown("connectionLabel", QStringLiteral("Disconnected")));
    // Once the sensor is gone, Download is disabled again.
    EXPECT_FALSE(control<QPushButton>("downloadButton")->isEnabled());
}

} // namespace
