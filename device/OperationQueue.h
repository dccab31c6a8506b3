#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A serial queue: operations run one at a time, in the order they were added, on the queue's
// own thread, which carries the queue's name. Destroying the queue runs what is still queued,
// then joins the thread.
class OperationQueue {
public:
    using Operation = std::function<void()>;

    explicit OperationQueue(std::string name);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string name;

    void addOperation(Operation operation);

private:
    void run(std::stop_token stop);

    std::mutex mutex_; //!< Guards queued_
    std::condition_variable_any changed_;
    std::deque<Operation> queued_;
    std::jthread worker_; // last: started after, and stopped before, the fields it uses
};
