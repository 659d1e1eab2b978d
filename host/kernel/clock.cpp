/*
 * Answers tick-count and calendar-time calls from one replaceable clock, which each call picks
 * through Current. The two calendar calls split the clock's milliseconds into whole seconds and a
 * rest, let the C library break the seconds down, and share FillSystemTime; they differ only in
 * the time zone applied.
 */
#include "host/kernel/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace host {
namespace {

class SystemClock : public HostClock {
  public:
    DWORD TickCount() override {
        // The monotonic clock counts from the system's start, as the ticks do.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        // Keeps the low 32 bits, so 4294967296 ms gives 0. Unsigned subtraction of two ticks still
        // gives the right interval across one wrap.
        return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
    }
    std::int64_t UnixTimeMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

SystemClock g_system_clock;
std::atomic<HostClock*> g_clock{nullptr};

HostClock& Current() {
    // Loaded once, so the null test and the dereference see the same pointer.
    HostClock* c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : g_system_clock;
}

void FillSystemTime(const std::tm& tm, std::int64_t ms, SYSTEMTIME* out) {
    // std::tm counts years from 1900 and months from 0: 126 and 0 become 2026 and 1.
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    // tm_sec can be 60 in a leap second, which SYSTEMTIME's range leaves out.
    out->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms);
}

void Split(std::int64_t unix_ms, std::time_t* seconds, std::int64_t* ms) {
    std::int64_t s = unix_ms / 1000;
    std::int64_t rest = unix_ms % 1000;
    // Division truncates toward zero, so times before 1970 need rounding down: -1 ms gives 0 and
    // -1, corrected to second -1 and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    *seconds = static_cast<std::time_t>(s);
    *ms = rest;
}

}  // namespace

void SetHostClockForTest(HostClock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

}  // namespace host

DWORD GetTickCount() {
    return host::Current().TickCount();
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    std::time_t seconds;
    std::int64_t ms;
    host::Split(host::Current().UnixTimeMs(), &seconds, &ms);
    std::tm tm{};
    tzset();  // TZ may change while the process runs (tests set it)
    // When the local conversion fails, the time is given in UTC.
    if (localtime_r(&seconds, &tm) == nullptr) gmtime_r(&seconds, &tm);
    host::FillSystemTime(tm, ms, time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    std::time_t seconds;
    std::int64_t ms;
    host::Split(host::Current().UnixTimeMs(), &seconds, &ms);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    host::FillSystemTime(tm, ms, time);
}
