#pragma once

#include <string>

// `value` as snprintf writes it with `format`, which takes one double.
std::string printed(const char* format, double value);
