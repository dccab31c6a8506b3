/*
 * Handles sensor arrival and departure on the HID monitor thread. A connect pulls the HIDDevice
 * out of the notification's dictionary, builds a VeskDevice and appends it to devices under the
 * lock. It then runs the blocking information and record-setting requests on this thread and posts
 * each result to the main thread as copied values. Finally it starts the battery timer from this
 * thread. A disconnect posts the removal of the matching sensor to the main thread and stops the
 * battery timer straight away.
 */
#include "ContentView.h"

#include "HIDDevice.h"
#include "TimerClass.h"
#include "VeskDevice.h"

#include <algorithm>

namespace {

// The value under `key` of a notification whose object is a NotificationDictionary, when it
// holds a T; null otherwise.
template <typename T> const T* notified(const Notification& notification, const std::string& key) {
    // The pointer form of any_cast returns null on a type mismatch instead of throwing, so a
    // notification of the wrong shape is simply ignored.
    const auto* dictionary = std::any_cast<NotificationDictionary>(&notification.object);
    if (!dictionary) {
        return nullptr;
    }
    const auto entry = dictionary->find(key);
    return entry == dictionary->end() ? nullptr : std::any_cast<T>(&entry->second);
}

// Position of value in values, or -1 if absent; for example 2000 gives 3 and 3000 gives -1.
std::int64_t indexOf(const std::vector<std::uint16_t>& values, std::uint16_t value) {
    const auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? -1 : found - values.begin();
}

} // namespace

void ContentView::usbConnected(const Notification& notification) {
    const auto* device = notified<HIDDevice>(notification, "device");
    if (!device) {
        return;
    }
    // Built here, on the monitor thread, like every request the connection makes.
    auto sensor = std::make_shared<VeskDevice>(*device, rfDeviceMonitor, sensorTiming_);
    // Marked connected before it is appended to devices, so any holder that finds it through
    // firstDevice() can send it requests.
    sensor->setConnected(true);
    {
        std::lock_guard lock(sharedMutex_);
        devices.push_back(sensor);
    }
    // On failure the window gets no settings post and no battery timer, so deviceConnected stays
    // false and the commands remain disabled.
    if (!sensor->readSensorInfo()) {
        mainThread_.post([this] {
            max_acceleration = 0.0f;
            max_frequency = 0;
            appendMessage(QStringLiteral("Can't read sensor information.\r\n"));
        });
        return;
    }
    // Every sensor field is copied on this thread into the lambda, so the main thread never reads
    // the sensor object itself.
    mainThread_.post([this, maxFrequency = sensor->max_frequency, maxAcceleration = sensor->max_acceleration,
                      name = QString::fromStdString(sensor->sensorName),
                      serial = QString::fromStdString(sensor->serialNumber),
                      model = QString::fromStdString(sensor->modelNumber),
                      firmware = QString::fromStdString(sensor->firmwareVersion),
                      hardware = QString::fromStdString(sensor->hardwareVersion)] {
        max_frequency = maxFrequency;
        max_acceleration = maxAcceleration;
        sensorName = name;
        serialNumber = serial;
        modelNumber = model;
        firmwareVersion = firmware;
        hardwareVersion = hardware;
        // The editable name starts as the received name, so the field shows it and the placeholder
        // is not seen.
        sensorNameNew = name;
        // For example, a maximum of 4000 gives index 4, so the picker offers the first five
        // entries; a value not in the list gives -1, so no entries are offered.
        maxFrequencyIndex = indexOf(frequencyValue, maxFrequency);
        refresh();
    });

    std::uint32_t recordCount = 0;
    double startTime = 0.0;
    std::uint16_t frequency = 0;
    std::uint16_t storedThreshold = 0;
    const bool settingsRead = sensor->readRecordSetting(recordCount, startTime, frequency, storedThreshold);
    mainThread_.post([this, settingsRead, frequency, storedThreshold] {
        if (settingsRead) {
            threshold = QString::number(storedThreshold);
            // A stored frequency not in the list gives -1, which is raised to 0, so 100 is
            // selected.
            frequencySelection = frequencyValue[static_cast<std::size_t>(
                std::max<std::int64_t>(0, indexOf(frequencyValue, frequency)))];
        } else {
            frequencySelection = frequencyValue.front();
        }
        // Set only in this second post, so the buttons turn on once both information and settings
        // are applied.
        deviceConnected = true;
        refresh();
    });
    startTimer();
}

void ContentView::usbDisconnected(const Notification& notification) {
    // The disconnect notification carries only the device's id string, which is matched against
    // deviceInfo.id below.
    const auto* id = notified<std::string>(notification, "id");
    if (!id) {
        return;
    }
    mainThread_.post([this, id = *id] {
        {
            std::lock_guard lock(sharedMutex_);
            const auto found = std::find_if(devices.begin(), devices.end(),
                                            [&](const auto& sensor) { return sensor->deviceInfo.id == id; });
            if (found != devices.end()) {
                // Before it leaves the list, so that a holder such as a running download
                // sends it nothing more.
                (*found)->setConnected(false);
                devices.erase(found);
            }
        }
        // Cleared even when no listed sensor matched the id.
        deviceConnected = false;
        refresh();
    });
    // Stopped on this thread right away, without waiting for the posted removal to run.
    if (const auto timer = batteryTimer()) {
        timer->stop();
    }
}
