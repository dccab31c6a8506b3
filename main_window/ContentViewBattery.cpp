#include "ContentView.h"

#include "TimerClass.h"
#include "VeskDevice.h"

void ContentView::startTimer() {
    auto started = TimerClass::make(this, batteryInterval_);
    std::shared_ptr<TimerClass> previous;
    {
        std::lock_guard lock(sharedMutex_);
        previous = std::exchange(voltageTimer, std::move(started));
    }
    if (previous) {
        previous->stop();
    }
}

void ContentView::timerTicked() {
    readVoltageTimerTask();
}

void ContentView::readVoltageTimerTask() {
    const auto sensor = firstDevice();
    if (!sensor) {
        return;
    }
    // A failed read leaves 0, which is shown: the operator sees that the sensor stopped answering.
    float voltage = 0.0f;
    sensor->readBatteryVoltage(voltage);
    mainThread_.post([this, voltage] {
        batteryVoltage = voltage;
        refresh();
    });
}
