#pragma once

#include <filesystem>

// While it lives, the process runs in a locale whose decimal separator is a comma: an installed
// one, else one compiled into `scratch` from the system's locale sources. Then "C" again.
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const std::filesystem::path& scratch);
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // The locale's name, or nullptr when no such locale could be had.
    const char* name() const { return name_; }

private:
    const char* name_ = nullptr;
};
