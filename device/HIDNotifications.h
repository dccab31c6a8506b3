#pragma once

#include <string>

// Names of the notifications of the HID monitor. HIDDeviceConnected carries the dictionary
// {"device": HIDDevice}; HIDDeviceDisconnected carries {"id": std::string}.
extern const std::string HIDDeviceDataReceived;
extern const std::string HIDDeviceConnected;
extern const std::string HIDDeviceDisconnected;
