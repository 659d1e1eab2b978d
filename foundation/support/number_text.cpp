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

// The pairs "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 4 digits of q < 10000.
inline void FourDigits(std::uint32_t q, char* out) {
    const std::uint32_t hi = q / 100, lo = q - hi * 100;
    std::memcpy(out, kDigitPairs + 2 * hi, 2);
    std::memcpy(out + 2, kDigitPairs + 2 * lo, 2);
}

constexpr int kExactDigitsMax = 15;
constexpr std::uint64_t kTens[kExactDigitsMax] = {
    1,           10,           100,           1000,           10000,
    100000,      1000000,      10000000,      100000000,      1000000000,
    10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};
// For n digits: the loop's error behind its last digit stays below
// 1.12 x 10^(n-1) x 2^-53 of that digit (each step multiplies the error so
// far by ten and adds at most half an ulp of a value below ten); twice that
// is below 2^-kSafeShift[n-1].
constexpr int kSafeShift[kExactDigitsMax] = {51, 48, 45, 41, 38, 35, 31, 28,
                                             25, 21, 18, 15, 11, 8,  5};

// The n digits FixedPointDigits makes of v in [1, 10), taken from the exact
// product of v's significand and 10^(n-1) when they are provably the same:
// the loop's digits can part from the exact ones only where the exact
// remainder behind the last digit lies within the loop's error of a whole
// number (a digit boundary crossed earlier shows there as a run of zeros or
// nines). False: the loop must run.
bool ExactDigits(double v, int n, char* out) {
    if (n < 1 || n > kExactDigitsMax) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e = static_cast<int>(bits >> 52 & 0x7ff) - 1023;
    if (e < 0 || e > 3) return false;
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int p = 52 - e;
    const unsigned __int128 t = static_cast<unsigned __int128>(m) * kTens[n - 1];
    const std::uint64_t whole = std::uint64_t{1} << p;
    const std::uint64_t r = static_cast<std::uint64_t>(t) & (whole - 1);
    const std::uint64_t margin = whole >> kSafeShift[n - 1];
    if (r <= margin || r >= whole - margin) return false;
    std::uint64_t q = static_cast<std::uint64_t>(t >> p);  // n digits
    char* end = out + n;
    if (n > 8) {
        const std::uint64_t hi = q / 100000000;
        const auto lo = static_cast<std::uint32_t>(q - hi * 100000000);
        FourDigits(lo / 10000, end - 8);
        FourDigits(lo % 10000, end - 4);
        end -= 8;
        q = hi;
    }
    while (q >= 100) {
        const std::uint64_t h = q / 100;
        std::memcpy(end - 2, kDigitPairs + 2 * (q - h * 100), 2);
        end -= 2;
        q = h;
    }
    if (q >= 10) {
        std::memcpy(end - 2, kDigitPairs + 2 * q, 2);
    } else {
        end[-1] = static_cast<char>('0' + q);
    }
    return true;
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

int RealToDigitText(double value, int count, int* exponent, int* negative, char* buffer) {
    if (count < 0) count = 0;
    if (count > kMaxDigits) count = kMaxDigits;
    double v = std::fabs(value);
    *negative = 0;
    *exponent = 0;
    // The negated comparisons also send NaN here.
    if (!(v >= 1e-256) || !(v <= 1e256)) {
        std::memset(buffer, '0', static_cast<std::size_t>(count));
        buffer[count] = '\0';
        return count;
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
    if (!ExactDigits(v, computed, buffer)) {
        if (v >= 0.0 && v < kFixedLimit)
            FixedPointDigits(v, computed, buffer);
        else
            DoubleDigits(v, computed, buffer);  // not reached: the scaling leaves v in [1, 10)
    }
    if (computed <= count)
        std::memset(buffer + computed, '0', static_cast<std::size_t>(count + 1 - computed));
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
            return count + 1;
        }
    }
    buffer[count] = '\0';
    *exponent = exp;
    return count;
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
