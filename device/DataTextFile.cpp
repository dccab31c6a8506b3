#include "DataTextFile.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::string format(const std::vector<AccelData>& samples, const std::vector<double>& peakg,
                   const std::vector<double>& vc) {
    const std::size_t impacts = std::min(peakg.size(), vc.size());
    std::string text;
    // A typical row is under 40 bytes; reserving keeps a million-row file from growing by copies.
    text.reserve(kHeaderLine.size() + samples.size() * 40 + impacts * 20);
    text.append(kHeaderLine);

    char row[4 * kMaxNumberChars + 16];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        char* out = putImpactIndex(row, samples[i].impact_index);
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
        text.append(row, out);
    }
    return text;
}

bool writeWholeFile(const std::string& path, std::string_view contents) {
    // Not blocking: opening a FIFO would wait for a reader, and one without a reader now fails
    // at once. Only a regular file is written: a pipe or device is not a data file.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    bool ok = flags >= 0 && ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) == 0 &&
              writeAll(file.get(), contents);
    // close() reports the errors of a delayed write-back, so its result counts.
    ok = file.close() && ok;
    // A truncated data file would read back as a shorter recording without any sign of it.
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace datafile
