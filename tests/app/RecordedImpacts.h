#pragma once

#include "Typedef.h"

#include <string>
#include <vector>

// Samples as a sensor records them: `impacts` half-sine shocks of `samplesPerImpact` samples
// each at `frequency` Hz, of varying height, one second apart, from 2023-11-14 22:13:20 UTC.
std::vector<AccelData> recordedImpacts(int impacts, int samplesPerImpact, double frequency);

// The data text file a download of `samples` writes, with their peak accelerations and
// velocity changes.
std::string dataFileOf(const std::vector<AccelData>& samples);
