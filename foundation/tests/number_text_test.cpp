#include "foundation/support/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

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
    EXPECT_NEAR(PowerOfTen(308) / 1e308, 1.0, 1e-12);
    EXPECT_NEAR(PowerOfTen(-300) / 1e-300, 1.0, 1e-12);
    EXPECT_TRUE(std::isinf(PowerOfTen(400)));  // beyond the double range
}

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
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.digits);
        const int len = static_cast<int>(std::string(c.digits).size());
        EXPECT_EQ(RoundDigitText(buf, c.position, len), c.result) << c.digits << "@" << c.position;
        EXPECT_STREQ(buf, c.expected) << c.digits << "@" << c.position;
    }
}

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
        std::string mantissa = e.substr(0, 1) + e.substr(2, 14);
        EXPECT_EQ(std::string(buf), mantissa) << v;
        EXPECT_EQ(exponent, std::stoi(e.substr(e.find('e') + 1)) + 1) << v;
    }
}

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
    for (const auto& c : cases)
        EXPECT_STREQ(IntToText(c.v), c.text);
}

TEST(RoundHalfUp, Table) {
    const struct {
        double v, expected;
    } cases[] = {{0.5, 1.0},    {1.5, 2.0},      {2.5, 3.0}, {-0.5, -1.0},          {-2.5, -3.0},
                 {2.4999, 2.0}, {-2.4999, -2.0}, {0.0, 0.0}, {1e15 + 0.5, 1e15 + 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundHalfUp(c.v), c.expected) << c.v;
}
