/*
 * Lets a test wait for notifications posted on any thread. The constructor registers one observer
 * per name with the default NotificationCenter. Each callback appends to recorded_ under mutex_
 * and wakes changed_, which waitFor sleeps on. The destructor removes every registration.
 */
#pragma once

#include "NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Records the notifications of the given names, on whatever thread they are posted.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            tokens_.push_back(
                NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
                    std::lock_guard lock(mutex_);
                    recorded_.push_back(n);
                    changed_.notify_all();
                }));
        }
    }
    ~NotificationRecorder() {
        for (const auto token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // What was recorded once there are `count` notifications, or after `timeout`.
    std::vector<Notification> waitFor(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        // Returns what has been recorded even on timeout, so callers check the size. The predicate
        // also covers a count already reached before the wait.
        changed_.wait_for(lock, timeout, [&] { return recorded_.size() >= count; });
        return recorded_;
    }

    std::vector<Notification> recorded() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

private:
    std::mutex mutex_; //!< Guards recorded_
    std::condition_variable changed_;
    std::vector<Notification> recorded_;
    std::vector<NotificationCenter::ObserverToken> tokens_;
};
