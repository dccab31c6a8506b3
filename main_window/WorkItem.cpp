#include "WorkItem.h"

WorkItem::WorkItem(Body body) : body_(std::move(body)) {}

void WorkItem::perform() {
    if (!isCancelled()) {
        body_(*this);
    }
    // The body's captures go now, on the worker, not with the last reference to the item.
    body_ = nullptr;
    {
        std::lock_guard lock(endMutex_);
        ended_ = true;
    }
    endChanged_.notify_all();
}

void WorkItem::wait() const {
    std::unique_lock lock(endMutex_);
    endChanged_.wait(lock, [this] { return ended_; });
}

bool WorkItem::hasEnded() const {
    std::lock_guard lock(endMutex_);
    return ended_;
}
