#pragma once

#include "ContentView.h"

#include <chrono>
#include <memory>
#include <mutex>

class QTimer;

// The battery timer: a repeating timer bound to the thread that made it, whose every tick runs
// the window's timerTicked() on that thread. A tick that falls due while the previous one
// still runs is dropped, not queued. Once stopped, for good, it never ticks again.
class ContentView::TimerClass {
public:
    // Schedules the timer on the calling thread, which must run an event loop; the first tick
    // comes one interval from now.
    static std::shared_ptr<TimerClass> make(ContentView* window, std::chrono::milliseconds timerInterval);
    ~TimerClass();
    TimerClass(const TimerClass&) = delete;
    TimerClass& operator=(const TimerClass&) = delete;

    // From any thread. A tick already running finishes; none starts after this returns.
    void stop();
    bool isRunning() const;
    void timerTicked();

private:
    explicit TimerClass(ContentView* window);

    mutable std::mutex mutex_; //!< Guards structRef and timer
    ContentView* structRef;    // null once stopped
    QTimer* timer = nullptr;   // lives on its own thread, which also deletes it
};
