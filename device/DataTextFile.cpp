#include "DataTextFile.h"

#include "FileDescriptor.h"
#include "ReplacementFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>

namespace datafile {
namespace {

// Longest field: "%.5f" of the largest double is 309 digits plus sign, point and decimals.
constexpr std::size_t kMaxNumberChars = 330;

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

// "%.*f" for a finite value whose digits fit 64 bits, which covers every time stamp and
// acceleration of a recording, in integer arithmetic: several times faster than to_chars and
// as exact. The double's binary value m * 2^e, scaled by 10^precision, is rounded half to even,
// as printf rounds. Gives nullptr for the rest. `precision` is at most 5.
char* putFixedScaled(char* out, double value, int precision) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) {
        return nullptr;
    }
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // Subnormals have no implicit leading bit and the smallest exponent.
    const std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    // Below 2^70, since 10^5 < 2^17.
    const Uint128 scaled = Uint128{significand} * kPowersOfTen[precision];
    Uint128 digits = 0;
    if (exponent >= 0) {
        if (exponent > 58) {
            return nullptr;
        }
        digits = scaled << exponent;
    } else if (-exponent < 100) {
        const int shift = -exponent;
        digits = scaled >> shift;
        const Uint128 rest = scaled - (digits << shift);
        const Uint128 half = Uint128{1} << (shift - 1);
        if (rest > half || (rest == half && (digits & 1) != 0)) {
            ++digits;
        }
    } // else the scaled value is below 2^-30 and rounds to zero
    if ((digits >> 64) != 0) {
        return nullptr;
    }
    if (std::signbit(value)) {
        *out++ = '-';
    }
    // The digits, led by zeros up to one before the point, then the point before the last
    // `precision` of them.
    char text[32];
    char* begin = text + 8;
    char* const last = std::to_chars(begin, text + sizeof text, static_cast<std::uint64_t>(digits)).ptr;
    while (last - begin <= precision) {
        *--begin = '0';
    }
    out = std::copy(begin, last - precision, out);
    *out++ = '.';
    return std::copy(last - precision, last, out);
}

char* putFixed(char* out, double value, int precision) {
    // The reader expects "nan" whatever the sign bit; the square root of a negative squared
    // acceleration is a NaN with the sign bit set, which to_chars would write as "-nan".
    if (std::isnan(value)) {
        return std::copy_n("nan", 3, out);
    }
    if (char* end = putFixedScaled(out, value, precision)) {
        return end;
    }
    // std::to_chars with a precision is specified as printf's "%.*f" in the C locale.
    return std::to_chars(out, out + kMaxNumberChars, value, std::chars_format::fixed, precision).ptr;
}

char* putImpactIndex(char* out, std::uint16_t index) {
    // "%04d": at least four digits, zero-padded.
    char digits[5];
    char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    for (auto width = end - digits; width < 4; ++width) {
        *out++ = '0';
    }
    return std::copy(digits, end, out);
}

// A piece of the file is handed on once the buffer may not hold another row: large enough that
// writes are few, small enough that a million-row file never sits in memory whole.
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kMaxRowChars = 4 * kMaxNumberChars + 16;

// Formats the file in consecutive pieces through one buffer, giving each to `consume`, which
// answers false to stop.
template <typename Consume>
bool formatInPieces(const std::vector<AccelData>& samples, const std::vector<double>& peakg,
                    const std::vector<double>& vc, Consume&& consume) {
    const std::size_t impacts = std::min(peakg.size(), vc.size());
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    char* const begin = buffer.get();
    char* const full = begin + kChunkBytes - kMaxRowChars;
    char* out = std::copy(kHeaderLine.begin(), kHeaderLine.end(), begin);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (out > full) {
            if (!consume(std::string_view(begin, static_cast<std::size_t>(out - begin)))) {
                return false;
            }
            out = begin;
        }
        out = putImpactIndex(out, samples[i].impact_index);
        *out++ = '\t';
        out = putFixed(out, samples[i].time_stamp, 5);
        *out++ = '\t';
        out = putFixed(out, samples[i].accel, 2);
        if (i < impacts) {
            *out++ = '\t';
            out = putFixed(out, peakg[i], 2);
            *out++ = '\t';
            out = putFixed(out, vc[i], 2);
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    return consume(std::string_view(begin, static_cast<std::size_t>(out - begin)));
}

} // namespace

std::string format(const std::vector<AccelData>& samples, const std::vector<double>& peakg,
                   const std::vector<double>& vc) {
    std::string text;
    formatInPieces(samples, peakg, vc, [&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool save(const std::string& path, const std::vector<AccelData>& samples, const std::vector<double>& peakg,
          const std::vector<double>& vc) noexcept {
    ReplacementFile file(path);
    try {
        return file.status() == ReplacementFile::Status::Open &&
               formatInPieces(samples, peakg, vc,
                              [&file](std::string_view piece) { return writeAll(file.fd(), piece); }) &&
               file.commit();
    } catch (const std::bad_alloc&) {
        // No memory for the formatting: the file, never committed, goes with its temporary.
        errno = ENOMEM;
        return false;
    }
}

} // namespace datafile
