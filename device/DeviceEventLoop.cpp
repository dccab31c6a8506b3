#include "DeviceEventLoop.h"

#include <QEventLoop>
#include <QMetaObject>

void DeviceEventLoop::run(DeviceEventSource& source, DeviceEventSource::Sink sink) {
    QEventLoop loop;
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) {
            return;
        }
        loop_ = &loop;
    }
    source.begin(std::move(sink));
    loop.exec();
    source.end();
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
    // Under the lock: once a waiter sees the loop gone, this thread touches nothing of it.
    ended_.notify_all();
}

void DeviceEventLoop::stop() {
    std::lock_guard lock(mutex_);
    requestStop();
}

void DeviceEventLoop::stopAndWait() {
    std::unique_lock lock(mutex_);
    requestStop();
    ended_.wait(lock, [this] { return loop_ == nullptr; });
}

void DeviceEventLoop::requestStop() {
    stopRequested_ = true;
    if (loop_) {
        // Queued, so that the loop quits on its own thread.
        QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    }
}
