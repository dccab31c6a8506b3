#pragma once

// A digit 0 to 9 whatever the locale: the numbers in data files and workbooks are written in
// ASCII digits only.
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
