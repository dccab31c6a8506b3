/*
 * Runs each submitted WorkItem on a new std::thread named from the queue's label, and keeps one
 * Worker per thread so it can be joined. async reaps workers whose items have ended and joins them
 * after releasing the lock. waitForAll takes the whole list and joins it, and the destructor
 * relies on that.
 */
#include "WorkQueue.h"

#include <pthread.h>

#include <algorithm>

WorkQueue::WorkQueue(std::string queueLabel) : label(std::move(queueLabel)) {}

WorkQueue::~WorkQueue() {
    waitForAll();
}

void WorkQueue::async(std::shared_ptr<WorkItem> item) {
    std::vector<Worker> ended;
    {
        std::lock_guard lock(workersMutex_);
        // Threads whose item has ended are reaped here, so the list stays as short as the
        // number of items still running.
        const auto running = std::partition(workers_.begin(), workers_.end(),
                                            [](const Worker& w) { return !w.item->hasEnded(); });
        std::move(running, workers_.end(), std::back_inserter(ended));
        workers_.erase(running, workers_.end());
        // A Linux thread name holds at most 15 characters plus the terminator, so the label is cut
        // to fit.
        std::thread thread([item, name = label.substr(0, 15)] {
            pthread_setname_np(pthread_self(), name.c_str());
            item->perform();
        });
        workers_.push_back({std::move(item), std::move(thread)});
    }
    joinAll(ended);
}

void WorkQueue::waitForAll() {
    std::vector<Worker> all;
    {
        std::lock_guard lock(workersMutex_);
        // Items submitted while this join runs go into the emptied list and are not waited for by
        // this call.
        all.swap(workers_);
    }
    joinAll(all);
}

void WorkQueue::joinAll(std::vector<Worker>& workers) {
    for (Worker& worker : workers) {
        worker.thread.join();
    }
}
