#include "foundation/support/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/support/char_tables.h"
#include "foundation/support/tolerance.h"

namespace {

// The ladder of PowerOfTen, largest step first, and its exponents.
constexpr double kPowerLadder[] = {1e32, 1e16, 1e8, 1e4, 100.0, 10.0};
constexpr int kPowerSteps[] = {32, 16, 8, 4, 2, 1};

// The scaling ladder of RealToDigitText, 10^256 down to 10 by halving
// exponents; small values are multiplied up by it, large ones divided down.
constexpr double kBigLadder[] = {1e256, 1e128, 1e64, 1e32, 1e16, 1e8, 1e4, 1e2, 1e1};
constexpr int kLadderSteps[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};

constexpr int kMaxDigits = 30;
constexpr int kRealDigits = 18;  // digits beyond these carry no information
// The digit loop's fixed point: values below 10 with 60 fraction bits stay
// below 2^64 through every step (at most 10 x 2^60), and a double has 53
// significant bits.
constexpr int kFixedBits = 60;
constexpr int kMantissaBits = 53;
constexpr double kFixedLimit = 10.0;

// n digits of v: each the integer part d of v (9 when rounding gave 10),
// and v becomes (v - d) x 10 as a double.
void DoubleDigits(double v, int n, char* out) {
    for (int i = 0; i < n; ++i) {
        int d = static_cast<int>(v);
        if (d > 9) d = 9;
        if (d < 0) d = 0;
        v = (v - d) * 10.0;
        out[i] = static_cast<char>('0' + d);
    }
}

// The same digits, the step done on v as a fixed point number of 60 fraction
// bits, which holds every double below kFixedLimit exactly: v - d is exact
// in doubles too, and the product is rounded to 53 significant bits, to even
// on a tie, as the double multiply rounds it. Several times faster than the
// chain of conversions and multiplies.
void FixedPointDigits(double v, int n, char* out) {
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << kFixedBits) - 1;
    constexpr std::uint64_t kTen = std::uint64_t{10} << kFixedBits;
    std::uint64_t x = static_cast<std::uint64_t>(std::ldexp(v, kFixedBits));
    for (int i = 0; i < n; ++i) {
        if (x >= kTen) [[unlikely]] {
            // Rounding made 10: the digit is 9 and 1 + the rest goes on.
            out[i] = '9';
            x = (x - (std::uint64_t{9} << kFixedBits)) * 10;
        } else {
            out[i] = static_cast<char>('0' + (x >> kFixedBits));
            // The digit taken off by a mask keeps it out of the chain of steps.
            x = (x & kFraction) * 10;
        }
        if (x >> kMantissaBits != 0) {
            const int shift = 63 - __builtin_clzll(x) - (kMantissaBits - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            // Round to nearest, a tie to the even neighbour.
            x = (x + half - 1 + ((x >> shift) & 1)) >> shift << shift;
        }
    }
}

}  // namespace

double PowerOfTen(int n) {
    if (n == 0) return 1.0;
    if (n <= -9999 || n >= 9999) return 0.0;
    int rest = n < 0 ? -n : n;
    double r = 10.0;
    for (int i = 0; i < 6; ++i) {
        while (rest > kPowerSteps[i]) {
            r *= kPowerLadder[i];
            rest -= kPowerSteps[i];
        }
    }
    return n < 0 ? 1.0 / r : r;
}

int RoundDigitText(char* digits, int position, int length) {
    if (position < 0 || position >= length) return 0;
    const char d = digits[position];
    int carried_off = 0;
    if (d >= '5' && !(d == '5' && position + 1 == length)) {
        int i = position - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            carried_off = 1;
            if (position > 0) digits[0] = '1';
        }
    }
    digits[position] = '\0';
    return carried_off;
}

void RealToDigitText(double value, int count, int* exponent, int* negative, char* buffer) {
    if (count < 0) count = 0;
    if (count > kMaxDigits) count = kMaxDigits;
    double v = std::fabs(value);
    *negative = 0;
    *exponent = 0;
    // The negated comparisons also send NaN here.
    if (!(v >= 1e-256) || !(v <= 1e256)) {
        std::memset(buffer, '0', static_cast<std::size_t>(count));
        buffer[count] = '\0';
        return;
    }
    *negative = value < 0 ? 1 : 0;
    int exp = 1;
    if (v >= 10.0) {
        for (int i = 0; i < 9; ++i) {
            if (v >= kBigLadder[i]) {
                v /= kBigLadder[i];
                exp += kLadderSteps[i];
            }
        }
    } else if (v < 1.0) {
        for (int i = 0; i < 9; ++i) {
            if (v * kBigLadder[i] < 10.0) {
                v *= kBigLadder[i];
                exp -= kLadderSteps[i];
            }
        }
    }
    // Rounding in the scaling can leave the value a hair outside [1, 10).
    if (v >= 10.0) {
        v /= 10.0;
        ++exp;
    } else if (v < 1.0) {
        v *= 10.0;
        --exp;
    }
    // count + 1 digits: the last one only decides the rounding.
    const int computed = count < kRealDigits ? count + 1 : kRealDigits;
    if (v >= 0.0 && v < kFixedLimit)
        FixedPointDigits(v, computed, buffer);
    else
        DoubleDigits(v, computed, buffer);  // not reached: the scaling leaves v in [1, 10)
    for (int i = computed; i <= count; ++i)
        buffer[i] = '0';
    if (buffer[count] >= '5') {
        int i = count - 1;
        while (i >= 0 && buffer[i] == '9')
            buffer[i--] = '0';
        if (i >= 0) {
            ++buffer[i];
        } else {
            buffer[0] = '1';
            for (int k = 1; k <= count; ++k)
                buffer[k] = '0';
            buffer[count + 1] = '\0';
            *exponent = exp + 1;
            return;
        }
    }
    buffer[count] = '\0';
    *exponent = exp;
}

int TextToInt(const char** text, int mode) {
    const char* p = *text;
    bool minus = false;
    if (*p == '-') {
        minus = true;
        ++p;
    }
    if (*p == '+') ++p;
    std::uint32_t v = 0;
    for (;; ++p) {
        if (IsCharDigit(*p)) {
            v = v * 10u + CharValue(*p);
        } else if (*p != '\0' && IsCharBlank(*p) && mode != 0) {
            if (mode < 0) v *= 10u;
        } else {
            break;
        }
    }
    *text = p;
    return static_cast<int>(minus ? 0u - v : v);
}

const char* IntToText(int value) {
    thread_local char buffer[12];
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* p = buffer + sizeof buffer - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

double RoundHalfUp(double value) {
    const double r = std::floor(std::fabs(value) + 0.5 + kRoundingEpsilon);
    return value < 0 ? -r : r;
}
