/*
 * Queues log records from the posting threads and appends them to files on one background thread,
 * so a caller does not wait for the disk. A post passes the mode and category test, becomes a heap
 * record and goes into a shared queue under one mutex; the log thread takes it out, formats it as
 * text and writes it. LogStart must run first, since posts made while no thread is running are
 * dropped. LogStop ends the queue with a stop message and joins the thread. Categories are
 * switched by calls or by the names found in the environment.
 */
#include "foundation/log/logging.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "foundation/support/date_text.h"
#include "host/base/ascii.h"
#include "host/files/environment.h"
#include "host/files/files.h"
#include "host/kernel/clock.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"

namespace {

// One queue entry: kLogMsgRecord owns a record, kLogMsgStop carries null. Moving the entry out of
// the queue passes ownership to the log thread, which frees the record after writing it.
struct LogMessage {
    std::uint32_t msg;
    std::unique_ptr<LogRecord> record;
};

// Everything the log thread and the posting threads share, under one lock.
// The category switches live here rather than in the process environment:
// changing the environment while other threads read it is not safe.
struct LogState {
    std::mutex mutex;
    std::condition_variable wake;   // the log thread waits for messages
    std::condition_variable ready;  // LogStart waits for the thread to run
    std::deque<LogMessage> queue;
    HANDLE thread = 0;     // the log thread; LogStop waits on it and closes it
    HANDLE shown = 0;      // what LogThreadHandle gives (LogSetThreadHandle)
    bool running = false;  // a thread was started and LogStop has not begun
    // Zero until the log thread has run its first lines; LogStart waits on this value, so it also
    // serves as the ready flag.
    std::uint32_t thread_id = 0;
    std::string default_file = "file.log";
    bool environment_taken = false;
    std::set<std::string> environment;     // lower-cased names present at LogStart
    std::map<std::string, bool> switches;  // LogEnable/DisableCategory, lower-cased
};

// Allocated once and not deleted, so a log thread or a late caller still running during process
// exit does not touch a destroyed mutex or queue.
LogState& State() {
    static LogState* state = new LogState;  // lives as long as the process
    return *state;
}

// 0 turns all categories off, 1 turns all on, 2 asks LogCategoryOff for each one. Atomic so that
// modes 0 and 1 are decided without the lock.
std::atomic<int> g_mode{0};

// The id the rest of the programs know a thread by.
std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(GetCurrentThreadId());
}

std::string LowerName(const char* category) {
    return ascii::Lowered((category == nullptr || *category == '\0') ? "general" : category);
}

// REQUIRES: state.mutex held.
void TakeEnvironment(LogState& state) {
    state.environment.clear();
    // Only the name counts, not the value. Empty names are skipped because LowerName would turn
    // them into "general" and so switch that category on.
    for (const host::EnvironmentEntry& e : host::EnvironmentSnapshot())
        if (!e.name.empty()) state.environment.insert(LowerName(e.name.c_str()));
    state.environment_taken = true;
}

int SwitchCategory(const char* category, bool on) {
    try {
        LogState& state = State();
        std::lock_guard lock(state.mutex);
        // Taken here too, so switches work before LogStart; LogStart takes a fresh snapshot but
        // keeps the switches.
        if (!state.environment_taken) TakeEnvironment(state);
        state.switches[LowerName(category)] = on;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Leaves all-on or all-off for per-category lookup: after LogAllOn, disabling one category
    // also turns off those with neither a switch nor an environment name.
    g_mode.store(2);
    return 0;
}

LogTime LocalTimeNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    LogTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    return t;
}

bool AppendToFile(const std::string& name, const std::string& bytes) {
    // Append-only: records of several processes sharing the file never
    // overwrite each other.
    const HANDLE file =
        CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return false;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    bool ok = true;
    while (ok && n > 0) {
        // WriteFile counts in a DWORD, so large data goes in pieces: 0x50000000 bytes are written
        // as 0x40000000, then 0x10000000.
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD written = 0;
        ok = WriteFile(file, p, chunk, &written, nullptr) != FALSE;
        p += written;
        n -= written;
    }
    // The close comes first in the expression so that the handle is released even when a write
    // failed.
    return CloseHandle(file) != FALSE && ok;
}

