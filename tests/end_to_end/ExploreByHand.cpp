#include "ExploreByHand.h"

#include "AppFixture.h"
#include "KeepNoSettings.h"

#include <QApplication>

#include <cstdio>

using namespace std::chrono_literals;

int exploreByHand(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dravik"));
    keepNoSettings(); // as the application does: its file panels remember nothing

    auto scripted = std::make_unique<ScriptedDeviceSource>();
    ScriptedDeviceSource& source = *scripted;
    auto monitor = sensorMonitor(std::move(scripted));
    SensorTiming timing = SensorTiming::product();
    timing.erasePause = 2s; // a simulated sensor erases at once; 18 seconds would only hold the window
    // No prompts given: the product's own dialogs ask.
    DravikApp dravik(ContentView::Collaborators{
        .monitor = monitor, .sensorTiming = timing, .prompts = nullptr, .batteryInterval = 2s});
    dravik.show();

    // Slow enough that the progress bar can be watched.
    auto sensor = sensorWithRecords(40, 250);
    sensor->setFaults(fault(&SimulatedSensor::Faults::latency, 1ms));
    PluggedSensor plugged(source, "usb-1-1", sensor);
    std::printf("Dravik with a simulated sensor (%zu records) at usb-1-1; quit from the Dravik menu.\n",
                sensor->contents().records.size());
    std::fflush(stdout);
    return QApplication::exec();
}
