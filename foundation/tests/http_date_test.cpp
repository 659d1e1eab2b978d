/*
 * Checks the HTTP date formatter and the slash-date parser against fixed expected values. Both
 * depend on process-wide state, so two scope objects set it up: one switches the C locale to
 * German, the other sets TZ. Each undoes its change in its destructor, so a test must keep the
 * object alive while it calls the functions. Tests that share a process must not run these scopes
 * in parallel.
 */
#include "foundation/net/http_date.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A German locale for the process, made with localedef in a temporary folder
// when the system has none installed; the process goes back to "C" after.
class GermanLocale {
  public:
    GermanLocale() {
        // Success here has already switched the process locale, and dir_ stays empty, so the
        // destructor has no folder to remove.
        if (std::setlocale(LC_ALL, kName) != nullptr) {
            ready_ = true;
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellocale.XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) return;
        // Stored before localedef runs, so the destructor removes the folder even when a later
        // step fails.
        dir_ = pattern;
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + dir_ + "/" + kName + "' > /dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        // glibc looks up locales in LOCPATH, so it must be set before setlocale is tried again.
        setenv("LOCPATH", dir_.c_str(), 1);
        ready_ = std::setlocale(LC_ALL, kName) != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool ready() const { return ready_; }

    static constexpr const char* kName = "de_DE.UTF-8";

  private:
    std::string dir_;
    bool ready_ = false;
};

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
        {1703980800, "Sun, 31 Dec 2023 00:00:00 GMT"},
        {1714521600, "Wed, 01 May 2024 00:00:00 GMT"},
        {1727740800, "Tue, 01 Oct 2024 00:00:00 GMT"},
    };
    // Servers read only the English names, whatever the process locale.
    GermanLocale german;
    if (!german.ready())
        GTEST_SKIP() << "locale " << GermanLocale::kName
                     << " is not installed and localedef could not make it "
                        "(the Debian package locales brings both)";
    // The locale really is German: the runtime's own names change.
    std::tm sunday{};
    sunday.tm_wday = 0;
    sunday.tm_mon = 11;
    char local[32];
    ASSERT_GT(std::strftime(local, sizeof local, "%a %b", &sunday), 0u);
    ASSERT_STREQ(local, "So Dez");
    for (const auto& c : cases) {
        char buf[64];
        // 29 is the text's length without the terminating null.
        EXPECT_EQ(FormatHttpTime(c.t, buf, sizeof buf), 29);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(HttpDateTest, RefusesShortBuffersAndFieldsOutOfRange) {
    char small[10];
    EXPECT_EQ(FormatHttpTime(0, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    std::tm bad{};
    // tm_mon runs from 0 to 11, so 12 is the first value out of range.
    bad.tm_mon = 12;
    char buf[64];
    EXPECT_EQ(FormatHttpDate(bad, buf, sizeof buf), -1);
}

class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        // An unset TZ differs from an empty one, so it is unset again rather than set to "".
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
    // The zone offset counts twice. For 7/4/2023 New York is 32400 seconds past UTC: 4 hours from
    // the daylight-time mktime, plus 5 from the second one in standard time.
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
        // Destroyed at the end of each pass, so the earlier TZ is back before the next zone is
        // set.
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
    // A null text counts as success and leaves the output untouched; a null output is accepted
    // too.
    EXPECT_EQ(ParseSlashDate(nullptr, &t), 0);
    EXPECT_EQ(t, 123);
    EXPECT_EQ(ParseSlashDate("1/1/2000", nullptr), 0);
    // A two-digit year is refused rather than read as 1999, and the last year exceeds a 32-bit
    // int.
    const char* bad[] = {"1/1/1899", "1/1/99", "", "x", "1/1", "1-1-2000", "1/1/99999999999"};
    for (const char* text : bad) {
        // Reset each time, so that the -1 found below was written by this call.
        t = 123;
        EXPECT_EQ(ParseSlashDate(text, &t), -1) << text;
        EXPECT_EQ(t, -1) << text;
    }
}

}  // namespace
