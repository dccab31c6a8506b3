#include "DataTextFile.h"

#include "FileDescriptor.h"
#include "ReplacementFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace datafile {
namespace {

// Longest field: "%.5f" of the largest double is 309 digits plus sign, point and decimals.
constexpr std::size_t kMaxNumberChars = 330;

char* putFixed(char* out, double value, int precision) {
    // The reader expects "nan" whatever the sign bit; the square root of a negative squared
    // acceleration is a NaN with the sign bit set, which to_chars would write as "-nan".
    if (std::isnan(value)) {
        return std::copy_n("nan", 3, out);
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
          const std::vector<double>& vc) {
    ReplacementFile file(path);
    return file.status() == ReplacementFile::Status::Open &&
           formatInPieces(samples, peakg, vc,
                          [&file](std::string_view piece) { return writeAll(file.fd(), piece); }) &&
           file.commit();
}

} // namespace datafile