DWORD LogThread(void* /*unused*/) {
    LogState& state = State();
    {
        // LogStart holds this mutex until it begins to wait, so the id is set only after the
        // handle and the running flag are in place.
        std::lock_guard lock(state.mutex);
        state.thread_id = CurrentThreadId();
    }
    state.ready.notify_all();
    for (;;) {
        LogMessage m;
        {
            std::unique_lock lock(state.mutex);
            // The predicate covers both spurious wakes and a notify sent before the wait began.
            state.wake.wait(lock, [&] { return !state.queue.empty(); });
            m = std::move(state.queue.front());
            state.queue.pop_front();
        }
        if (m.msg == kLogMsgStop) break;
        // Runs with the mutex released: posts continue during file output, and LogWriteRecord can
        // lock it for the default name.
        if (m.msg == kLogMsgRecord && m.record) LogWriteRecord(*m.record);
    }
    return 1;
}

}  // namespace

// Returns a buffer owned by the calling thread, overwritten by that thread's next call; two
// results in one expression share the same text. Longer text is cut to kLogMessageSize - 1
// characters.
char* MkLogSz(const char* format, ...) {
    thread_local char buffer[kLogMessageSize];
    buffer[0] = '\0';
    if (format == nullptr) return buffer;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Returns 1 for off, 0 for on, without looking at the mode. An explicit switch wins over the
// environment, so a disabled category stays off even if its name is set there.
int LogCategoryOff(const char* category) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.environment_taken) TakeEnvironment(state);
    const std::string name = LowerName(category);
    const auto it = state.switches.find(name);
    if (it != state.switches.end()) return it->second ? 0 : 1;
    return state.environment.count(name) != 0 ? 0 : 1;
}

int LogIsOff(const char* category) {
    const int mode = g_mode.load();
    if (mode == 0) return 1;
    if (mode == 2) return LogCategoryOff(category);
    return 0;
}

void LogAllOff() {
    g_mode.store(0);
}

void LogAllOn() {
    g_mode.store(1);
}

int LogEnableCategory(const char* category) {
    return SwitchCategory(category, true);
}

int LogDisableCategory(const char* category) {
    return SwitchCategory(category, false);
}

// Also affects queued records that have no file name of their own, since the default is looked up
// when a record is written.
void LogSetFileName(const char* name) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (name == nullptr || *name == '\0')
        state.default_file = "file.log";
    else
        state.default_file.assign(name, strnlen(name, kLogFileNameLength));
}

void LogPost(const char* file_name, const void* data, std::size_t size, std::uint32_t header_flags,
             std::uint32_t body_flags, const char* category) {
    if (LogIsOff(category)) return;
    LogState& state = State();
    try {
        // The data is copied before the lock is taken, so the caller may reuse its buffer on
        // return and the lock is held only for the push.
        auto record = std::make_unique<LogRecord>();
        if (file_name != nullptr) record->file_name = file_name;
        record->thread = CurrentThreadId();
        if (data != nullptr && size > 0) record->data.assign(static_cast<const char*>(data), size);
        record->header_flags = header_flags;
        record->body_flags = body_flags;
        record->category = (category == nullptr || *category == '\0') ? "General" : category;
        {
            // LogStop clears the flag and queues its stop message under this same lock, so no
            // record can land behind the stop.
            std::lock_guard lock(state.mutex);
            if (!state.running) return;  // nobody to write it: the record is freed here
            state.queue.push_back({kLogMsgRecord, std::move(record)});
        }
        state.wake.notify_one();
    } catch (const std::bad_alloc&) {
        // Dropped; whatever was allocated is freed with the record.
    }
}

// Returns 1 once the new thread reports its id; 0 when already running, when the thread cannot be
// created or after two minutes without a report. Replaces any default name set earlier.
int LogStart(const char* file_name) {
    LogState& state = State();
    std::unique_lock lock(state.mutex);
    if (state.running) return 0;
    TakeEnvironment(state);
    state.default_file = (file_name == nullptr || *file_name == '\0')
                             ? "file.log"
                             : std::string(file_name, strnlen(file_name, kLogFileNameLength));
    state.thread_id = 0;
    state.thread = CreateThread(nullptr, 0, LogThread, nullptr, 0, nullptr);
    if (state.thread == 0) return 0;
    state.shown = state.thread;
    state.running = true;
    const bool ok = state.ready.wait_for(lock, std::chrono::milliseconds(120000),
                                         [&] { return state.thread_id != 0; });
    return ok ? 1 : 0;
}

