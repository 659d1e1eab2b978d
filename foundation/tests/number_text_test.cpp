/*
 * Checks the conversions between numbers and decimal text: powers of ten, rounding of digit
 * strings, doubles to digits, and integers both ways. Tables of fixed cases pin the edge values,
 * such as carries, ties, out-of-range input and INT_MIN. The double-to-digits conversion is also
 * run over 600000 pseudo-random values against DigitsByDefinition, a plain digit-by-digit loop
 * kept here as the reference. In both, the digits read as a fraction 0.ddd times ten to the
 * exponent, so 1234.567 gives "1234567" with exponent 4.
 */
#include "foundation/support/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

// The result does not simply grow with n: 400 gives infinity, while 9999 and 12000 give 0, as do
// -400 and INT_MIN.
TEST(PowerOfTen, Table) {
    struct Case {
        int n;
        double expected;
    } cases[] = {
        {0, 1.0},    {1, 10.0},    {3, 1000.0},  {-2, 0.01},  {22, 1e22},     {-1, 0.1},
        {9999, 0.0}, {-9999, 0.0}, {12000, 0.0}, {-400, 0.0}, {INT_MIN, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PowerOfTen(c.n), c.expected) << c.n;
    // Near the ends of the range the check is relative, to one part in 10^12, which is looser than
    // the four units in the last place that EXPECT_DOUBLE_EQ allows.
    EXPECT_NEAR(PowerOfTen(308) / 1e308, 1.0, 1e-12);
    EXPECT_NEAR(PowerOfTen(-300) / 1e-300, 1.0, 1e-12);
    EXPECT_TRUE(std::isinf(PowerOfTen(400)));  // beyond the double range
}

// The text keeps the length asked for even when the carry runs off the front: "997" cut to 2
// becomes "10", and the result 1 tells the caller to raise its exponent. RealToDigitText instead
// makes the text one digit longer.
TEST(RoundDigitText, Table) {
    struct Case {
        const char* digits;
        int position;
        const char* expected;
        int result;
    } cases[] = {
        {"125", 2, "12", 0},   // a final 5 does not carry
        {"1251", 2, "13", 0},  // a 5 with more after it does
        {"997", 2, "10", 1},   // carry off the front
        {"124", 2, "12", 0},   {"959", 1, "1", 1},   {"9", 0, "", 1},
        {"4", 0, "", 0},       {"123", 3, "123", 0},  // position at the end: unchanged
        {"1996", 3, "200", 0},
    };
    for (const Case& c : cases) {
        // The rounding happens in place, so the literal is copied to a writable buffer first.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.digits);
        const int len = static_cast<int>(std::string(c.digits).size());
        EXPECT_EQ(RoundDigitText(buf, c.position, len), c.result) << c.digits << "@" << c.position;
        EXPECT_STREQ(buf, c.expected) << c.digits << "@" << c.position;
    }
}

// Ties round up here, unlike in RoundDigitText: 125.0 to 2 digits is "13". Magnitudes such as
// 1e-257 and 1e257, and NaN, come out as zeros with exponent 0 and no sign.
TEST(RealToDigitText, Table) {
    struct Case {
        double value;
        int count;
        const char* digits;
        int exponent;
        int negative;
    } cases[] = {
        {9.96, 2, "100", 2, 0},  // carry off the front: one digit longer
        {0.0, 2, "00", 0, 0},
        {1e-257, 3, "000", 0, 0},
        {-1e257, 2, "00", 0, 0},
        {1234.567, 7, "1234567", 4, 0},
        {-0.004, 3, "400", -2, 1},
        {0.05, 1, "5", -1, 0},
        {1.0, 1, "1", 1, 0},
        {123.0, 2, "12", 3, 0},
        {125.0, 2, "13", 3, 0},
        {0.5, 0, "1", 1, 0},  // zero digits asked, first digit 5 or more
        {0.4, 0, "", 0, 0},   // zero digits asked, first digit below 5
        {1e256, 1, "1", 257, 0},
        {2.5, 40, "250000000000000000000000000000", 1, 0},  // count clamped to 30
        {std::nan(""), 2, "00", 0, 0},
    };
    for (const Case& c : cases) {
        char buf[kDigitTextSize];
        // No case expects -99, so an output the call leaves unset shows up as a failure.
        int exponent = -99, negative = -99;
        RealToDigitText(c.value, c.count, &exponent, &negative, buf);
        EXPECT_STREQ(buf, c.digits) << c.value << " x" << c.count;
        EXPECT_EQ(exponent, c.exponent) << c.value;
        EXPECT_EQ(negative, c.negative) << c.value;
    }
}

TEST(RealToDigitText, OnlyEighteenDigitsAreComputed) {
    char buf[kDigitTextSize];
    int exponent = 0, negative = 0;
    RealToDigitText(1.0 / 3.0, 25, &exponent, &negative, buf);
    const std::string digits(buf);
    ASSERT_EQ(digits.size(), 25u);
    // Indexes 16 and 17 are left unchecked, since a double holds only about 16 decimal digits of
    // 1/3; from index 18 on the text is zero fill.
    EXPECT_EQ(digits.substr(0, 16), std::string(16, '3'));
    EXPECT_EQ(digits.substr(18), std::string(7, '0'));
    EXPECT_EQ(exponent, 0);
}

TEST(RealToDigitText, DigitsMatchThePrintedValue) {
    // Exact powers and small integers come out digit for digit.
    const double values[] = {1.0, 7.0, 42.0, 1e10, 123456789.0, 0.125, 1e-5, 65536.0};
    for (double v : values) {
        char buf[kDigitTextSize];
        int exponent = 0, negative = 0;
        RealToDigitText(v, 15, &exponent, &negative, buf);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.14e", v);  // d.dddddddddddddde+XX
        std::string e(expected);
        // Drops the point at index 1 and joins the 1 + 14 digits. The printed form has one digit
        // before the point, hence the + 1 on its exponent: 42 prints as 4.2e+01 and has exponent
        // 2.
        std::string mantissa = e.substr(0, 1) + e.substr(2, 14);
        EXPECT_EQ(std::string(buf), mantissa) << v;
        EXPECT_EQ(exponent, std::stoi(e.substr(e.find('e') + 1)) + 1) << v;
    }
}

namespace {

// The digits as their definition makes them: v scaled into [1, 10) by the
// powers 10^256 .. 10, then each digit the integer part d of v (9 when
// rounding gave 10) and v := (v - d) x 10 in doubles; count + 1 digits (18
// at most computed), the last one rounding the rest half up.
std::string DigitsByDefinition(double value, int count, int* exponent) {
    const double ladder[] = {1e256, 1e128, 1e64, 1e32, 1e16, 1e8, 1e4, 1e2, 1e1};
    const int steps[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    double v = std::fabs(value);
    // Starts at 1 because 1.0 is 0.1 x 10^1. For 1234.567 the steps 1e2 and 1e1 apply, giving
    // 1.234567 and 1 + 2 + 1 = 4; for 0.05 only 1e2 applies, giving 5 and 1 - 2 = -1.
    int exp = 1;
    if (v >= 10.0) {
        for (int i = 0; i < 9; ++i)
            if (v >= ladder[i]) v /= ladder[i], exp += steps[i];
    } else if (v < 1.0) {
        for (int i = 0; i < 9; ++i)
            if (v * ladder[i] < 10.0) v *= ladder[i], exp -= steps[i];
    }
    // Rounding in the scaling steps can leave v just outside [1, 10); one more step brings it
    // back.
    if (v >= 10.0)
        v /= 10.0, ++exp;
    else if (v < 1.0)
        v *= 10.0, --exp;
    // The extra place holds the rounding digit. Places from index 18 on stay '0', so a count of 18
    // or more never rounds up.
    std::string d(static_cast<std::size_t>(count) + 1, '0');
    for (int i = 0; i <= count && i < 18; ++i) {
        int digit = static_cast<int>(v);
        digit = digit > 9 ? 9 : digit < 0 ? 0 : digit;
        v = (v - digit) * 10.0;
        d[static_cast<std::size_t>(i)] = static_cast<char>('0' + digit);
    }
    // 9.96 to 2 digits: the third digit carries through both nines, i reaches -1, and the result
    // is "100" with the exponent raised from 1 to 2. With count 0 there is nothing to carry
    // through, so 0.5 gives "1" at once.
    if (d[static_cast<std::size_t>(count)] >= '5') {
        int i = count - 1;
        while (i >= 0 && d[static_cast<std::size_t>(i)] == '9')
            d[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            *exponent = exp + 1;
            return "1" + std::string(static_cast<std::size_t>(count), '0');
        }
        ++d[static_cast<std::size_t>(i)];
    }
    d.resize(static_cast<std::size_t>(count));
    *exponent = exp;
    return d;
}

}  // namespace

// Random bit patterns (every magnitude the digits cover, and mantissas that
// put the rounding digit anywhere), decimal-looking values and values a hair
// from a tie: the same digits and exponent as the definition.
TEST(RealToDigitText, DigitsAsTheDoubleLoopMakesThem) {
    std::mt19937_64 rng(2026);
    // Biased exponents for 2^-850 to 2^850, about 10^-256 to 10^256. The sign bit stays clear; the
    // sign is drawn separately below.
    std::uniform_int_distribution<int> exponent_bits(1023 - 850, 1023 + 850);
    for (int i = 0; i < 600000; ++i) {
        double v = 0;
        if (i % 3 == 0) {
            const std::uint64_t bits =
                (rng() & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t(exponent_bits(rng)) << 52;
            std::memcpy(&v, &bits, sizeof v);
        } else if (i % 3 == 1) {
            v = static_cast<double>(rng() % 1000000000000ULL) / std::pow(10.0, rng() % 20);
        } else {
            // For example 12.345 moved to the next double up or down, so that rounding to 4 digits
            // is decided by the last bits.
            v = std::nextafter((static_cast<double>(rng() % 100000) + 0.5) / 100.0,
                               rng() % 2 ? 1e300 : -1e300);
        }
        if (rng() % 2) v = -v;
        const int count = static_cast<int>(rng() % 31);
        char buf[kDigitTextSize];
        int exponent = 0, negative = 0, expected_exponent = 0;
        RealToDigitText(v, count, &exponent, &negative, buf);
        const std::string expected = DigitsByDefinition(v, count, &expected_exponent);
        // A mantissa near 2 can push the largest values past 1e256, and the decimal-looking ones
        // can be 0. There the function gives plain zeros, which the definition does not model.
        if (std::fabs(v) < 1e-256 || std::fabs(v) > 1e256) continue;
        ASSERT_EQ(std::string(buf), expected) << v << " count " << count;
        ASSERT_EQ(exponent, expected_exponent) << v << " count " << count;
        ASSERT_EQ(negative, v < 0 ? 1 : 0);
    }
}

// Mode 0 stops at a blank, mode 1 skips it, and mode -1 counts it as a zero digit, so "-12 3"
// reads as -12, -123 or -1203.
TEST(TextToInt, ModesAndPointer) {
    struct Case {
        const char* text;
        int mode;
        int value;
        int used;  // characters consumed
    } cases[] = {
        {"-12 3", 0, -12, 3},
        {"-12 3", 1, -123, 5},
        {"-12 3", -1, -1203, 5},
        {"+42x", 0, 42, 3},
        {"-+7", 0, -7, 3},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {" 5", 0, 0, 0},
        {" 5", 1, 5, 2},
        {"1\t2", 1, 12, 3},
        {"2147483647", 0, INT_MAX, 10},
        {"-2147483648", 0, INT_MIN, 11},
        {"4294967297", 0, 1, 10},  // wraps, never undefined
    };
    for (const Case& c : cases) {
        // The call moves p past what it consumed; text without a number, such as "abc", leaves it
        // where it was.
        const char* p = c.text;
        EXPECT_EQ(TextToInt(&p, c.mode), c.value) << c.text << " mode " << c.mode;
        EXPECT_EQ(p - c.text, c.used) << c.text << " mode " << c.mode;
    }
}

TEST(IntToText, Table) {
    const struct {
        int v;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-5, "-5"},
                 {1234567, "1234567"},
                 {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    // INT_MIN is the case to watch: its magnitude does not fit an int, so it cannot be negated
    // first and then converted.
    for (const auto& c : cases)
        EXPECT_STREQ(IntToText(c.v), c.text);
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, neither to the even
// neighbour nor towards plus infinity.
TEST(RoundHalfUp, Table) {
    const struct {
        double v, expected;
    } cases[] = {{0.5, 1.0},    {1.5, 2.0},      {2.5, 3.0}, {-0.5, -1.0},          {-2.5, -3.0},
                 {2.4999, 2.0}, {-2.4999, -2.0}, {0.0, 0.0}, {1e15 + 0.5, 1e15 + 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundHalfUp(c.v), c.expected) << c.v;
}
