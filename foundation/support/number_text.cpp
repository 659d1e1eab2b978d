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
    for (int i = 0; i <= count; ++i) {
        int d = 0;
        if (i < kRealDigits) {
            d = static_cast<int>(v);
            if (d > 9) d = 9;
            if (d < 0) d = 0;
            v = (v - d) * 10.0;
        }
        buffer[i] = static_cast<char>('0' + d);
    }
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
