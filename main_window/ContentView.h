#pragma once

#include "Frequency.h"
#include "MainThreadQueue.h"
#include "OperatorPrompts.h"
#include "WorkItem.h"
#include "WorkQueue.h"

#include "NotificationCenter.h"
#include "SensorTiming.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class HIDDeviceMonitor;
class QThread;
class VeskDevice;

// What the window works with. Each part left empty is the product's own.
struct ContentViewCollaborators {
    // Empty: a monitor of the system's HID devices with the one rule vendor 0x0483,
    // product 0x5721.
    std::shared_ptr<HIDDeviceMonitor> monitor;
    // Given to every sensor object the window builds.
    SensorTiming sensorTiming = SensorTiming::product();
    // Empty: the save panel and confirmations as modal dialogs.
    std::shared_ptr<OperatorPrompts> prompts;
    std::chrono::milliseconds batteryInterval{2000};
};

// The main window: the attached sensor's state and information, its recording, naming and
// erasing commands, the background download, the battery voltage and the message log.
//
// Threads: the window, its state fields and its commands belong to the main thread. The
// connection handlers run on the HID monitor thread, which the window starts when it is first
// shown; the battery timer fires on the thread that started it; downloads run on the
// "DownloadTask" queue. Those hand every change of the window's state to the main thread.
class ContentView : public QWidget {
    Q_OBJECT
public:
    class TimerClass;

    using Collaborators = ContentViewCollaborators;

    // The download button's two titles; the title also says what the button does.
    static inline const QString kDownloadDataTitle = QStringLiteral("Download Data");
    static inline const QString kStopDownloadTitle = QStringLiteral("Stop Dowload");

    explicit ContentView(Collaborators collaborators = {}, QWidget* parent = nullptr);
    ~ContentView() override;
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    // The window state, read and written on the main thread only. After changing fields call
    // refresh(), which brings every control up to date.
    QString threshold = QStringLiteral("0"); // digits only, once refreshed
    QString sensorName;                      // as read from the sensor; the name field's placeholder
    QString sensorNameNew;                   // the name field's text; at most 19 characters, once refreshed
    QString message;                         // the message log; lines end in "\r\n"
    bool deviceConnected = false;
    bool showingEraseAlert = false;
    bool showingRecordingAlert = false;
    QString downloadButtonText = kDownloadDataTitle;
    std::uint16_t frequencySelection = 0;
    std::int64_t maxFrequencyIndex = 0; // last picker entry offered; -1: none
    QString modelNumber;
    QString serialNumber;
    QString firmwareVersion;
    QString hardwareVersion;
    bool isDownloading = false;
    float max_acceleration = 0.0f;
    std::uint16_t max_frequency = 0;
    float batteryVoltage = 0.0f;
    double downloadProgress = 0.0;
    WorkQueue downloadDisptachQueue{"DownloadTask"};
    std::shared_ptr<WorkItem> downloadWorker; // the last download started
    const std::shared_ptr<HIDDeviceMonitor> rfDeviceMonitor;
    const std::vector<std::uint16_t> frequencyValue{100, 500, 1000, 2000, 4000, 5000, 10000};
    const QStringList frequencyName{QStringLiteral("100 Hz"),  QStringLiteral("500 Hz"),
                                    QStringLiteral("1000 Hz"), QStringLiteral("2000 Hz"),
                                    QStringLiteral("4000 Hz"), QStringLiteral("5000 Hz"),
                                    QStringLiteral("10000 Hz")};
    std::vector<Frequency> frequencyArray;

    // The attached sensors in order of arrival, and the last battery timer started; safe from
    // any thread.
    std::vector<std::shared_ptr<VeskDevice>> attachedDevices() const;
    std::shared_ptr<TimerClass> batteryTimer() const;

    // Brings every control up to date with the state, after the threshold and name filters.
    void refresh();

    // HID monitor thread: the handlers of HIDDeviceConnected and HIDDeviceDisconnected.
    void usbConnected(const Notification& notification);
    void usbDisconnected(const Notification& notification);

    // Starts a new battery timer on the calling thread, which must run an event loop, and
    // stops the one before.
    void startTimer();
    void timerTicked();
    void readVoltageTimerTask();

    // Main thread; each blocks until the sensor has answered or its wait is over.
    void startRecording();
    void setSensorName();
    void eraseMemory();

    // Main thread: starts a download into a file the operator chooses, or stops the running one.
    void downloadData();
    // The Setting button's action, which has nothing to do yet.
    void setting();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Controls;
    struct DownloadRun;
    struct DownloadOutcome;

    void firstAppearance();
    void buildLayout();
    void connectControls();
    void updateControls();
    bool applyInputFilters();
    void confirmThenRun(bool ContentView::*showingAlert, const QString& title,
                        void (ContentView::*command)());

    std::shared_ptr<VeskDevice> firstDevice() const;
    void appendMessage(const QString& line);

    DownloadOutcome downloadTask(const QString& filepath, const WorkItem& worker,
                                 const std::shared_ptr<DownloadRun>& run);
    void startDownload(const QString& filepath);
    void stopDownload();
    void queueProgressStep(const std::shared_ptr<const WorkItem>& worker,
                           const std::shared_ptr<DownloadRun>& run);
    void finishDownload(const WorkItem& worker, const DownloadOutcome& outcome);

    const SensorTiming sensorTiming_;
    const std::shared_ptr<OperatorPrompts> prompts_;
    const std::chrono::milliseconds batteryInterval_;

    mutable std::mutex sharedMutex_; //!< Guards devices and voltageTimer; never held across a sensor command
    std::vector<std::shared_ptr<VeskDevice>> devices;
    std::shared_ptr<TimerClass> voltageTimer;

    std::unique_ptr<Controls> controls_;
    MainThreadQueue mainThread_;
    std::unique_ptr<QThread> monitorThread_;
    std::vector<NotificationCenter::ObserverToken> observers_;
};
