/*
 * Digit stripping checks each UTF-16 unit with isDigit, while counting and trimming step over
 * grapheme boundaries, so a character made of several code units counts as one.
 */
#include "InputFilters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace inputfilter {

QString keepDigits(const QString& text) {
    QString digits;
    digits.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), isDigit);
    return digits;
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString dropLastCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    // start is the boundary before the last grapheme, or -1 when there is none; "ab" gives 1 and
    // keeps "a", while one character or empty text gives an empty string.
    return start <= 0 ? QString() : text.left(start);
}

} // namespace inputfilter
