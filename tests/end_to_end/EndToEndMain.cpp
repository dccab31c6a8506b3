// Runs the end-to-end tests. Started by hand under a real X display with no test filter, it
// instead keeps the application open with a simulated sensor attached, to be explored.
#include "ExploreByHand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

bool startedForExploring(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (display == nullptr || *display == '\0' ||
        (platform != nullptr && std::string_view(platform) == "offscreen")) {
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        // ctest lists the tests first, then runs each through a filter.
        const std::string_view argument(argv[i]);
        if (argument.starts_with("--gtest_filter") || argument.starts_with("--gtest_list_tests")) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (startedForExploring(argc, argv)) {
        return exploreByHand(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
