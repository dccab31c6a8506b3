#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Hands work from any thread to the thread the queue lives on (the main thread), to run there
// in the order it was posted; post() never waits. The work travels through a std::mutex rather
// than inside Qt's event, so that what the poster wrote is visibly ordered before what the
// work reads, also to ThreadSanitizer, which cannot see the synchronisation inside Qt.
class MainThreadQueue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void post(std::function<void()> work);

private slots:
    void runPosted();

private:
    std::mutex pendingMutex_; //!< Guards pending_
    std::deque<std::function<void()>> pending_;
};
