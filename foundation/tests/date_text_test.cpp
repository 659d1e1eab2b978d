/*
 * Checks the date and clock texts in three ways: against fixed strings for known instants, against
 * Python's reading of the same instants in several zones, and, for the current time, against the
 * texts of the moments just before and after. The results depend on TZ, which is shared by the
 * whole process, so each test sets it through a scope object that puts the old value back. The
 * fields are filled to a given width, and the helpers surround the calls with guard characters to
 * catch writes past the end.
 */
#include "foundation/support/date_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Pins TZ for this process for the life of the object.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        const char* old = ::getenv("TZ");
        had_ = old != nullptr;
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (had_) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the environment first and then calls tzset, so that the C library's own zone data
    // follows it back.
    ~ZoneScope() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    // Keeps a TZ that was not set apart from one set to an empty string; the first must be removed
    // again, not set to empty.
    bool had_ = false;
    std::string old_;
};

// Gives fn a buffer of n characters plus four '#' guards, which must survive the call. With n = 0
// the guards are the whole buffer, so any write near its start is noticed.
std::string Field(void (*fn)(char*, int, int, std::time_t), int n, int options, std::time_t t) {
    std::string buf(static_cast<std::size_t>(n) + 4, '#');
    fn(buf.data(), n, options, t);
    EXPECT_EQ(buf.substr(static_cast<std::size_t>(n)), "####") << "wrote past the field";
    return buf.substr(0, static_cast<std::size_t>(n));
}

// Same guard check as Field, for the clock function, which takes no options.
std::string Clock(int n, std::time_t t) {
    std::string buf(static_cast<std::size_t>(n) + 4, '#');
    TimeTextAt(buf.data(), n, t);
    EXPECT_EQ(buf.substr(static_cast<std::size_t>(n)), "####") << "wrote past the field";
    return buf.substr(0, static_cast<std::size_t>(n));
}

// Python's own reading of the same instants, one line per case:
// "<zone> <epoch>|mm/dd/yy|dd-MON-yy|hh:mm:ss".
std::map<std::string, std::string> PythonTexts(const std::vector<std::string>& zones,
                                               const std::vector<long long>& instants) {
    // The "z:" prefix lets the script tell zones from instants in one argument list.
    std::ostringstream args;
    for (const auto& z : zones)
        args << " z:" << z;
    for (long long t : instants)
        args << " " << t;
    // The month name comes from email.utils, whose names are English in any locale. The day is
    // padded with a blank, not a zero, so 5 March 2026 reads " 5-MAR-26".
    const std::string script =
        "import os, sys, time, email.utils\n"
        "zones = [a[2:] for a in sys.argv[1:] if a.startswith('z:')]\n"
        "ts = [int(a) for a in sys.argv[1:] if not a.startswith('z:')]\n"
        "for z in zones:\n"
        "    os.environ['TZ'] = z\n"
        "    time.tzset()\n"
        "    for t in ts:\n"
        "        lt = time.localtime(t)\n"
        "        p = email.utils.formatdate(t, localtime=True).split()\n"
        "        named = ('%2d' % int(p[1])) + '-' + p[2].upper() + '-' + p[3][2:]\n"
        "        print('%s %d|%s|%s|%s' % (z, t, time.strftime('%m/%d/%y', lt), named,\n"
        "              time.strftime('%H:%M:%S', lt)))\n";
    // A name of its own: runs at the same time must not remove each other's.
    std::string path = ::testing::TempDir() + "date_text_check_XXXXXX.py";
    {
        // Replaces the X's inside path itself, so the later command and removal use the real name.
        // The 3 keeps the ".py" ending.
        const int fd = ::mkstemps(path.data(), 3);
        std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return {};
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = "LC_ALL=C python3 " + path + args.str();
    std::map<std::string, std::string> out;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return out;
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // Splits at the first bar only: the key is "UTC 1772712000" and the three texts stay
        // joined by their own bars.
        const auto bar = s.find('|');
        out[s.substr(0, bar)] = s.substr(bar + 1);
    }
    // Waits for Python to finish, so the script is removed only after its use.
    EXPECT_EQ(::pclose(p), 0);
    std::remove(path.c_str());
    return out;
}

}  // namespace

