#include "OperationQueue.h"

#include <pthread.h>

OperationQueue::OperationQueue(std::string queueName)
    : name(std::move(queueName)), worker_([this](std::stop_token stop) { run(stop); }) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(Operation operation) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(operation));
    }
    changed_.notify_all();
}

void OperationQueue::run(std::stop_token stop) {
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        // A stop waits for the queue to drain: what was added still runs.
        changed_.wait(lock, stop, [this] { return !queued_.empty(); });
        if (queued_.empty()) {
            return;
        }
        Operation operation = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        operation();
        lock.lock();
    }
}
