/*
 * Generates half-sine impact samples and renders them as a data text file together with their
 * computed peak accelerations and velocity changes.
 */
#include "RecordedImpacts.h"

#include "DataTextFile.h"
#include "ImpactAnalysis.h"

#include <cmath>
#include <numbers>

std::vector<AccelData> recordedImpacts(int impacts, int samplesPerImpact, double frequency) {
    std::vector<AccelData> samples;
    samples.reserve(static_cast<std::size_t>(impacts) * static_cast<std::size_t>(samplesPerImpact));
    for (int impact = 0; impact < impacts; ++impact) {
        const double start = 1700000000.0 + impact;
        // Height stays between 5 and 25, so successive impacts differ in size.
        const double height = 5.0 + 20.0 * std::fabs(std::sin(impact * 0.7));
        for (int k = 0; k < samplesPerImpact; ++k) {
            // Centres of equal slices keep every sample above zero: 4 samples give phases pi/8,
            // 3pi/8, 5pi/8, 7pi/8.
            const double phase = std::numbers::pi * (k + 0.5) / samplesPerImpact;
            samples.push_back(
                {static_cast<std::uint16_t>(impact + 1), 0, start + k / frequency, height * std::sin(phase)});
        }
    }
    return samples;
}

std::string dataFileOf(const std::vector<AccelData>& samples) {
    std::vector<double> peakg;
    std::vector<double> vc;
    computePeakAndVelocityChange(samples, peakg, vc);
    return datafile::format(samples, peakg, vc);
}
