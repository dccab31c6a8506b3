#include "WorkItem.h"

WorkItem::WorkItem(Body body, std::shared_ptr<const WorkItem> after)
    : body_(std::move(body)), after_(std::move(after)) {}

void WorkItem::perform() {
    if (after_) {
        after_->wait();
        after_.reset(); // a long chain of items does not keep every ended one alive
    }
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
