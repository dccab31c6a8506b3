/*
 * Checks calculatePeagVc, which splits device.datalist into impacts and fills peakg with each
 * impact's peak and vc with each impact's velocity change. analyse loads the samples and runs it;
 * same compares result vectors, treating NaN as equal to NaN. The cases pin the rules. A new
 * impact starts whenever the index differs from the previous sample's index, whatever its value.
 * The peak is the largest acceleration, and NaN wins only as the first sample. vc is the trapezoid
 * area of acceleration over time, times 9.8.
 */
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Sample {
    std::uint16_t impact;
    double time;
    double accel;
};

struct AnalysisCase {
    const char* what;
    std::vector<Sample> samples;
    std::vector<double> peakg;
    std::vector<double> vc;
};

// Runs the analysis on the sensor object, as the download does.
class ImpactAnalysis : public ::testing::Test {
protected:
    // datalist is cleared first, so each call analyses only the given samples; over_range keeps
    // its default.
    void analyse(const std::vector<Sample>& samples) {
        device.datalist.clear();
        for (const Sample& s : samples) {
            device.datalist.push_back(
                AccelData{.impact_index = s.impact, .time_stamp = s.time, .accel = s.accel});
        }
        device.calculatePeagVc();
    }

    SensorRig rig;
    VeskDevice& device = *rig.device;
};

// Equal, with NaN equal to NaN.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
    // The four-iterator form also demands equal lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

TEST_F(ImpactAnalysis, GivesPeakAndVelocityChangePerImpact) {
    // Worked cases. For the trapezoid, (1+3)/2·0.5 + (3+1)/2·0.5 = 2.0. When the first sample is
    // the peak, (5+3)/2 + (3+4)/2 = 4 + 3.5. For time running back, (2+2)/2·(0−1) = −2. A single
    // sample has no interval, so its vc is 0.
    const AnalysisCase cases[] = {
        {"empty", {}, {}, {}},
        {"one sample", {{1, 0.0, 1.5}}, {1.5}, {0.0}},
        {"trapezoid area 2.0", {{1, 0.0, 1.0}, {1, 0.5, 3.0}, {1, 1.0, 1.0}}, {3.0}, {2.0 * 9.8}},
        {"indices 1 1 2 2", {{1, 0, 1}, {1, 1, 1}, {2, 2, 2}, {2, 3, 2}}, {1, 2}, {9.8, 2 * 9.8}},
        {"indices 1 1 4 4", {{1, 0, 1}, {1, 1, 1}, {4, 2, 2}, {4, 3, 2}}, {1, 2}, {9.8, 2 * 9.8}},
        {"indices 7 7 3 3", {{7, 0, 1}, {7, 1, 1}, {3, 2, 2}, {3, 3, 2}}, {1, 2}, {9.8, 2 * 9.8}},
        {"indices 1 2 1 are three impacts", {{1, 0, 1}, {2, 1, 2}, {1, 2, 3}}, {1, 2, 3}, {0, 0, 0}},
        {"65535 then 0", {{65535, 0, 1}, {0, 1, 2}}, {1, 2}, {0, 0}},
        {"first sample is the peak", {{1, 0, 5}, {1, 1, 3}, {1, 2, 4}}, {5}, {(4.0 + 3.5) * 9.8}},
        {"the gap between impacts adds nothing", {{1, 0, 2}, {2, 100, 2}}, {2, 2}, {0, 0}},
        {"equal time stamps add nothing", {{1, 5, 2}, {1, 5, 8}}, {8}, {0}},
        {"time running back subtracts", {{1, 1, 2}, {1, 0, 2}}, {2}, {-2 * 9.8}},
        {"NaN inside never becomes the peak", {{1, 0, 1}, {1, 1, kNaN}, {1, 2, 2}}, {2}, {kNaN}},
        {"NaN first is the peak", {{1, 0, kNaN}, {1, 1, 3}}, {kNaN}, {kNaN}},
        {"NaN in one impact leaves the next alone",
         {{1, 0, kNaN}, {2, 1, 1}, {2, 2, 1}},
         {kNaN, 1},
         {0, 9.8}},
    };
    for (const AnalysisCase& c : cases) {
        analyse(c.samples);
        EXPECT_TRUE(same(device.peakg, c.peakg)) << c.what;
        EXPECT_TRUE(same(device.vc, c.vc)) << c.what;
    }
}

TEST_F(ImpactAnalysis, EvaluatesTheTrapezoidInItsOwnOrder) {
    // area = ((s + p) / 2) * dt + area, sample after sample; a different order rounds differently.
    const std::vector<Sample> samples{{1, 0.0, 0.1}, {1, 0.3, 0.7}, {1, 0.7, 0.2}, {1, 1.1, 0.9}};
    double area = 0.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Mirrors the order in the comment above term by term, so the EXPECT_EQ below can demand
        // bit-exact equality.
        area = ((samples[i].accel + samples[i - 1].accel) / 2.0) * (samples[i].time - samples[i - 1].time) +
               area;
    }
    analyse(samples);
    ASSERT_EQ(device.vc.size(), 1u);
    EXPECT_EQ(device.vc[0], area * 9.8);
}

TEST_F(ImpactAnalysis, ReplacesTheResultsOfAnEarlierRun) {
    analyse({{1, 0, 1}, {2, 1, 2}, {3, 2, 3}});
    ASSERT_EQ(device.peakg.size(), 3u);
    // An empty run clears both vectors rather than leaving the previous results.
    analyse({});
    EXPECT_TRUE(device.peakg.empty());
    EXPECT_TRUE(device.vc.empty());
    analyse({{4, 0, 6}});
    EXPECT_EQ(device.peakg, std::vector<double>{6});
    EXPECT_EQ(device.vc, std::vector<double>{0});
}

} // namespace
