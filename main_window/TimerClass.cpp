#include "TimerClass.h"

#include <QTimer>

std::shared_ptr<ContentView::TimerClass>
ContentView::TimerClass::make(ContentView* window, std::chrono::milliseconds timerInterval) {
    std::shared_ptr<TimerClass> made(new TimerClass(window));
    auto* timer = new QTimer;
    timer->setInterval(timerInterval);
    // A coarse timer may fire up to 5% early; a tick never comes before its interval is over.
    timer->setTimerType(Qt::PreciseTimer);
    // Weak: the window's reference decides how long the battery timer lives.
    QObject::connect(timer, &QTimer::timeout, [weak = std::weak_ptr<TimerClass>(made)] {
        if (const auto self = weak.lock()) {
            self->timerTicked();
        }
    });
    timer->start();
    std::lock_guard lock(made->mutex_);
    made->timer = timer;
    return made;
}

ContentView::TimerClass::TimerClass(ContentView* window) : structRef(window) {}

ContentView::TimerClass::~TimerClass() {
    stop();
}

void ContentView::TimerClass::stop() {
    std::lock_guard lock(mutex_);
    structRef = nullptr;
    if (timer) {
        // Deleted on its own thread: a QTimer may be stopped only there. Until then its ticks
        // find no window and do nothing.
        timer->deleteLater();
        timer = nullptr;
    }
}

bool ContentView::TimerClass::isRunning() const {
    std::lock_guard lock(mutex_);
    return structRef != nullptr;
}

void ContentView::TimerClass::timerTicked() {
    ContentView* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = structRef;
    }
    if (window) {
        window->timerTicked();
    }
}
