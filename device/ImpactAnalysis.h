#pragma once

#include "Typedef.h"

#include <vector>

// Reduces every impact (a run of consecutive samples with the same impact index) to its peak
// acceleration in g and its velocity change in m/s: 9.8 times the trapezoid-rule area under
// its acceleration over its own samples' time stamps. One entry per impact, in sample order;
// both lists are replaced.
void computePeakAndVelocityChange(const std::vector<AccelData>& samples, std::vector<double>& peakg,
                                  std::vector<double>& vc);
