#include "ContentView.h"

#include "RecordThreshold.h"
#include "VeskDevice.h"

void ContentView::startRecording() {
    const auto sensor = firstDevice();
    if (!sensor) {
        return;
    }
    const auto thresh = recordThreshold(threshold);
    if (!thresh) {
        // The sensor's threshold is 16 bits: sending anything else would set a threshold the
        // operator never chose, after erasing the sensor's data.
        appendMessage(QStringLiteral(
                          "The threshold %1 is larger than 65535; the sensor was not set to record mode.\r\n")
                          .arg(threshold));
        return;
    }
    if (sensor->startRecording(frequencySelection, *thresh)) {
        appendMessage(QStringLiteral(
            "Sensor was set to record mode.\r\nDisconnect the sensor to start recording.\r\n"));
    } else {
        appendMessage(QStringLiteral("Cannot set sensor to record mode.\r\n"));
    }
}

void ContentView::setSensorName() {
    const auto sensor = firstDevice();
    if (!sensor) {
        return;
    }
    // The name field keeps the typed name either way, so only the log can tell the operator
    // that the sensor did not take it.
    if (!sensor->setSensorName(sensorNameNew.toStdString())) {
        appendMessage(QStringLiteral("Can't set sensor name.\r\n"));
    }
}

void ContentView::eraseMemory() {
    const auto sensor = firstDevice();
    if (!sensor) {
        return;
    }
    appendMessage(sensor->eraseMemory() ? QStringLiteral("Sensor memory was erased.\r\n")
                                        : QStringLiteral("Can't erase memeory.\r\n"));
}

void ContentView::confirmThenRun(bool ContentView::*showingAlert, const QString& title,
                                 void (ContentView::*command)()) {
    this->*showingAlert = true;
    refresh();
    const bool proceed = prompts_->confirm(
        this, title, QStringLiteral("This will erase all the data. Do you want to continue?"));
    this->*showingAlert = false;
    if (proceed) {
        (this->*command)();
    }
    refresh();
}
