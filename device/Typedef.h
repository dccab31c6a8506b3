#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One downloaded sample.
struct AccelData {
    std::uint16_t impact_index = 0;
    std::uint16_t over_range = 0; // stored as received; nothing interprets it
    double time_stamp = 0.0;      // seconds since 1970-01-01 00:00 UTC
    double accel = 0.0;           // g
};

// The fields of the sensor information reply ("CT"), in the sensor's own order.
struct SensorInfo {
    std::uint16_t memory_size = 0;
    double sensor_diameter = 0.0;
    double sensor_weight = 0.0;
    double max_acceleration = 0.0;
    std::uint16_t max_frequency = 0;
    std::string sensor_name;
    std::vector<std::uint8_t> firmware_version{0, 0};
    std::vector<std::uint8_t> hardware_version{0, 0};
    std::string model_number;
    std::string serial_number;
};

// The fields of the recording settings reply ("ST").
struct RecordSetting {
    std::uint32_t num_record = 0;
    std::uint32_t second = 0;
    std::uint32_t nanosecond = 0;
    std::uint16_t frequency = 0;
    std::uint16_t threshold = 0;
};
