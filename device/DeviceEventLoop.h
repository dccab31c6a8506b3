#pragma once

#include "DeviceEventSource.h"

#include <condition_variable>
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
    // stop(), then waits until run() has returned, so that whatever run() uses may go. Not on
    // run()'s own thread; a run() that begins afterwards returns at once.
    void stopAndWait();

private:
    void requestStop(); // with mutex_ held

    std::mutex mutex_;              //!< Guards loop_ and stopRequested_
    std::condition_variable ended_; // run() has left its loop
    QEventLoop* loop_ = nullptr;
    bool stopRequested_ = false;
};
