#include "MainThreadQueue.h"

#include <QMetaObject>

void MainThreadQueue::post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(pendingMutex_);
        wake = pending_.empty();
        pending_.push_back(std::move(work));
    }
    // Only the first work of a batch wakes the thread: one call runs the whole batch. By name,
    // so that no functor of ours crosses the threads inside Qt.
    if (wake) {
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
    }
}

void MainThreadQueue::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(pendingMutex_);
        batch.swap(pending_);
    }
    // Work posted meanwhile waits for its own call, so the thread's other events get their turn.
    for (auto& work : batch) {
        work();
    }
}
