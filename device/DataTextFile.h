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

// Writes the file of `format` to `path`, replacing the regular file there (through a symbolic
// link, the file it points to). Gives false, with whatever was at `path` left as it was and no
// partial file anywhere, when the file cannot be written whole or `path` holds something other
// than a regular file; also where memory runs out. Throws nothing.
bool save(const std::string& path, const std::vector<AccelData>& samples, const std::vector<double>& peakg,
          const std::vector<double>& vc) noexcept;

} // namespace datafile
