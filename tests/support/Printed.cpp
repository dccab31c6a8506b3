#include "Printed.h"

#include <cstdio>

std::string printed(const char* format, double value) {
    // Room for "%f" of the largest double.
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
