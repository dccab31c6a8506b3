/*
 * Keeps observer registrations in a mutex-guarded list and calls them outside the lock. post
 * copies the matching registrations' shared pointers under the lock and then calls each in turn.
 * call records the calling thread while the observer runs. removeObserver marks the registration
 * removed and waits on callEnded_ until no other thread still runs it.
 */
#include "NotificationCenter.h"

#include <algorithm>

// A function-local static, created once on first use even when threads race.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1 and are not reused, so removing by a token already removed finds
    // nothing.
    const ObserverToken token = nextToken_++;
    auto registration = std::make_shared<Registration>();
    registration->token = token;
    registration->name = std::move(name);
    registration->observer = std::move(observer);
    registrations_.push_back(std::move(registration));
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                    [token](const auto& r) { return r->token == token; });
    if (found == registrations_.end()) {
        return;
    }
    // Held past the erase, so the registration outlives its place in the list while this waits, as
    // it does in the copies post is calling.
    const std::shared_ptr<Registration> registration = *found;
    registration->removed = true;
    registrations_.erase(found);
    // A call on this very thread is the observer removing itself; it cannot be waited for.
    const auto me = std::this_thread::get_id();
    // An observer removing itself leaves only this thread in callers, so the wait ends at once; a
    // call on another thread keeps it waiting until that call ends and notifies.
    callEnded_.wait(lock, [&] {
        return std::all_of(registration->callers.begin(), registration->callers.end(),
                           [me](std::thread::id caller) { return caller == me; });
    });
}

void NotificationCenter::post(const std::string& name, std::any object) {
    // Observers run without the lock, so that one may add or remove observers or post again.
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r->name == name) {
                targets.push_back(r);
            }
        }
    }
    const Notification notification{name, std::move(object)};
    for (const auto& target : targets) {
        call(*target, notification);
    }
}

void NotificationCenter::call(Registration& registration, const Notification& notification) {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        // Removed by an earlier observer of this post, or on another thread meanwhile.
        if (registration.removed) {
            return;
        }
        // A post nested inside this observer adds this thread again, and erasing one entry below
        // leaves the other.
        registration.callers.push_back(me);
    }
    registration.observer(notification);
    {
        std::lock_guard lock(mutex_);
        registration.callers.erase(std::find(registration.callers.begin(), registration.callers.end(), me));
    }
    callEnded_.notify_all();
}
