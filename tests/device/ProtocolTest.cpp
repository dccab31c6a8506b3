#include "Protocol.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RequestFrames, FixedCommandsAreByteExact) {
    EXPECT_EQ(protocol::sensorInfoRequest(), (Bytes{0x00, 0x21, 0x43, 0x54, 0x00, 0x00, 0x23}));
}

} // namespace
