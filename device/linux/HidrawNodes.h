#pragma once

#include "DeviceEventSource.h"

#include <optional>
#include <string>
#include <vector>

// One hidraw node and the device behind it.
struct HidrawNode {
    // Names the node from its arrival to its removal; a device plugged in again gets a new one,
    // even at the same location.
    std::string syspath;
    AttachedDevice device;
};

// One change among the hidraw nodes.
struct HidrawChange {
    enum class Kind {
        Added,
        Removed,
        // Changes were dropped (the receive buffer overflowed): only a new listing tells what
        // is attached now. The changes still waiting are older than the loss.
        Lost,
    };
    Kind kind = Kind::Added;
    HidrawNode node; // Added: the whole node; Removed: its syspath; Lost: nothing
};

// The system's hidraw nodes: those attached now, and the changes since this object was made.
// udev in the product; tests script it, lost changes included. Used on one thread.
class HidrawNodes {
public:
    virtual ~HidrawNodes() = default;

    // Readable while changes wait; -1 when changes cannot be followed.
    virtual int changeDescriptor() const = 0;
    // Every node attached now; nullopt when they cannot be listed.
    virtual std::optional<std::vector<HidrawNode>> list() = 0;
    // The next change that waits; nullopt when none does. After a loss the kernel drops each
    // new change, and says so no more, until the waiting ones have been read.
    virtual std::optional<HidrawChange> nextChange() = 0;
};
