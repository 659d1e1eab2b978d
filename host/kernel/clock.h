// The clock behind GetTickCount, GetLocalTime and GetSystemTime.
//
// Tests may put their own clock in place with host::SetHostClockForTest.
// Only these three calls read it: timers, waits and Sleep always run on the
// machine's monotonic clock, so a test clock that stands still cannot hang
// them.
#pragma once

#include "host/base/win_types.h"

#include <cstdint>

struct SYSTEMTIME {
    WORD wYear;          // e.g. 2026
    WORD wMonth;         // 1..12
    WORD wDayOfWeek;     // 0 Sunday .. 6 Saturday
    WORD wDay;           // 1..31
    WORD wHour;          // 0..23
    WORD wMinute;        // 0..59
    WORD wSecond;        // 0..59
    WORD wMilliseconds;  // 0..999
};

// Milliseconds since the system started, wrapping after 49.7 days.
DWORD GetTickCount();
// The local time of the time zone in TZ, with milliseconds.
void GetLocalTime(SYSTEMTIME* time);
// The same instant in UTC.
void GetSystemTime(SYSTEMTIME* time);

namespace host {

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual DWORD TickCount() = 0;          // what GetTickCount returns
    virtual std::int64_t UnixTimeMs() = 0;  // ms since 1970-01-01 00:00 UTC
};

// Puts `clock` in place of the system clock; null puts the system clock back.
// The caller keeps `clock` alive until then. Not for use while other threads
// read the clock.
void SetHostClockForTest(HostClock* clock);

}  // namespace host