TEST(DateText, BothStylesAndFieldWidths) {
    ZoneScope utc("UTC");
    const std::time_t march5 = 1772712000;  // 2026-03-05 12:00:00 UTC
    EXPECT_EQ(Field(DateTimeStampAt, 9, kOptionNamedMonthDate, march5), " 5-MAR-26");
    EXPECT_EQ(Field(DateTimeStampAt, 9, 0, march5), "03/05/26 ");
    EXPECT_EQ(Field(DateTimeStampAt, 8, 0x1F, march5), " 5-MAR-2");  // cut to the field
    EXPECT_EQ(Field(DateTimeStampAt, 12, 0, march5), "03/05/26    ");
    EXPECT_EQ(Field(DateTimeStampAt, 0, 0, march5), "");
    EXPECT_EQ(Clock(8, march5), "12:00:00");
    // 3723 seconds are 1 h 2 min 3 s; the eight characters are then padded with blanks to ten.
    EXPECT_EQ(Clock(10, march5 + 3723), "13:02:03  ");
    EXPECT_EQ(Clock(5, march5), "12:00");
    EXPECT_EQ(Field(DateTimeStampAt, 9, kOptionNamedMonthDate, 1797067800), "12-DEC-26");
    // The last second of 1999 and, below, the first of 2000, whose year must read "00".
    EXPECT_EQ(Field(DateTimeStampAt, 9, kOptionNamedMonthDate, 946684799), "31-DEC-99");
    EXPECT_EQ(Field(DateTimeStampAt, 9, 0, 946684800), "01/01/00 ");
}

TEST(DateText, AgreesWithPythonAcrossZonesAndDaylightSaving) {
    const std::vector<std::string> zones = {"UTC", "America/New_York", "Europe/Berlin"};
    // The paired instants lie one second apart around a change: in New York 1772953199 is 01:59:59
    // and 1772953200 is already 03:00:00.
    const std::vector<long long> instants = {
        1772712000, 1772686799,  // 5 March; New York still on the 4th
        1772953199, 1772953200,  // New York springs forward
        1793512799, 1793512800,  // New York falls back
        1774745999, 1774746000,  // Berlin springs forward
        1792889999, 1792890000,  // Berlin falls back
        946684799,  946684800,   // the century turns
        1797067800,
    };
    const auto expected = PythonTexts(zones, instants);
    // 3 zones times 13 instants make 39 entries; a script that failed or stopped early ends the
    // test here.
    ASSERT_EQ(expected.size(), zones.size() * instants.size());
    for (const auto& zone : zones) {
        ZoneScope scope(zone.c_str());
        for (long long t : instants) {
            const std::string key = zone + " " + std::to_string(t);
            const auto it = expected.find(key);
            ASSERT_NE(it, expected.end()) << key;
            // Joined in the order of the script's output. The slash date takes 8 characters here,
            // as a ninth would add a blank that Python does not print.
            const std::string mine = Field(DateTimeStampAt, 8, 0, t) + "|" +
                                     Field(DateTimeStampAt, 9, kOptionNamedMonthDate, t) + "|" +
                                     Clock(8, t);
            EXPECT_EQ(mine, it->second) << key;
        }
    }
}

TEST(DateText, NowIsWellFormed) {
    ZoneScope utc("UTC");
    char date[9], clock[8];
    // Midnight may pass between the calls, so the date may match either the moment before or the
    // one after.
    const std::time_t before = std::time(nullptr);
    DateTimeStamp(date, 9, 0);
    TimeText(clock, 8);
    const std::time_t after = std::time(nullptr);
    char d0[9], d1[9];
    DateTimeStampAt(d0, 9, 0, before);
    DateTimeStampAt(d1, 9, 0, after);
    // Built with an explicit length because the field has no terminating NUL.
    const std::string got(date, 9);
    EXPECT_TRUE(got == std::string(d0, 9) || got == std::string(d1, 9)) << got;
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
}
