#pragma once

#include "DeviceEventSource.h"

// The system's hidraw devices, as udev reports them.
class UdevDeviceSource : public DeviceEventSource {
public:
    void begin(Sink sink) override;
    void end() override;
};
