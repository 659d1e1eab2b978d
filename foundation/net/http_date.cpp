/*
 * Turns UTC times into the fixed English text of HTTP date headers, and month/day/year text into
 * time values. FormatHttpTime breaks a time value down with gmtime_r and leaves the checks and the
 * printing to FormatHttpDate. ParseSlashDate takes its numbers through ReadNumber, whose cursor
 * moves on only past a good number, and then goes through mktime twice, so its result depends on
 * the time zone of the process.
 */
#include "foundation/net/http_date.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads an optionally signed decimal number; false when none or when it is
// beyond any date field.
bool ReadNumber(const char*& p, long* out) {
    while (*p == ' ' || *p == '\t')
        ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // strtol clamps an overflowing number to the ends of long, so the range test refuses that too.
    // The limit also keeps the later casts to int exact.
    if (end == p || v > 1000000 || v < -1000000) return false;
    p = end;
    *out = v;
    return true;
}

}  // namespace

int FormatHttpDate(const std::tm& utc, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return -1;
    buffer[0] = '\0';
    if (utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) return -1;
    const int n = std::snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns the length the whole text needs, so n >= size means it was cut. A usual
    // date takes 29 characters and the terminator.
    if (n < 0 || static_cast<std::size_t>(n) >= size || n > 39) {
        buffer[0] = '\0';
        return -1;
    }
    return n;
}

int FormatHttpTime(std::time_t t, char* buffer, std::size_t size) {
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return -1;
    }
    return FormatHttpDate(utc, buffer, size);
}

int ParseSlashDate(const char* text, std::time_t* out) {
    if (text == nullptr || out == nullptr) return 0;
    const char* p = text;
    long month = 0, day = 0, year = 0;
    const bool ok = ReadNumber(p, &month) && *p++ == '/' && ReadNumber(p, &day) && *p++ == '/' &&
                    ReadNumber(p, &year);
    if (!ok || year < 1900) {
        *out = -1;
        return -1;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month - 1);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = -1;  // the runtime decides daylight saving
    // mktime normalises fields out of range: 2/30/2005 becomes 2 March 2005.
    const std::time_t first = std::mktime(&local);
    std::tm utc{};
    if (first == -1 || gmtime_r(&first, &utc) == nullptr) {
        *out = -1;
        return -1;
    }
    // The broken-down UTC time goes back as it came from the breakdown
    // (daylight saving off), as the settings' dates always have.
    const std::time_t result = std::mktime(&utc);
    *out = result;
    return result == -1 ? -1 : 0;
}
