#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A unit of work that can be cancelled from any thread. Cancelling does not interrupt the
// body: the body looks at isCancelled() where stopping is safe. A body that has not started
// when it is cancelled never runs. Items are held by std::shared_ptr, so that a body can hand
// itself on.
class WorkItem : public std::enable_shared_from_this<WorkItem> {
public:
    using Body = std::function<void(const WorkItem& self)>;

    explicit WorkItem(Body body);
    WorkItem(const WorkItem&) = delete;
    WorkItem& operator=(const WorkItem&) = delete;

    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    // Runs the body unless the item was cancelled first; then marks the item ended.
    void perform();
    // Blocks until perform() has returned.
    void wait() const;
    bool hasEnded() const;

private:
    Body body_;
    std::atomic<bool> cancelled_{false};

    mutable std::mutex endMutex_; //!< Guards ended_
    mutable std::condition_variable endChanged_;
    bool ended_ = false;
};
