#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A unit of work that can be cancelled from any thread. Cancelling does not interrupt the
// body: the body looks at isCancelled() where stopping is safe. An item may be made to run
// after another: it waits for that one to end, cancelled or not, so a chain of items never
// overlaps. A body still waiting to start when its item is cancelled never runs. Items are
// held by std::shared_ptr, so that a body can hand itself on.
class WorkItem : public std::enable_shared_from_this<WorkItem> {
public:
    using Body = std::function<void(const WorkItem& self)>;

    explicit WorkItem(Body body, std::shared_ptr<const WorkItem> after = nullptr);
    WorkItem(const WorkItem&) = delete;
    WorkItem& operator=(const WorkItem&) = delete;

    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    // Waits for the item it runs after, runs the body unless this item was cancelled by then,
    // and marks the item ended.
    void perform();
    // Blocks until perform() has returned.
    void wait() const;
    bool hasEnded() const;

private:
    Body body_;
    std::shared_ptr<const WorkItem> after_;
    std::atomic<bool> cancelled_{false};

    mutable std::mutex endMutex_; //!< Guards ended_
    mutable std::condition_variable endChanged_;
    bool ended_ = false;
};
