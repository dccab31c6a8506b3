#include "KeepNoSettings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Widgets need one QApplication for the whole test run, made on the main thread before any
// test and gone after the last. As at start-up, settings are moved nowhere before Qt starts:
// a file dialog would otherwise leave its settings in the home of whoever runs the tests.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        keepNoSettings();
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "dravik_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
