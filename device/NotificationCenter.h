#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The payload of a notification: a dictionary from keys to values of any type.
using NotificationDictionary = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::any object; // the poster's payload, usually a NotificationDictionary
};

// In-process notifications posted and observed by name. Observers run synchronously on the
// posting thread, inside post(), in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using ObserverToken = std::uint64_t;

    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(std::string name, Observer observer);
    // Once this returns the observer is neither called nor running on another thread, so its
    // owner may go away. It waits for a call in progress: the removing thread must not hold
    // anything that call waits for. An observer may remove itself.
    void removeObserver(ObserverToken token);
    void post(const std::string& name, std::any object);

private:
    struct Registration {
        ObserverToken token = 0;
        std::string name;
        Observer observer;                    // never changed after registration
        bool removed = false;                 // guarded by mutex_
        std::vector<std::thread::id> callers; // threads running the observer now; guarded by mutex_
    };

    void call(Registration& registration, const Notification& notification);

    std::mutex mutex_; //!< Guards registrations_, nextToken_ and the removal state of every
                       //!< registration; never held while an observer runs
    std::condition_variable callEnded_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    ObserverToken nextToken_ = 1;
};
