#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a data window shows: the lists read from one data text file and that file's path. The
// lists may differ in length by one after a read that stopped early, so every user bounds its
// indexes by the list it reads.
struct PlotData {
    std::vector<double> acceleration;       // g, one per sample
    std::vector<double> peakg;              // g, one per impact
    std::vector<double> vc;                 // m/s, one per impact
    std::vector<std::uint16_t> impactIndex; // one per sample
    std::vector<double> dates;              // seconds since 2001-01-01 00:00 UTC, one per sample
    std::vector<double> timestamp;          // seconds since 1970-01-01 00:00 UTC, one per sample
    std::string fileName;                   // full path of the data text file
};
