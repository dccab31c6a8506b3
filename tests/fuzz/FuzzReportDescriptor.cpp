// The report-descriptor parser, on whatever a device's sysfs descriptor might hold.
#include "linux/ReportDescriptor.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)parseReportDescriptor(std::span<const std::uint8_t>(data, size));
    return 0;
}
