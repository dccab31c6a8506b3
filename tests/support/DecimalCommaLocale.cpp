/*
 * Switches the whole process's C locale to one with a comma decimal point. Installed German or
 * French names are tried first. Otherwise a German locale is built with localedef into the scratch
 * folder and found through LOCPATH. The destructor restores "C" and drops LOCPATH whether or not a
 * locale was found.
 */
#include "DecimalCommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A successful setlocale is not enough: the decimal point must also be a comma.
bool tryLocale(const char* name) {
    return std::setlocale(LC_ALL, name) != nullptr &&
           std::string_view(std::localeconv()->decimal_point) == ",";
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale(const std::filesystem::path& scratch) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (tryLocale(name)) {
            name_ = name;
            return;
        }
    }
    const std::filesystem::path compiled = scratch / "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + compiled.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        ::setenv("LOCPATH", scratch.c_str(), 1);
        if (tryLocale("de_DE.UTF-8")) {
            name_ = "de_DE.UTF-8";
        }
    }
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}
