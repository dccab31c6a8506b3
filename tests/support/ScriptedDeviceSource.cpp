/*
 * Delivers scripted attach and detach events to the monitor's sink, on the thread of a context
 * QObject made in begin. Devices attached before begin are kept and handed over at begin; a detach
 * before begin just drops them. After begin, each event is queued to the context and runs in a
 * later event-loop pass. end deletes the context, so events still queued are dropped, and clears
 * the sink.
 */
#include "ScriptedDeviceSource.h"

#include <QMetaObject>

void ScriptedDeviceSource::begin(Sink sink) {
    std::vector<AttachedDevice> already;
    {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
        context_ = std::make_unique<QObject>();
        already.swap(attachedBeforeBegin_);
    }
    // Replayed outside the lock, so a sink that calls back into attach or detach does not block on
    // mutex_.
    for (const AttachedDevice& device : already) {
        sink_.attached(device);
    }
}

void ScriptedDeviceSource::end() {
    std::lock_guard lock(mutex_);
    context_.reset();
    sink_ = {};
}

void ScriptedDeviceSource::attach(AttachedDevice device) {
    {
        std::lock_guard lock(mutex_);
        if (!context_) {
            attachedBeforeBegin_.push_back(std::move(device));
            return;
        }
    }
    // The lock is released first because postToMonitor takes mutex_ itself.
    postToMonitor([device = std::move(device)](const Sink& sink) { sink.attached(device); });
}

void ScriptedDeviceSource::detach(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        if (!context_) {
            std::erase_if(attachedBeforeBegin_, [&](const AttachedDevice& d) { return d.id == id; });
            return;
        }
    }
    postToMonitor([id](const Sink& sink) { sink.removed(id); });
}

void ScriptedDeviceSource::postToMonitor(std::function<void(const Sink&)> event) {
    std::lock_guard lock(mutex_);
    if (!context_) {
        return;
    }
    QMetaObject::invokeMethod(
        context_.get(),
        [this, event = std::move(event)] {
            // The sink is read when the event runs, not when it was posted. An end in between
            // leaves it empty, and the event is skipped.
            Sink sink;
            {
                std::lock_guard inner(mutex_);
                sink = sink_;
            }
            if (sink.attached) {
                event(sink);
            }
        },
        Qt::QueuedConnection);
}
