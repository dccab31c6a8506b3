#pragma once

#include <cstddef>
#include <string_view>

// The text `before`, then `zeros` zeros, then `after`, readable in place for the cost of one
// block of zeros that is mapped over and over: a test reads gigabytes without holding them.
class ZeroRunText {
public:
    ZeroRunText(std::string_view before, std::size_t zeros, std::string_view after);
    ~ZeroRunText();
    ZeroRunText(const ZeroRunText&) = delete;
    ZeroRunText& operator=(const ZeroRunText&) = delete;

    // Empty when the text could not be mapped.
    std::string_view view() const { return view_; }

private:
    char* region_ = nullptr; // the whole mapping: `before` ends its first pages
    std::size_t regionSize_ = 0;
    std::string_view view_;
};
