// The intrinsic functions: dates both ways, number texts, random numbers,
// set members and their values, table interpolation, bits, record counts,
// file-name extensions and the clock.
#include "runtime/intrinsics/intrinsics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "foundation/support/date_text.h"
#include "runtime/files/file_units.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

using rtasm::Symbols;
using rtasm::TestRuntime;

// The order picks the layout: 0 and 1 put the month first, 2 and 3 the day, and the odd ones print
// four year digits. A date without a century counts from 1900, so 991231 in order 1 gives
// 12/31/1999, and 50704 in order 0 gets its leading zeros back as 07/04/05.
TEST(Dates, ToText) {
    struct {
        std::int32_t date;
        int order;
        const char* text;
    } const cases[] = {
        {20011231, 0, "12/31/01"},   {20011231, 1, "12/31/2001"}, {20011231, 2, "31/12/01"},
        {20011231, 3, "31/12/2001"}, {991231, 1, "12/31/1999"},   {991231, 3, "31/12/1999"},
        {50704, 0, "07/04/05"},      {0, 1, "00/00/1900"},
    };
    for (const auto& c : cases) {
        // Room for the ten characters of the longest layout and the closing NUL.
        char text[11];
        const int n = DateToText(c.date, text, c.order);
        EXPECT_STREQ(text, c.text) << c.date << " order " << c.order;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

// Parts left out count as zero: "12" is month 12 with no day or year, hence 1200. A bad month, day
// or year gives error 112, 113 or 114 and date 0. For an accepted date io_status is 0, or the
// one-based place of the first character left over: the x of 12/31/99x is character 9.
TEST(Dates, FromText) {
    TestRuntime rt;
    struct {
        const char* text;
        std::int32_t date;
        int error;
        int status;
    } const cases[] = {
        {"12/31/99", 991231, 0, 0},   {"  7-4", 704, 0, 0},        {"12", 1200, 0, 0},
        {"1/2/2024", 20240102, 0, 0}, {"12/31/99x", 991231, 0, 9}, {"13/01/99", 0, 112, 0},
        {"12/32/99", 0, 113, 0},      {"12/31/-1", 0, 114, 0},     {"0/0/0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        rt->error = 0;
        EXPECT_EQ(TextToDate(c.text, static_cast<int>(std::strlen(c.text))), c.date) << c.text;
        EXPECT_EQ(rt->error, c.error) << c.text;
        // The status column of a failing row is only a filler; nothing is expected of io_status
        // after an error.
        if (c.error == 0) {
            EXPECT_EQ(rt->io_status, c.status) << c.text;
        }
    }
}

// decimals_state is 0 for a whole number and otherwise the count of decimals plus one: 12.5 gives
// 2, 0.25 gives 3, and an exponent without a point gives 1. io_status is the one-based place where
// reading stopped, 4 for the second point of 1.2.3. An exponent letter without digits is not
// taken, so 7e stays 7 and stops at 2. A d or Q exponent also sets double_precision.
TEST(TextToReal, Table) {
    TestRuntime rt;
    struct {
        const char* text;
        double value;
        int decimals;
        int status;
        bool double_precision;
    } const cases[] = {
        {"  12.5", 12.5, 2, 0, false},
        {"-3", -3, 0, 0, false},
        {"+0.25", 0.25, 3, 0, false},
        {"1.5e3", 1500, 2, 0, false},
        {"1e+2", 100, 1, 0, false},
        {"2d2", 200, 1, 0, true},
        {"1Q-2", 0.01, 1, 0, true},
        {"7e", 7, 0, 2, false},
        {"7ex", 7, 0, 2, false},
        {"", 0, 0, 0, false},
        {"   ", 0, 0, 0, false},
        {"1.2.3", 1.2, 2, 4, false},
        {"12abc", 12, 0, 3, false},
        {".5", 0.5, 2, 0, false},
        {"123456789012345678901234", 1.2345678901234568e23, 0, 0, false},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the flag a d or Q row sets cannot show up in the next one.
        rt->double_precision = false;
        EXPECT_DOUBLE_EQ(RtTextToReal(c.text, static_cast<int>(std::strlen(c.text))), c.value)
            << c.text;
        EXPECT_EQ(rt->decimals_state, c.decimals) << c.text;
        EXPECT_EQ(rt->io_status, c.status) << c.text;
        EXPECT_EQ(rt->double_precision, c.double_precision) << c.text;
    }
}

TEST(TextToReal, AgreesWithStrtod) {
    TestRuntime rt;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        char text[40];
        // The power runs from -20 to 19, so the values reach from far below one to about 1e25.
        const double v = u(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
        // Digits a double holds: 15 significant ones, plain or with an exponent.
        std::snprintf(text, sizeof text, i % 2 || std::fabs(v) >= 1e9 ? "%.15g" : "%.6f", v);
        const double expected = std::strtod(text, nullptr);
        const double got = RtTextToReal(text, static_cast<int>(std::strlen(text)));
        // Status 0 shows that the whole text was taken, which the comparison of values alone would
        // not.
        ASSERT_EQ(rt->io_status, 0) << text;
        // Plain decimals come out exact; an exponent and decimals together
        // take two steps and may land one unit of the last place away.
        if (std::strchr(text, 'e'))
            ASSERT_NEAR(got, expected, std::fabs(expected) * 4e-16) << text;
        else
            ASSERT_EQ(got, expected) << text;
    }
}

TEST(Random, DrawsFromTheSeed) {
    TestRuntime rt;
    std::uint32_t s = 566387;
    // A copy of the generator, kept in step with the runtime's: it must be called once for each
    // RtRandom that draws, in the same order. A state below 1048576 times 1027 stays under 2^32,
    // so the product does not wrap.
    auto next = [&] {
        s = s * 1027 % 1048576;
        return s / 1048576.0;
    };
    EXPECT_EQ(RtRandom(nullptr, 0), next());
    EXPECT_EQ(RtRandom(nullptr, 0), next());
    const double seed[] = {10.0};
    // A seed is added to the fixed start 566387, not to the current state, so the draw does not
    // depend on those before it.
    s = 566397;
    EXPECT_EQ(RtRandom(seed, 1), next());
    // Two values are a range without a seed: the sequence goes on and the draw is scaled between
    // the second value and the first, here 1 + 4r.
    const double range[] = {5.0, 1.0};
    const double r = next();
    EXPECT_EQ(RtRandom(range, 2), 1.0 + 4.0 * r);
    // Three values are the seed and then the range. A state of 0 draws 0, which leaves the lower
    // end, 10.
    const double reseeded[] = {-566387.0, 20.0, 10.0};  // s = 0 after the seed
    EXPECT_EQ(RtRandom(reseeded, 3), 10.0);
    const double wrapped[] = {2e6};
    // The sum 2566387 is above the modulus and wraps to 469235.
    s = static_cast<std::uint32_t>(std::fmod(566387.0 + 2e6, 1048576.0));
    EXPECT_EQ(RtRandom(wrapped, 1), next());
    EXPECT_LT(rt->random_state, 1048576u);
}

TEST(Random, FirstDrawWithoutASeed) {
    TestRuntime rt;
    // A fresh runtime starts at 566387 by itself; the first draw is 768345 / 1048576, about 0.733.
    EXPECT_EQ(RtRandom(nullptr, 0), static_cast<double>(566387ull * 1027 % 1048576) / 1048576);
}

// Each test gets a set of five with an empty member list and no value variable, so only direct
// members work until Values() is called.
class SetTest : public ::testing::Test {
  protected:
    SetTest() {
        set_ = syms_.Set("S", 5);
        SetSymWord(static_cast<std::uint32_t>(SetMemberList(set_)), 0, 0);  // empty list
    }
    // The qualified name is needed: inside the class a plain Members would find this method
    // itself.
    std::vector<std::int32_t> Members() { return rtasm::Members(set_); }
    // A value variable of the set: singles in the value area.
    void Values(std::vector<float> values) {
        // Taken before the loop moves the top on, because the variable must point at the first
        // value.
        const std::uint32_t at = rt_->values.used;
        for (float v : values) {
            std::int32_t w;
            // Copies the bits of the float; a conversion to an integer would lose the fraction.
            std::memcpy(&w, &v, sizeof w);
            SetValueWord(rt_->values.used++, w);
        }
        const std::uint32_t var =
            syms_.Variable("V", {.size = static_cast<std::int32_t>(values.size()),
                                 .data = static_cast<std::int32_t>(at)});
        // This word ties the values to the set. Without it an element above the set's size ends in
        // error 522.
        SetSymWord(set_, symw::kSetValueVariable, static_cast<std::int32_t>(var));
    }

    TestRuntime rt_;
    Symbols syms_;
    std::uint32_t set_ = 0;
};

TEST_F(SetTest, AddMembers) {
    SetAddMember(set_, 3);
    // The fraction is cut off, so 2.7 adds member 2; the list keeps the order of adding.
    SetAddMember(set_, 2.7);
    SetAddMember(set_, 5);
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{3, 2, 5}));
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(SetTest, FullListIs521) {
    for (int i = 1; i <= 5; ++i)
        SetAddMember(set_, i);
    EXPECT_EQ(rt_->error, 0);
    // Member 1 is already in the list, yet adding it to a full list still fails, and io_status
    // names the set.
    SetAddMember(set_, 1);
    EXPECT_EQ(rt_->error, kErrSetFull);
    EXPECT_EQ(rt_->io_status, static_cast<std::int32_t>(set_));
    EXPECT_EQ(Members().size(), 5u);
}

TEST_F(SetTest, ElementsBeyondTheSetAreLookedUpAmongItsValues) {
    Values({10, 20, 30, 40, 50});
    // Every element here is above 5, the size of the set, and so is searched for as a value. 25
    // lies between 20 and 30 and gives member 2; 99 is past the last value and gives 5, and 9.5 is
    // before the first and gives 1.
    struct {
        double element;
        std::int32_t member;
    } const cases[] = {{25, 2},    {20, 1},  // 20 - 0.000001 is below 20 in single precision
                       {20.01, 2}, {50, 5},  // but not at 50: the tolerance is lost there
                       {99, 5},    {9.5, 1}};
    for (const auto& c : cases) {
        // Empties the list again, so that it holds just this row's member.
        SetSymWord(static_cast<std::uint32_t>(SetMemberList(set_)), 0, 0);
        SetAddMember(set_, c.element);
        EXPECT_EQ(Members(), std::vector<std::int32_t>{c.member}) << c.element;
    }
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(SetTest, UnknownElementsAre522) {
    SetAddMember(set_, 7);  // no values
    EXPECT_EQ(rt_->error, kErrNotMember);
    EXPECT_EQ(rt_->io_status, static_cast<std::int32_t>(set_));
    rt_->error = 0;
    Values({1, 2, 3, 4, 5});
    // Element 0 is refused although the set now has values.
    SetAddMember(set_, 0);
    EXPECT_EQ(rt_->error, kErrNotMember);
    EXPECT_TRUE(Members().empty());
}

TEST(Tables, Interpolate) {
    const float x[] = {1, 2, 4};
    const float y[] = {10, 20, 40};
    // Inside the table the result is linear: 3 is halfway from 2 to 4, so 20 + 0.5 * 20 = 30.
    // Outside it the end value holds: 0.5 gives 10 and 5 gives 40.
    const struct {
        double v;
        double y;
    } cases[] = {{0.5, 10}, {1, 10}, {1.5, 15}, {3, 30}, {4, 40}, {5, 40}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TableInterpolate(y, x, c.v, 3), c.y) << c.v;
    // Two equal x values must not lead to a division by their difference, 0; the first y is the
    // answer.
    const float flat_x[] = {1, 1, 2};
    EXPECT_EQ(TableInterpolate(y, flat_x, 1, 3), 10);
    EXPECT_EQ(TableInterpolate(y, x, 1, 0), 0);
}

TEST(Tables, InterpolateVariables) {
    TestRuntime rt;
    Symbols syms;
    const std::uint32_t set = syms.Set("P", 3);
    // Appends the floats to the value area and returns a variable over them, indexed by the set P.
    auto put = [&](std::vector<float> v) {
        const std::uint32_t at = rt->values.used;
        for (float f : v) {
            std::int32_t w;
            std::memcpy(&w, &f, sizeof w);
            SetValueWord(rt->values.used++, w);
        }
        return syms.Variable("T", {.size = 3,
                                   .data = static_cast<std::int32_t>(at),
                                   .dims = {static_cast<std::int32_t>(set)}});
    };
    const std::uint32_t x = put({0, 10, 20});
    const std::uint32_t y = put({100, 200, 400});
    // The x table comes first here, unlike in TableInterpolate. 15 is halfway from 10 to 20, so
    // the result is 200 + 0.5 * 200.
    EXPECT_EQ(VarInterpolate(15, x, y), 300.0f);
    EXPECT_EQ(VarInterpolate(-5, x, y), 100.0f);
    // Shares the data of y, but its dimension of -2 counts only two values, so 30 stops at 200 and
    // never reaches 400.
    const std::uint32_t bare =
        syms.Variable("B", {.size = 2, .data = VarDataAddress(y), .dims = {-2}});
    EXPECT_EQ(VarInterpolate(30, x, bare), 200.0f) << "a bare count of 2";
    // Given no data address, the variable yields 0 and an error.
    const std::uint32_t empty =
        syms.Variable("E", {.size = 3, .dims = {static_cast<std::int32_t>(set)}});
    EXPECT_EQ(VarInterpolate(5, x, empty), 0.0f);
    EXPECT_NE(rt->error, 0);
}

// Bits count from the low end of the first byte: bit 15 is bit 7 of the second byte, 0x80. A bit
// outside the bytes reads as 0.
TEST(Bits, Test) {
    const std::uint8_t bytes[] = {0x01, 0x80};
    EXPECT_EQ(BitTest(bytes, 2, 0), 1);
    EXPECT_EQ(BitTest(bytes, 2, 1), 0);
    EXPECT_EQ(BitTest(bytes, 2, 15), 1);
    EXPECT_EQ(BitTest(bytes, 2, 8), 0);
    EXPECT_EQ(BitTest(bytes, 2, 16), 0);
    EXPECT_EQ(BitTest(bytes, 2, -1), 0);
}

TEST(Records, CountOfAFixedRecordCursor) {
    TestRuntime rt;
    Symbols syms;
    std::vector<std::int32_t> cursor(cursorw::kWords, 0);
    cursor[cursorw::kKind] = 1;
    cursor[cursorw::kRecordSize] = 8;
    cursor[cursorw::kRecordedLength] = 100;
    const std::uint32_t c = syms.Words(cursor);
    // 100 bytes over records of 8; the part of a record is kept, not rounded.
    EXPECT_EQ(VarRecordCount(c), 12.5);
    SetSymWord(c, cursorw::kKind, 3);
    EXPECT_EQ(VarRecordCount(c), 0.0);
    // Back to kind 1, so that the 0 that follows can come only from the length.
    SetSymWord(c, cursorw::kKind, 1);
    SetSymWord(c, cursorw::kRecordedLength, 0);
    EXPECT_EQ(VarRecordCount(c), 0.0);
}

TEST(FileNames, DefaultExtension) {
    TestRuntime rt;
    // A dot in first place does not start an extension, so .profile gets one. A later dot stops
    // the adding even when it stands in a directory name, as in a.b/c.
    const struct {
        const char* name;
        const char* result;
    } cases[] = {{"report", "report.xeq"},
                 {"report.txt", "report.txt"},
                 {".profile", ".profile.xeq"},
                 {"a.b/c", "a.b/c"}};
    for (const auto& c : cases) {
        std::strcpy(rt->line, c.name);
        AddDefaultExtension("xeq");
        EXPECT_STREQ(rt->line, c.result);
    }
    // With kLineBytes - 2 characters in the line, the four of .xeq no longer fit.
    std::memset(rt->line, 'x', kLineBytes - 2);
    rt->line[kLineBytes - 2] = 0;
    AddDefaultExtension("xeq");
    EXPECT_EQ(std::strlen(rt->line), static_cast<std::size_t>(kLineBytes - 2))
        << "no room: as it was";
}

TEST(Math, Cotangent) {
    TestRuntime rt;
    EXPECT_NEAR(RtCotangent(std::atan(1.0)), 1.0, 1e-12);
    EXPECT_EQ(RtCotangent(0.0), 0.0);
    EXPECT_EQ(rt->error, kErrMathDomain);
    rt->error = 0;
    // With the option off the result is still 0, but no error is set.
    rt->math_error_option = false;
    EXPECT_EQ(RtCotangent(0.0), 0.0);
    EXPECT_EQ(rt->error, 0);
}

// The seconds are the last two of the eight characters; only those are read, so the array needs no
// closing NUL.
int Seconds() {
    char t[8];
    TimeText(t, 8);
    return (t[6] - '0') * 10 + (t[7] - '0');
}

TEST(Clock, WaitsForTheSecondsToMoveOn) {
    TestRuntime rt;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RtClockValue(59), 1.0);
    EXPECT_EQ(RtClockValue(0), 0.0);
    // 59 and 0 must return at once; half a second leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const int before = Seconds();
    EXPECT_EQ(RtClockValue(60), 1.0);  // waits 60 mod 59 = 1 second
    // Compared for a change, not for one more, because 59 is followed by 0.
    EXPECT_NE(Seconds(), before);
}

}  // namespace
