#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The 16-bit record threshold that the threshold text stands for: the value of a text of
// decimal digits up to 65535 (leading zeros allowed), 0 for an empty text or one that is not
// all digits, and nullopt for digits whose value does not fit 16 bits, which must not be sent.
std::optional<std::uint16_t> recordThreshold(const QString& text);
