#pragma once

#include "DeviceEventSource.h"
#include "HidrawNodes.h"

#include <functional>
#include <memory>

// The system's hidraw devices: those attached at begin(), then every arrival and removal, read
// by the calling thread's event loop. When changes were lost, those still waiting are dropped,
// the devices are listed again and the difference is reported: the removals of those gone, then
// the arrivals of those new.
class UdevDeviceSource : public DeviceEventSource {
public:
    // Opens the nodes to follow, on the thread that calls begin(); null when they cannot be.
    using OpenNodes = std::function<std::unique_ptr<HidrawNodes>()>;

    // Follows udev.
    UdevDeviceSource();
    explicit UdevDeviceSource(OpenNodes openNodes);
    ~UdevDeviceSource() override;

    void begin(Sink sink) override;
    void end() override;

private:
    class Watch;
    const OpenNodes openNodes_;
    std::unique_ptr<Watch> watch_; // from begin() to end()
};
