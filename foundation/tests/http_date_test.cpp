#include "foundation/http_date.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(HttpDateTest, FormatsWithFixedEnglishNames) {
    // Expected texts from Python's email.utils.formatdate(t, usegmt=True).
    struct {
        std::time_t t;
        const char* text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
    };
    // Whatever the process locale, the names stay English.
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const auto& c : cases) {
        char buf[64];
        EXPECT_EQ(FormatHttpTime(c.t, buf, sizeof buf), 29);
        EXPECT_STREQ(buf, c.text);
    }
    std::setlocale(LC_ALL, "C");

    char small[10];
    EXPECT_EQ(FormatHttpTime(0, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    std::tm bad{};
    bad.tm_mon = 12;
    char buf[64];
    EXPECT_EQ(FormatHttpDate(bad, buf, sizeof buf), -1);
}

class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

TEST(HttpDateTest, SlashDatesInThreeZones) {
    // Expected values from Python: mktime of local 23:59:59, gmtime of that,
    // mktime of the breakdown with daylight saving off.
    const std::vector<const char*> dates = {"1/15/2024",  "7/4/2023",   "3/10/2024",
                                            "10/27/2024", "12/31/1999", "2/29/2000"};
    struct {
        const char* tz;
        std::vector<std::time_t> expected;
    } zones[] = {
        {"UTC", {1705363199, 1688515199, 1710115199, 1730073599, 946684799, 951868799}},
        {"America/New_York",
         {1705399199, 1688547599, 1710147599, 1730105999, 946720799, 951904799}},
        {"Europe/Berlin", {1705355999, 1688504399, 1710107999, 1730066399, 946677599, 951861599}},
    };
    for (const auto& z : zones) {
        TimeZone tz(z.tz);
        for (std::size_t i = 0; i < dates.size(); ++i) {
            std::time_t t = 0;
            EXPECT_EQ(ParseSlashDate(dates[i], &t), 0) << z.tz << " " << dates[i];
            EXPECT_EQ(t, z.expected[i]) << z.tz << " " << dates[i];
        }
    }
}

TEST(HttpDateTest, SlashDateErrors) {
    TimeZone tz("UTC");
    std::time_t t = 123;
    EXPECT_EQ(ParseSlashDate(nullptr, &t), 0);
    EXPECT_EQ(t, 123);
    EXPECT_EQ(ParseSlashDate("1/1/2000", nullptr), 0);
    const char* bad[] = {"1/1/1899", "1/1/99", "", "x", "1/1", "1-1-2000", "1/1/99999999999"};
    for (const char* text : bad) {
        t = 123;
        EXPECT_EQ(ParseSlashDate(text, &t), -1) << text;
        EXPECT_EQ(t, -1) << text;
    }
}

}  // namespace