void LogStop() {
    LogState& state = State();
    HANDLE thread;
    {
        std::lock_guard lock(state.mutex);
        if (!state.running) return;
        state.running = false;  // later posts are dropped
        // Goes to the back of the queue, so records posted before it are still written.
        state.queue.push_back({kLogMsgStop, nullptr});
        thread = state.thread;
        state.thread = 0;
    }
    state.wake.notify_one();
    // Must wait without the mutex, which the log thread needs to empty the queue.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    std::lock_guard lock(state.mutex);
    state.thread_id = 0;
    state.shown = 0;
    state.queue.clear();
}

std::uint32_t LogThreadId() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    return state.thread_id;
}

HANDLE LogThreadHandle() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    return state.shown;
}

// Changes only the handle that is reported; LogStop still waits on and closes the real one.
void LogSetThreadHandle(HANDLE handle) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.shown = handle;
}

// Appends 16 bytes a line; 20 bytes give a full line at 000000 and one at 000010 with 4 bytes and
// 12 blank cells. Size 0 appends nothing.
void LogHexDump(std::string* out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    char piece[32];
    for (std::size_t line = 0; line < size; line += 16) {
        const std::size_t n = size - line < 16 ? size - line : 16;
        std::snprintf(piece, sizeof piece, "  %06X  ", static_cast<unsigned>(line));
        out->append(piece);
        char shown[17];
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) out->append("  ");
            if (i < n) {
                std::snprintf(piece, sizeof piece, " %02X", bytes[line + i]);
                out->append(piece);
                const unsigned char c = bytes[line + i];
                shown[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
            } else {
                // As wide as " %02X", which keeps the text column aligned on a short last line.
                out->append("   ");
                shown[i] = ' ';
            }
        }
        shown[16] = '\0';
        out->append(" |");
        out->append(shown, 16);
        out->append("|\n");
    }
}

std::string LogRecordText(const LogRecord& record, const LogTime& time) {
    std::string out;
    if (record.header_flags != 0) {
        char date[16] = "";
        char clock[32] = "";
        char thread[32] = "";
        if (record.header_flags & kLogHeaderDate) {
            std::tm tm{};
            // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
            tm.tm_year = time.year - 1900;
            tm.tm_mon = time.month - 1;
            tm.tm_mday = time.day;
            FormatShortDate(tm, date);
        }
        if (record.header_flags & kLogHeaderTime) {
            // The remainders hold the fields to their widths, so 9:05:03 and 7 ms gives the 12
            // characters "09:05:03.007".
            std::snprintf(clock, sizeof clock, "%2.2d:%2.2d:%2.2d.%3.3d", time.hour % 100,
                          time.minute % 100, time.second % 100, time.millisecond % 1000);
        }
        if (record.header_flags & kLogHeaderThread)
            std::snprintf(thread, sizeof thread, "Thread: %x", record.thread);
        const char* category =
            (record.header_flags & kLogHeaderCategory) ? record.category.c_str() : "";
        char header[160];
        // Parts not asked for stay empty but keep their column width, except the last; the
        // category is cut to 20 characters.
        std::snprintf(header, sizeof header, "\n---> %20.20s  %9s %12s   %s\n", category, date,
                      clock, thread);
        out.append(header);
    }
    if (record.body_flags & kLogBodyHexDump)
        LogHexDump(&out, record.data.data(), record.data.size());
    else
        out.append(record.data);
    out.push_back('\n');
    return out;
}

void LogWriteRecord(const LogRecord& record) {
    std::string file = record.file_name;
    if (file.empty()) {
        LogState& state = State();
        std::lock_guard lock(state.mutex);
        file = state.default_file;
    }
    try {
        // The time is read here, so a header shows when the record was written, not when it was
        // posted.
        AppendToFile(file, LogRecordText(record, LocalTimeNow()));
    } catch (const std::bad_alloc&) {
        // Dropped, like a record whose file cannot be opened.
    }
}
