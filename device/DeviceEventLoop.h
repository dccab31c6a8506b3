#pragma once

#include "DeviceEventSource.h"

#include <mutex>

class QEventLoop;

// Serves one source of device events with a Qt event loop on the thread that calls run(),
// until another thread calls stop(). The loop also serves the timers and queued calls
// started on that thread meanwhile.
class DeviceEventLoop {
public:
    // Returns after stop(); at once when stop() came first.
    void run(DeviceEventSource& source, DeviceEventSource::Sink sink);
    void stop();

private:
    std::mutex mutex_; //!< Guards loop_ and stopRequested_
    QEventLoop* loop_ = nullptr;
    bool stopRequested_ = false;
};
