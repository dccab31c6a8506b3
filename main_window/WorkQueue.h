#pragma once

#include "WorkItem.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A concurrent background queue: every item submitted runs at once on a thread of its own, so
// a long item never holds up the next. Destroying the queue waits for every item to end.
class WorkQueue {
public:
    explicit WorkQueue(std::string label);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    const std::string label; // names the queue's threads

    void async(std::shared_ptr<WorkItem> item);
    // Blocks until every item submitted so far has ended.
    void waitForAll();

private:
    struct Worker {
        std::shared_ptr<WorkItem> item;
        std::thread thread;
    };

    static void joinAll(std::vector<Worker>& workers);

    std::mutex workersMutex_; //!< Guards workers_
    std::vector<Worker> workers_;
};
