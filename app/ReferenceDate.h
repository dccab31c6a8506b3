#pragma once

// Seconds from 1970-01-01 00:00 UTC to 2001-01-01 00:00 UTC. Data files count time from 1970;
// the acceleration chart counts it from 2001.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
