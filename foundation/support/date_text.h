// Clock and date texts of the language. Both write into a caller's field of
// n characters: the field is blanked first, the text is cut to n, and no NUL
// is added. Local time follows TZ (the caller's process calls tzset() after
// changing it); month names are fixed English, never the locale's.
#pragma once

#include <ctime>

// Bit of the session option word that selects the " 5-MAR-26" date style.
inline constexpr int kOptionNamedMonthDate = 0x10;

// "hh:mm:ss" of the local time now.
void TimeText(char* buffer, int n);
// The same for the local time of the instant t.
void TimeTextAt(char* buffer, int n, std::time_t t);

// Today's local date: with kOptionNamedMonthDate in options "dd-MON-yy" (9
// characters, a leading zero of the day shown as a blank), else "mm/dd/yy".
// options is the session's option word, which the runtime passes in.
void DateTimeStamp(char* buffer, int n, int options);
// The same for the local date of the instant t.
void DateTimeStampAt(char* buffer, int n, int options, std::time_t t);

// "mm/dd/yy" of a broken-down local time, into a buffer of 9 bytes (NUL
// included); shared with the log headers.
void FormatShortDate(const std::tm& tm, char out[9]);
