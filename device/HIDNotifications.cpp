/*
 * Defines the notification names; each value equals its variable's name.
 */
#include "HIDNotifications.h"

const std::string HIDDeviceDataReceived = "HIDDeviceDataReceived";
const std::string HIDDeviceConnected = "HIDDeviceConnected";
const std::string HIDDeviceDisconnected = "HIDDeviceDisconnected";
