// The category log: any thread formats a message and posts a copy to one
// log thread, which appends it to a text file, and goes on at once. Output
// is filtered by category through the mode word:
//
//   mode  meaning
//   0     every category off (the start state)
//   1     every category on
//   2     a category is on while it is switched on: by an environment
//         variable of its name (taken at LogStart) or by LogEnableCategory
//
// Category names compare without regard to case. A null or empty category is
// printed "General" and looked up as "general".
//
// One record in the log file (lines end in LF):
//
//   field     format                           when
//   header    "\n---> %20.20s  %9s %12s   %s\n" header flags != 0
//               category                        flag 8, else ""
//               date "mm/dd/yy"                 flag 1, else ""
//               time "hh:mm:ss.mmm"             flag 2, else ""
//               "Thread: %x" (posting thread)   flag 4, else ""
//   body      the data as it is, or            body flag 1 clear
//             a hex dump (below)               body flag 1 set
//   end       "\n"
//
// Hex dump, one line per 16 bytes (the last may be shorter):
//   "  %06X  " offset of the line's first byte
//   " %02X" per byte, two more blanks before the 9th; a short line pads
//   3 blanks per missing byte and 2 for a missing 9th
//   " |%16.16s|\n" printable bytes as they are, others ".", missing blank
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/win_types.h"

inline constexpr std::uint32_t kLogMsgRecord = 0x8001;  // write one record
inline constexpr std::uint32_t kLogMsgStop = 0x8002;    // stop after what is queued

inline constexpr std::uint32_t kLogHeaderDate = 1;
inline constexpr std::uint32_t kLogHeaderTime = 2;
inline constexpr std::uint32_t kLogHeaderThread = 4;
inline constexpr std::uint32_t kLogHeaderCategory = 8;
inline constexpr std::uint32_t kLogBodyHexDump = 1;

inline constexpr std::size_t kLogMessageSize = 4096;    // MkLogSz's buffer, NUL included
inline constexpr std::size_t kLogFileNameLength = 260;  // longest default file name

// One queued record, made by LogPost and owned by the log thread from then.
struct LogRecord {
    std::string file_name;     // empty: the default log file
    std::uint32_t thread = 0;  // id of the posting thread
    std::string data;          // the message bytes
    std::uint32_t header_flags = 0;
    std::uint32_t body_flags = 0;
    std::string category;  // never empty ("General")
};

// A local time to the millisecond, as the header shows it.
struct LogTime {
    int year = 0, month = 0, day = 0;  // month 1..12
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Formats printf-style into the calling thread's 4096-byte buffer and
// returns it; a longer message is cut (NUL-terminated). Valid until the same
// thread calls again.
char* MkLogSz(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Posts a copy of size bytes of data under category to the log thread,
// unless LogIsOff(category). Dropped quietly when no log thread runs or
// memory runs out.
void LogPost(const char* file_name, const void* data, std::size_t size, std::uint32_t header_flags,
             std::uint32_t body_flags, const char* category);

// 1 when a record of category is to be dropped under the current mode.
int LogIsOff(const char* category);
// 1 when category is not switched on (mode 2's test), else 0.
int LogCategoryOff(const char* category);

void LogAllOff();  // mode 0
void LogAllOn();   // mode 1
// Switch one category on or off and set mode 2; both return 0.
int LogEnableCategory(const char* category);
int LogDisableCategory(const char* category);

// The default log file: at most 260 characters of name; null or empty gives
// "file.log".
void LogSetFileName(const char* name);

// Takes the environment's category switches, sets the default file name and
// starts the log thread. 1 once the thread runs; 0 when it is already
// running or could not start.
int LogStart(const char* file_name);
// Stops the log thread after every record posted before the call is written;
// nothing when it does not run.
void LogStop();
// The log thread's id, 0 when it does not run.
std::uint32_t LogThreadId();
// The log thread's handle, signalled once the thread has ended; 0 when it
// does not run. The library owns it and closes it in LogStop.
HANDLE LogThreadHandle();
// Stores handle as the one LogThreadHandle gives until the next LogStart or
// LogStop. LogStop still waits for and closes the thread it started, never a
// handle stored here.
void LogSetThreadHandle(HANDLE handle);

// The bytes of one record as the log file gets them, with time as its stamp.
std::string LogRecordText(const LogRecord& record, const LogTime& time);
// Appends the hex dump of size bytes of data to out.
void LogHexDump(std::string* out, const void* data, std::size_t size);
// Appends one record to its file (or the default file) with the local time
// now; a file that cannot be opened drops the record.
void LogWriteRecord(const LogRecord& record);
