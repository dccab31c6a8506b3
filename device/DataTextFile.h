#pragma once

#include "Typedef.h"

#include <string>
#include <string_view>
#include <vector>

// The data text file that a download writes and a data window reads: UTF-8, CR LF line ends,
// one header line, then one tab-separated row per sample. Rows 0 to impacts-1 also carry the
// peak acceleration and velocity change of impact i.
namespace datafile {

constexpr std::string_view kHeaderLine =
    "ImpactIndex\tTimestamp(s)\tAcceleration(g)\tPeakG(g)\tVelocityChange(m/s)\r\n";

// The whole file, numbers written as printf writes them in the C locale ("%04d", "%.5f",
// "%.2f"), whatever the process locale.
std::string format(const std::vector<AccelData>& samples, const std::vector<double>& peakg,
                   const std::vector<double>& vc);

// Writes `contents` to `path` in one go, replacing what is there. On failure gives false and
// leaves no partly written file behind.
bool writeWholeFile(const std::string& path, std::string_view contents);

} // namespace datafile
