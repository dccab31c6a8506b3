#include "UdevDeviceSource.h"

void UdevDeviceSource::begin(Sink) {}

void UdevDeviceSource::end() {}
