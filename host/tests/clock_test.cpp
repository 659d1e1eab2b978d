// The replaceable clock behind GetTickCount, GetLocalTime and GetSystemTime.
#include "host/kernel/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Both readings stand still until a test assigns them, so expected times can be exact.
class FixedClock : public host::HostClock {
  public:
    DWORD ticks = 0;
    std::int64_t unix_ms = 0;
    DWORD TickCount() override { return ticks; }
    std::int64_t UnixTimeMs() override { return unix_ms; }
};

// Puts a fixed clock in place for one test and the system clock back after.
class ClockTest : public ::testing::Test {
  protected:
    // The host is given a pointer to a member of the fixture, so TearDown has to take it out
    // before the fixture is destroyed.
    void SetUp() override { host::SetHostClockForTest(&clock_); }
    void TearDown() override {
        host::SetHostClockForTest(nullptr);
        // TZ belongs to the whole process; it is set back, and tzset makes the library read it
        // again, so that a test's last zone does not linger.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    FixedClock clock_;
};

TEST_F(ClockTest, TickCountComesFromTheClockAndWraps) {
    clock_.ticks = 0xFFFFFFF0u;
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    clock_.ticks = 5;
    // Unsigned arithmetic counts across the wrap: 16 ticks from 0xFFFFFFF0 to 0, then 5 more, make
    // 21.
    EXPECT_EQ(GetTickCount() - 0xFFFFFFF0u, 21u);  // elapsed time survives the wrap
}

TEST_F(ClockTest, SystemAndLocalTimeWithMilliseconds) {
    // 2024-02-29 23:59:58.765 UTC, a Thursday.
    clock_.unix_ms = 1709251198765LL;
    // Days of the week count from Sunday as 0, so Thursday is 4. In TZ strings a minus sign means
    // east of Greenwich: CET-1 is one hour ahead.
    struct Case {
        const char* tz;
        WORD year, month, day, dow, hour, minute;
    } cases[] = {
        {"UTC", 2024, 2, 29, 4, 23, 59},
        {"CET-1", 2024, 3, 1, 5, 0, 59},     // an hour ahead: next day, next month
        {"EST5", 2024, 2, 29, 4, 18, 59},    // five hours behind
        {"IST-5:30", 2024, 3, 1, 5, 5, 29},  // half-hour offset
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        SYSTEMTIME local{};
        GetLocalTime(&local);
        EXPECT_EQ(local.wYear, c.year) << c.tz;
        EXPECT_EQ(local.wMonth, c.month) << c.tz;
        EXPECT_EQ(local.wDay, c.day) << c.tz;
        EXPECT_EQ(local.wDayOfWeek, c.dow) << c.tz;
        EXPECT_EQ(local.wHour, c.hour) << c.tz;
        EXPECT_EQ(local.wMinute, c.minute) << c.tz;
        EXPECT_EQ(local.wSecond, 58) << c.tz;
        EXPECT_EQ(local.wMilliseconds, 765) << c.tz;
        // Asked again under each zone, because the UTC answer must not move with TZ.
        SYSTEMTIME utc{};
        GetSystemTime(&utc);
        EXPECT_EQ(utc.wDay, 29) << c.tz;
        EXPECT_EQ(utc.wHour, 23) << c.tz;
        EXPECT_EQ(utc.wMilliseconds, 765) << c.tz;
    }
}

TEST_F(ClockTest, TimesBeforeNineteenSeventyKeepPositiveMilliseconds) {
    // The split into seconds and milliseconds has to round down: -1 ms is second -1 plus 999 ms.
    // Rounding toward zero would leave -1 ms, which an unsigned field cannot hold.
    clock_.unix_ms = -1;  // 1969-12-31 23:59:59.999
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wYear, 1969);
    EXPECT_EQ(utc.wSecond, 59);
    EXPECT_EQ(utc.wMilliseconds, 999);
    GetSystemTime(nullptr);  // ignored, no crash
}

// Runs without the fixture, on the system clock, so it can check only order and ranges.
TEST(SystemClock, TickCountDoesNotGoBackwards) {
    DWORD a = GetTickCount();
    DWORD b = GetTickCount();
    EXPECT_LE(a, b);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_LE(now.wMilliseconds, 999);
}

}  // namespace
