#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
    void removeObserver(ObserverToken token);
    void post(const std::string& name, std::any object);

private:
    struct Registration {
        ObserverToken token;
        std::string name;
        Observer observer;
    };

    std::mutex mutex_; //!< Guards registrations_ and nextToken_; never held while an observer runs
    std::vector<Registration> registrations_;
    ObserverToken nextToken_ = 1;
};
