#include "ImpactAnalysis.h"

namespace {
constexpr double kGravity = 9.8; // turns g times seconds into metres per second
}

void computePeakAndVelocityChange(const std::vector<AccelData>& samples, std::vector<double>& peakg,
                                  std::vector<double>& vc) {
    peakg.clear();
    vc.clear();
    if (samples.empty()) {
        return;
    }
    std::uint16_t currentIndex = samples[0].impact_index;
    double area = 0.0;
    double peak = samples[0].accel;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const AccelData& s = samples[i];
        const AccelData& p = samples[i - 1];
        if (s.impact_index == currentIndex) {
            area = ((s.accel + p.accel) / 2.0) * (s.time_stamp - p.time_stamp) + area;
            // Strictly greater: a NaN never becomes the peak, and the first of equal values stays.
            if (s.accel > peak) {
                peak = s.accel;
            }
        } else {
            vc.push_back(area * kGravity);
            peakg.push_back(peak);
            currentIndex = s.impact_index;
            area = 0.0;
            peak = s.accel;
        }
    }
    vc.push_back(area * kGravity);
    peakg.push_back(peak);
}
