#pragma once

#include <QString>

// Filters that keep the operator's text fields within what the sensor accepts.
namespace inputfilter {

// One of the ten characters "0123456789"; digits of other scripts are not.
inline bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// `text` with every character other than the ten digits "0123456789" dropped.
QString keepDigits(const QString& text);

// The number of characters as the operator sees them (extended grapheme clusters).
qsizetype characterCount(const QString& text);

// `text` without its last user-perceived character; empty stays empty.
QString dropLastCharacter(const QString& text);

} // namespace inputfilter
