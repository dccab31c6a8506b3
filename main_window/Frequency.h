#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

// One entry of the recording-frequency picker. Entries are told apart by the whole record:
// the same value under two names makes two entries.
struct Frequency {
    Frequency(QString frequencyName, std::uint16_t frequencyValue)
        : name(std::move(frequencyName)), value(frequencyValue) {}

    QString name;        // the label the picker shows, e.g. "500 Hz"
    std::uint16_t value; // hertz

    friend bool operator==(const Frequency&, const Frequency&) = default;
};

inline size_t qHash(const Frequency& frequency, size_t seed = 0) {
    return qHashMulti(seed, frequency.name, frequency.value);
}
