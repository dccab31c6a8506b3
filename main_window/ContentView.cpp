/*
 * Builds the main window and owns its lifetime. The constructor fills in the collaborators left
 * empty, pairs each frequency name with its value, builds and wires the controls, and shows the
 * initial state. The first show registers the connect and disconnect handlers and starts the HID
 * monitor on its own thread. The destructor removes those handlers, cancels the download, lets the
 * sensors go, stops the battery timer and joins the monitor thread. After any state change,
 * refresh() reruns the input filters until nothing changes, then updates the controls.
 */
#include "ContentView.h"

#include "ContentViewControls.h"

#include "DialogPrompts.h"
#include "HIDDeviceMonitor.h"
#include "HIDNotifications.h"
#include "InputFilters.h"
#include "TimerClass.h"
#include "VeskDevice.h"

#include <QThread>

namespace {

// Name field limit. Each filter pass drops one character, so a pasted 21-character name takes two
// dropping passes and a third pass that finds nothing.
constexpr qsizetype kMaxNameCharacters = 19;

std::shared_ptr<HIDDeviceMonitor> sensorMonitor() {
    // The default monitor with a single rule: the vendor and product IDs shown, with usage page
    // and usage left empty.
    return std::make_shared<HIDDeviceMonitor>(std::vector<HIDMonitorData>{
        {.vendorId = 0x0483, .productId = 0x5721, .usagePage = std::nullopt, .usage = std::nullopt}});
}

} // namespace

ContentView::ContentView(Collaborators collaborators, QWidget* parent)
    : QWidget(parent), rfDeviceMonitor(collaborators.monitor ? collaborators.monitor : sensorMonitor()),
      sensorTiming_(std::move(collaborators.sensorTiming)),
      prompts_(collaborators.prompts ? collaborators.prompts : std::make_shared<DialogPrompts>()),
      batteryInterval_(collaborators.batteryInterval) {
    // Taking the shorter length means neither list is read past its end; with both seven long,
    // seven entries are built.
    const auto pairs = std::min<std::size_t>(frequencyName.size(), frequencyValue.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        frequencyArray.emplace_back(frequencyName[static_cast<qsizetype>(i)], frequencyValue[i]);
    }
    // The order matters: buildLayout creates controls_, which connectControls and refresh both
    // dereference.
    buildLayout();
    connectControls();
    refresh();
}

ContentView::~ContentView() {
    // Removing the tokens first stops new notifications from reaching handlers that capture this.
    for (const auto token : observers_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    if (downloadWorker) {
        downloadWorker->cancel();
    }
    {
        // The sensors are let go: a request still waiting ends with its wait, and none follows.
        std::lock_guard lock(sharedMutex_);
        // Under the lock, because the monitor thread may be adding a sensor to devices at the same
        // moment.
        for (const auto& sensor : devices) {
            sensor->setConnected(false);
        }
    }
    // batteryTimer() takes sharedMutex_ itself, and std::mutex is not recursive, so this call has
    // to stay outside the locked block above.
    if (const auto timer = batteryTimer()) {
        timer->stop();
    }
    // monitorThread_ exists only after the first show; stop() comes before wait(), so the wait can
    // end.
    if (monitorThread_) {
        rfDeviceMonitor->stop();
        monitorThread_->wait();
    }
    // Before the fields the download reads go.
    downloadDisptachQueue.waitForAll();
}

// showEvent runs on every show. firstAppearance sets monitorThread_, so this test lets it run only
// once.
void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!monitorThread_) {
        firstAppearance();
    }
}

void ContentView::firstAppearance() {
    auto& center = NotificationCenter::defaultCenter();
    // The tokens are kept so the destructor can remove exactly these observers.
    observers_.push_back(
        center.addObserver(HIDDeviceConnected, [this](const Notification& n) { usbConnected(n); }));
    observers_.push_back(
        center.addObserver(HIDDeviceDisconnected, [this](const Notification& n) { usbDisconnected(n); }));
    // The lambda holds its own copy of the monitor's shared_ptr, not this, and calls start() on
    // the new thread.
    monitorThread_.reset(QThread::create([monitor = rfDeviceMonitor] { monitor->start(); }));
    monitorThread_->setObjectName(QStringLiteral("HID monitor"));
    monitorThread_->start();
}

// Returns a copy taken under the lock, so callers can walk the list without holding it.
std::vector<std::shared_ptr<VeskDevice>> ContentView::attachedDevices() const {
    std::lock_guard lock(sharedMutex_);
    return devices;
}

std::shared_ptr<ContentView::TimerClass> ContentView::batteryTimer() const {
    std::lock_guard lock(sharedMutex_);
    return voltageTimer;
}

// Returns null when no sensor is attached; every command returns early in that case.
std::shared_ptr<VeskDevice> ContentView::firstDevice() const {
    std::lock_guard lock(sharedMutex_);
    return devices.empty() ? nullptr : devices.front();
}

// For example, pasting "1a2b" into the threshold: the first pass stores "12" and reports a change,
// the second pass finds nothing, then the controls update.
void ContentView::refresh() {
    // Each filter stores only when it drops something, and a store refreshes again, until
    // nothing is left to drop.
    while (applyInputFilters()) {
    }
    updateControls();
}

// For example, threshold "12a3" becomes "123" and this returns true; the caller's loop then calls
// again and gets false.
bool ContentView::applyInputFilters() {
    bool changed = false;
    const QString digits = inputfilter::keepDigits(threshold);
    if (digits != threshold) {
        threshold = digits;
        changed = true;
    }
    // Only one character is removed per call; the refresh loop repeats until the count is 19 or
    // fewer.
    if (!sensorNameNew.isEmpty() && inputfilter::characterCount(sensorNameNew) > kMaxNameCharacters) {
        sensorNameNew = inputfilter::dropLastCharacter(sensorNameNew);
        changed = true;
    }
    return changed;
}

// Every log line goes through refresh(), so the message editor shows it at once.
void ContentView::appendMessage(const QString& line) {
    message += line;
    refresh();
}

void ContentView::setting() {}
