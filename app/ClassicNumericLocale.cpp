#include "ClassicNumericLocale.h"

ClassicNumericLocale::ClassicNumericLocale() {
    // Only the numbers change: the thread's other categories are copied from its locale.
    const locale_t current = duplocale(uselocale(nullptr));
    if (current == nullptr) {
        return;
    }
    classic_ = newlocale(LC_NUMERIC_MASK, "C", current);
    if (classic_ == nullptr) {
        freelocale(current);
        return;
    }
    previous_ = uselocale(classic_);
}

ClassicNumericLocale::~ClassicNumericLocale() {
    if (classic_ != nullptr) {
        uselocale(previous_);
        freelocale(classic_);
    }
}
