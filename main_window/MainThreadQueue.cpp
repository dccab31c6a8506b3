#include "MainThreadQueue.h"

#include <QMetaObject>

void MainThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(std::move(work));
    }
    // By name, so that no functor of ours crosses the threads inside Qt.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void MainThreadQueue::runPosted() {
    std::function<void()> work;
    {
        std::lock_guard lock(pendingMutex_);
        if (pending_.empty()) {
            return;
        }
        work = std::move(pending_.front());
        pending_.pop_front();
    }
    work();
}
