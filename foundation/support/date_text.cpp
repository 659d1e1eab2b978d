/*
 * Turns an instant into local clock or date text and copies it into a fixed-width field. TimeText
 * and DateTimeStamp pass the current time to their At variants, which break it down with
 * LocalTime. PutTwo writes the digit pairs into a small local array, and FillField pads or cuts
 * the result.
 */
#include "foundation/support/date_text.h"

#include <cstring>

namespace {

constexpr char kMonthLetters[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

void PutTwo(char* p, int v) {
    p[0] = static_cast<char>('0' + (v / 10) % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

void FillField(char* buffer, int n, const char* text, int len) {
    if (buffer == nullptr || n <= 0) return;
    std::memset(buffer, ' ', static_cast<std::size_t>(n));
    // Copies the shorter length: a field of 5 gets "14:07" from "14:07:09".
    std::memcpy(buffer, text, static_cast<std::size_t>(len < n ? len : n));
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    // A failed conversion leaves all fields zero, so the clock text becomes "00:00:00".
    if (localtime_r(&t, &tm) == nullptr) std::memset(&tm, 0, sizeof tm);
    return tm;
}

}  // namespace

void FormatShortDate(const std::tm& tm, char out[9]) {
    PutTwo(out, tm.tm_mon + 1);
    out[2] = '/';
    PutTwo(out + 3, tm.tm_mday);
    out[5] = '/';
    // Adding 100 before the second remainder keeps years below zero in 0..99: -1 gives 99, while
    // 2026 gives 26.
    PutTwo(out + 6, ((tm.tm_year + 1900) % 100 + 100) % 100);
    out[8] = '\0';
}

void TimeTextAt(char* buffer, int n, std::time_t t) {
    const std::tm tm = LocalTime(t);
    char text[8];
    PutTwo(text, tm.tm_hour);
    text[2] = ':';
    PutTwo(text + 3, tm.tm_min);
    text[5] = ':';
    PutTwo(text + 6, tm.tm_sec);
    FillField(buffer, n, text, 8);
}

void TimeText(char* buffer, int n) {
    TimeTextAt(buffer, n, std::time(nullptr));
}

void DateTimeStampAt(char* buffer, int n, int options, std::time_t t) {
    const std::tm tm = LocalTime(t);
    if (options & kOptionNamedMonthDate) {
        char text[9];
        PutTwo(text, tm.tm_mday);
        if (text[0] == '0') text[0] = ' ';
        text[2] = '-';
        // Keeps the table offset in range; March, month 2, starts at letter 6.
        const int mon = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
        std::memcpy(text + 3, kMonthLetters + 3 * mon, 3);
        text[6] = '-';
        PutTwo(text + 7, ((tm.tm_year + 1900) % 100 + 100) % 100);
        FillField(buffer, n, text, 9);
    } else {
        char text[9];
        FormatShortDate(tm, text);
        FillField(buffer, n, text, 8);
    }
}

void DateTimeStamp(char* buffer, int n, int options) {
    DateTimeStampAt(buffer, n, options, std::time(nullptr));
}
