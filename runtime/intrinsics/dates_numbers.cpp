// Dates and number texts.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/support/char_tables.h"
#include "foundation/support/number_text.h"
#include "runtime/core/runtime_state.h"
#include "runtime/intrinsics/intrinsics.h"

namespace {

// Far beyond any double; PowerOfTen stays finite or infinite, never 0 here.
constexpr int kMaxExponent = 4000;
// Digits a mantissa keeps; later ones carry no information a double holds.
constexpr int kMantissaDigits = 19;

void TwoDigits(char* at, std::int64_t v) {
    v %= 100;
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
}

// A signed integer at text[*i ..); false when no digit is there.
bool ReadInteger(const char* text, int length, int* i, std::int64_t* value) {
    int p = *i;
    bool minus = false;
    if (p < length && (text[p] == '-' || text[p] == '+')) minus = text[p++] == '-';
    if (p >= length || !IsCharDigit(text[p])) return false;
    std::int64_t v = 0;
    while (p < length && IsCharDigit(text[p])) {
        if (v < 1000000000000ll) v = v * 10 + CharValue(text[p]);
        ++p;
    }
    *value = minus ? -v : v;
    *i = p;
    return true;
}

}  // namespace

int DateToText(std::int32_t date, char* buffer, int order) {
    const std::int64_t d = std::llabs(static_cast<std::int64_t>(date));
    std::int64_t century = d / 1000000;
    if (century == 0) century = 19;
    const bool day_first = order == 2 || order == 3;
    const bool long_year = order == 1 || order == 3;
    TwoDigits(buffer, day_first ? d : d / 100);
    buffer[2] = '/';
    TwoDigits(buffer + 3, day_first ? d / 100 : d);
    buffer[5] = '/';
    int n = 6;
    if (long_year) {
        TwoDigits(buffer + n, century);
        n += 2;
    }
    TwoDigits(buffer + n, d / 10000);
    n += 2;
    buffer[n] = 0;
    return n;
}

std::int32_t TextToDate(const char* text, int length) {
    Runtime& rt = Rt();
    rt.io_status = 0;
    int i = 0;
    while (i < length && IsCharBlank(text[i]))
        ++i;
    std::int64_t part[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= length) break;
            ++i;  // the separator
        }
        if (!ReadInteger(text, length, &i, &part[k])) break;
    }
    if (i < length) rt.io_status = i + 1;
    if (part[0] < 0 || part[0] > 12) {
        RtSetError(kErrDateMonth);
        return 0;
    }
    if (part[1] < 0 || part[1] > 31) {
        RtSetError(kErrDateDay);
        return 0;
    }
    if (part[2] < 0 || part[2] > 214747) {
        RtSetError(kErrDateYear);
        return 0;
    }
    return static_cast<std::int32_t>(part[0] * 100 + part[1] + part[2] * 10000);
}

double RtTextToReal(const char* text, int length) {
    Runtime& rt = Rt();
    int i = 0;
    while (i < length && IsCharBlank(text[i]))
        ++i;
    rt.decimals_state = 0;
    std::uint64_t mantissa = 0;  // exact: at most 19 digits
    int used = 0;                // significant digits in the mantissa
    int dropped = 0;             // integer digits beyond those, each a factor of ten
    int frac_used = 0;           // digits after the point in the mantissa
    bool minus = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    bool point = false;
    int after_point = 0;
    while (i < length) {
        const char c = text[i];
        if (IsCharDigit(c)) {
            if (used < kMantissaDigits) {
                mantissa = mantissa * 10 + CharValue(c);
                if (mantissa != 0) ++used;
                if (point) ++frac_used;
            } else if (!point) {
                ++dropped;
            }
            if (point) ++after_point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++i;
    }
    int exponent = 0;
    bool has_exponent = false;
    if (i + 1 < length) {
        const char letter = CharToLower(text[i]);
        const char next = text[i + 1];
        if ((letter == 'e' || letter == 'd' || letter == 'q') &&
            (IsCharDigit(next) || next == '+' || next == '-')) {
            int p = i + 1;
            std::int64_t x = 0;
            if (ReadInteger(text, length, &p, &x)) {
                has_exponent = true;
                if (letter != 'e') rt.double_precision = true;
                exponent = static_cast<int>(x < -kMaxExponent  ? -kMaxExponent
                                            : x > kMaxExponent ? kMaxExponent
                                                               : x);
                i = p;
            }
        }
    }
    rt.decimals_state = point ? 1 + after_point : has_exponent ? 1 : 0;
    rt.io_status = i < length ? i + 1 : 0;
    double v = static_cast<double>(mantissa);
    if (mantissa == 0) return minus ? -0.0 : 0.0;
    // A negative shift divides by an exact power of ten (one step for the
    // exponent, one for the decimals): the result is then the double nearest
    // the text whenever its digits fit a double.
    const int scale = exponent + dropped;
    if (scale < 0 && frac_used > 0) {
        v /= PowerOfTen(-scale);
        v /= PowerOfTen(frac_used);
    } else if (scale - frac_used < 0) {
        v /= PowerOfTen(frac_used - scale);
    } else if (scale - frac_used > 0) {
        v *= PowerOfTen(scale - frac_used);
    }
    return minus ? -v : v;
}

double RtCotangent(double x) {
    const double t = std::tan(x);
    if (t == 0.0 || !std::isfinite(t)) {
        if (Rt().math_error_option) RtSetError(kErrMathDomain);
        return 0.0;
    }
    return 1.0 / t;
}
