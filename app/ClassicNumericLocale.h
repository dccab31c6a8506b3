#pragma once

#include <locale.h>

// While it lives, the calling thread formats and reads numbers as the C locale does, with a
// decimal point, whatever locale the process runs in (Qt takes the user's). Other threads keep
// the process's locale. Where no such locale can be made, the thread's stays as it was.
class ClassicNumericLocale {
public:
    ClassicNumericLocale();
    ~ClassicNumericLocale();
    ClassicNumericLocale(const ClassicNumericLocale&) = delete;
    ClassicNumericLocale& operator=(const ClassicNumericLocale&) = delete;

private:
    locale_t classic_ = nullptr;
    locale_t previous_ = nullptr;
};
