// FormatNumber: the flag word's cases as a table of (value, format) to text,
// and the plain cases against printf over many random values.
#include "runtime/output/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "runtime/tests/assembler.h"

namespace {

struct Case {
    double value;
    NumberFormat format;
    const char* text;
};

NumberFormat Fmt(int width, int decimals, int flags, int digits = 7) {
    NumberFormat f;
    f.width = width;
    f.decimals = decimals;
    f.flags = flags;
    f.digits = digits;
    return f;
}

std::string Format(const NumberFormat& f, double v) {
    char text[kNumberTextSize];
    const int n = FormatNumberWith(f, text, v);
    EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
    return std::string(text, static_cast<std::size_t>(n));
}

TEST(FormatNumber, FlagTable) {
    NumberFormat fixed_exponent = Fmt(0, 2, fmtf::kExponent);
    fixed_exponent.exponent_digits = 2;
    NumberFormat wide_exponent = Fmt(10, 0, fmtf::kExponent);
    wide_exponent.exponent_digits = 3;
    NumberFormat two_before = Fmt(0, 2, fmtf::kExponent);
    two_before.point_digits = 2;
    NumberFormat range = Fmt(0, 0, fmtf::kExponentOutside, 12);
    range.exponent_high = 11;
    NumberFormat stars = Fmt(3, 0, fmtf::kStars);
    NumberFormat padded = Fmt(8, 2, 0);
    padded.padding = '0';
    const Case cases[] = {
        // Fixed form, commas, decimals, rounding.
        {1000000.25, Fmt(0, 2, fmtf::kCommas, 12), "1,000,000.25"},
        {-1234567.5, Fmt(0, 1, fmtf::kCommas, 12), "-1,234,567.5"},
        {999.5, Fmt(0, 0, fmtf::kCommas), "1,000"},
        {1234.5678, Fmt(0, 2, 0), "1234.57"},
        {0.125, Fmt(0, 2, 0), "0.13"},
        {0.125, Fmt(0, 2, fmtf::kHalfDown), "0.12"},
        {0.1251, Fmt(0, 2, fmtf::kHalfDown), "0.13"},
        {9.995, Fmt(0, 2, 0), "10.00"},  // 7 significant digits round first
        {0.006, Fmt(0, 2, 0), "0.01"},
        {0.004, Fmt(0, 2, 0), "0.00"},
        {-0.001, Fmt(0, 2, 0), "0.00"},  // rounds to zero: no sign
        {0.0, Fmt(0, 2, 0), "0.00"},
        {0.0, Fmt(0, 0, 0), "0"},
        {123456789.0, Fmt(0, 2, 0), "123456800.00"},  // beyond 7 digits: zeros
        {5.0, Fmt(0, 0, fmtf::kKeepPoint), "5."},
        {0.25, Fmt(0, 2, fmtf::kNoLeadingZero), ".25"},
        {3.5, Fmt(0, 0, fmtf::kSignificant), "3.5"},
        {100.0, Fmt(0, 0, fmtf::kSignificant), "100"},
        {0.00123, Fmt(0, 0, fmtf::kSignificant), "0.00123"},
        // Signs, parentheses, '$', the trailing blank.
        {-5.0, Fmt(0, 0, fmtf::kParentheses), "(5)"},
        {-5.0, Fmt(6, 1, fmtf::kParentheses), " (5.0)"},
        {5.0, Fmt(0, 0, fmtf::kSign), "+5"},
        {-5.0, Fmt(0, 0, fmtf::kDollar), "-$5"},
        {-5.0, Fmt(0, 0, fmtf::kDollar | fmtf::kParentheses), "($5)"},
        {5.0, Fmt(0, 0, fmtf::kTrailingBlank), "5 "},
        // Width: padding, left alignment, no padding, stars.
        {1.5, Fmt(8, 2, 0), "    1.50"},
        {1.5, padded, "00001.50"},
        {1.5, Fmt(-8, 2, 0), "1.50    "},
        {1.5, Fmt(8, 2, fmtf::kNoPadding), "1.50"},
        {12345.0, stars, "***"},
        {12345.0, Fmt(3, 0, 0), "12345"},
        {123.0, stars, "123"},
        // Exponent forms.
        {1234.5, Fmt(0, 2, fmtf::kExponent), "1.23E3"},
        {1234.5, Fmt(0, 2, fmtf::kExponent | fmtf::kExponentPlus), "1.23E+3"},
        {1234.5, fixed_exponent, "1.23E 03"},
        // In a width the mantissa has the room the exponent's fixed digits
        // and a sign's two parentheses leave.
        {1234.5, wide_exponent, "1.235E 003"},
        {-1234.5, Fmt(10, 0, fmtf::kExponent | fmtf::kParentheses), "(1.2345E3)"},
        {-1234.5, Fmt(10, 0, fmtf::kExponent), "-1.23450E3"},
        {0.0012345, fixed_exponent, "1.23E-03"},
        {1234.5, two_before, "12.35E2"},
        {0.0, Fmt(0, 2, fmtf::kExponent), "0.00E0"},
        {-9.99e9, Fmt(0, 1, fmtf::kExponent), "-1.0E10"},
        {1e15, range, "1E15"},
        {1e11, range, "100000000000"},
        // 0x4: too wide for the room, or only zeros (sign character on).
        {123456789.0, Fmt(8, 0, fmtf::kExponentWide, 12), "1.2346E8"},
        {12345.0, Fmt(8, 0, fmtf::kExponentWide), "   12345"},
        {0.001, Fmt(8, 2, fmtf::kExponentWide), "+1.00E-3"},
        {1234567.0, Fmt(8, 0, fmtf::kExponentWide | fmtf::kCommas, 12), "+1.235E6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.value), c.text) << c.value << " flags " << c.format.flags;
}

TEST(FormatNumber, UsesTheRuntimesFormatAndNoLocale) {
    rtasm::TestRuntime rt;
    rt->fmt = Fmt(0, 3, fmtf::kCommas, 12);
    char text[kNumberTextSize];
    ASSERT_EQ(FormatNumber(text, 1234.5), 9);
    EXPECT_STREQ(text, "1,234.500");
}

TEST(FormatNumber, NeverWritesPastItsBuffer) {
    const double values[] = {1e300, -1e-300, 1e256, 9.999999999e255, NAN, INFINITY, -INFINITY};
    const int flags[] = {0, fmtf::kExponent, 0x7FFF, fmtf::kCommas | fmtf::kSignificant};
    for (double v : values)
        for (int f : flags)
            for (int w : {-29, -1, 0, 1, 29, 1000})
                for (int d : {0, 30, 100}) {
                    NumberFormat fmt = Fmt(w, d, f, 30);
                    fmt.exponent_digits = 60;
                    fmt.point_digits = 40;
                    const std::string s = Format(fmt, v);
                    EXPECT_LT(s.size(), static_cast<std::size_t>(kNumberTextSize));
                }
}

// How many random values the printf cross-check takes (environment
// RUNTIME_FORMAT_VALUES, default one million).
long ValueCount() {
    const char* e = std::getenv("RUNTIME_FORMAT_VALUES");
    const long n = e ? std::atol(e) : 0;
    return n > 0 ? n : 1000000;
}

// Plain numbers (no flags) against printf's "%*.*f": values that are exact
// decimals of at most the significant digits, and uniform values away from
// a rounding tie (printf rounds the binary value, FormatNumber its
// significant digits).
TEST(FormatNumber, PlainCasesAgreeWithPrintf) {
    std::mt19937_64 rng(24);
    const long n = ValueCount();
    long compared = 0, skipped = 0;
    for (long i = 0; i < n; ++i) {
        const int sig = i % 2 ? 12 : 7;
        const int decimals = static_cast<int>(rng() % 5);
        const int width = static_cast<int>(rng() % 24);
        double v;
        if (i % 4 < 2) {
            // m / 10^d with m of at most `sig` digits.
            const long long limit = sig == 7 ? 10000000LL : 1000000000000LL;
            const long long m =
                static_cast<long long>(rng() % static_cast<unsigned long long>(limit));
            v = static_cast<double>(m) / std::pow(10.0, decimals);
            if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) continue;  // rounds to zero
            if (static_cast<long long>(std::floor(std::log10(m + 0.5))) + 1 > sig) continue;
        } else {
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            // At most sig - 2 digits up to the last decimal.
            v = u(rng) *
                std::pow(10.0, static_cast<int>(rng() % static_cast<unsigned>(sig - 2 - decimals)));
            const double scaled = std::fabs(v) * std::pow(10.0, decimals);
            const int kept = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1 + decimals;
            const double band = 2.0 * std::pow(10.0, -(sig - kept));
            if (kept > sig - 2 || scaled < 0.5 ||
                std::fabs(scaled - std::floor(scaled) - 0.5) < band) {
                ++skipped;
                continue;
            }
        }
        if (rng() % 2) v = -v;
        char expected[128];
        std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, v);
        const std::string got = Format(Fmt(width, decimals, 0, sig), v);
        ++compared;
        if (got != expected) {
            ADD_FAILURE() << "value " << v << " width " << width << " decimals " << decimals
                          << " digits " << sig << ": " << got << " against " << expected;
            break;
        }
    }
    EXPECT_GT(compared, n * 8 / 10);
    EXPECT_LT(skipped, n / 10);
}

}  // namespace
