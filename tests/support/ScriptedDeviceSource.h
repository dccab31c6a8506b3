#pragma once

#include "DeviceEventSource.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A source of device events that a test drives from any thread: each attach() and detach()
// reaches the monitor on the monitor thread, in the order of the calls. Devices attached
// before the monitor begins are reported when it does, unless detached before then.
class ScriptedDeviceSource : public DeviceEventSource {
public:
    void begin(Sink sink) override;
    void end() override;

    void attach(AttachedDevice device);
    void detach(const std::string& id);

private:
    void postToMonitor(std::function<void(const Sink&)> event);

    std::mutex mutex_; //!< Guards sink_, context_ and attachedBeforeBegin_
    Sink sink_;
    std::unique_ptr<QObject> context_; // lives on the monitor thread while the source runs
    std::vector<AttachedDevice> attachedBeforeBegin_;
};
