#pragma once

#include "DeviceEventSource.h"

#include <memory>

// The system's hidraw devices, as udev reports them: those attached at begin(), then every
// arrival and removal, read from udev's monitor socket by the calling thread's event loop.
class UdevDeviceSource : public DeviceEventSource {
public:
    UdevDeviceSource();
    ~UdevDeviceSource() override;

    void begin(Sink sink) override;
    void end() override;

private:
    class Watch;
    std::unique_ptr<Watch> watch_; // from begin() to end()
};
