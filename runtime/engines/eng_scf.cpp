/*
 * Carries out directory, file and calendar requests for language code. EngScf reads each
 * operation's operands from the runtime stack, checks result addresses before acting, calls the
 * matching Scf function, writes the answer into runtime memory and returns the reader's final
 * position as the new stack pointer. A directory search spans several calls: ScfFindFirst stores a
 * record in a shared handle table, ScfFindNext advances it, and ScfFindClose gives the handle up.
 * Calendar values travel as 32-bit seconds, with the time zone set up before each local
 * conversion.
 */
#include "runtime/engines/eng_scf.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/support/date_text.h"
#include "host/files/directories.h"
#include "host/files/files.h"
#include "host/kernel/clock.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"
#include "runtime/session/session.h"

namespace {

using eng::OptionalAddress;
using eng::Pushed;
using eng::Put;
using eng::ResultAddress;

constexpr std::uint32_t kLastScfOperation = 17;
// Read-only, hidden, system, directory: what a plain file has none of.
constexpr std::int32_t kNotPlain = kScfReadOnly | kScfHidden | kScfSystem | kScfDirectory;

// A search that is one entry ahead of its reader: opening it already fetches an entry, and the
// flag makes ScfFindNext test that one before it asks for another.
struct ScfFindRecord {
    host::FileSearch search;
    host::FoundFile entry;
    bool first = true;  // the entry ScfFindFirst found is not yet examined
};

RuntimeHandles<std::unique_ptr<ScfFindRecord>>& FindRecords() {
    static RuntimeHandles<std::unique_ptr<ScfFindRecord>> records(host::HandleKind::kRuntimeFind);
    return records;
}

// Mask 0 accepts plain files, and the archive bit does not stop a file being plain. For any other
// mask one shared bit is enough. Attributes 33 (archive and read-only) fail mask 0, since 33 & 23
// is 1, but pass mask 48, since 33 & 48 is 32.
bool Wanted(const host::FoundFile& f, std::int32_t mask) {
    const auto bits = static_cast<std::int32_t>(f.attributes);
    return mask == 0 ? (bits & kNotPlain) == 0 : (bits & mask) != 0;
}

// The fields of a calendar time: UTC (mode 0) or local (mode 1); false when
// the time cannot be split.
bool Split(std::int32_t time, int mode, std::tm* out) {
    // Keeps the -1 that ScfMakeTime returns on failure from being split into a date in 1969.
    if (time < 0) return false;
    const std::time_t t = time;
    if (mode == 0) return gmtime_r(&t, out) != nullptr;
    // localtime_r is not required to set up the time zone itself, so this must come first.
    InitTimeZone();
    return localtime_r(&t, out) != nullptr;
}

void Set(int* p, int v) {
    if (p != nullptr) *p = v;
}

// The path of a text operand: null for an empty text, as for a null path.
const char* PathOf(const StringOperand& s) {
    return s.length == 0 ? nullptr : s.text;
}

// Reads n address words pushed after one leading word (time) and before a
// trailing one (mode); false (error 529) when a non-zero one is bad.
bool SplitOperands(OperandReader& r, std::int32_t* a, int n) {
    if (!Pushed(r, a, n)) return false;
    // All the addresses are checked before any field is written. With n = 5 these are a[1] to
    // a[3]; a[0] is the time and a[4] the mode.
    for (int i = 1; i + 1 < n; ++i)
        if (!OptionalAddress(a[i])) return false;
    return true;
}

// Ops 9 to 12: the fields into the non-zero addresses a[1..count].
void SplitOp(OperandReader& r, bool date) {
    std::int32_t a[7] = {};
    const int n = date ? 7 : 5;
    if (!SplitOperands(r, a, n)) return;
    const std::int32_t mode = a[n - 1];
    // A bad mode leaves the caller's words as they were, whereas a time that cannot be split
    // stores zeros in them.
    if (mode != 0 && mode != 1) return;
    int f[5] = {};
    if (date)
        ScfSplitDate(a[0], &f[0], &f[1], &f[2], &f[3], &f[4], mode);
    else
        ScfSplitClock(a[0], &f[0], &f[1], &f[2], mode);
    for (int i = 1; i + 1 < n; ++i)
        Put(a[i], f[i - 1]);
}

// Op 17: the date in a field of n characters (no NUL), cut to the buffer.
void DateStampOp(std::int32_t n, std::uint32_t buffer) {
    // Must precede the cast below, which would turn a negative count into a huge unsigned one.
    if (n <= 0) return;
    const std::uint32_t room = eng::BufferRoom(buffer, static_cast<std::uint32_t>(n));
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    // Starts as blanks, so a position the stamp does not fill reads as a space. Exactly room bytes
    // are copied, with no terminator.
    std::string field(room, ' ');
    DateTimeStampAt(field.data(), static_cast<int>(room), SessOptionWord(), ScfTime());
    std::memcpy(Rt().arena.At(buffer, room), field.data(), room);
}

}  // namespace

int ScfChdir(const char* path) {
    // Success is 0 here and failure -1, unlike the make and remove functions below, which return 1
    // and 0.
    return path != nullptr && SetCurrentDirectory(path) ? 0 : -1;
}

void ScfSetDrive(const char* /*path*/) {}

int ScfMkdir(const char* path) {
    return path != nullptr && CreateDirectory(path, nullptr) ? 1 : 0;
}

int ScfRmdir(const char* path) {
    return path != nullptr && RemoveDirectory(path) ? 1 : 0;
}

int ScfRemove(const char* path) {
    return path != nullptr && DeleteFile(path) ? 1 : 0;
}

std::uint32_t ScfFindFirst(const char* pattern) {
    if (pattern == nullptr) return 0;
    auto record = std::make_unique<ScfFindRecord>();
    // The attribute mask plays no part yet, so a non-zero handle does not promise that ScfFindNext
    // will find a name it accepts. On failure the record is freed here and no handle exists.
    if (!record->search.First(pattern, &record->entry)) return 0;
    return FindRecords().Add(std::move(record));
}

void ScfFindNext(std::uint32_t record, std::int32_t mask, std::uint32_t buffer) {
    // Returns before the search moves, so no entry is lost to a call that has nowhere to put it.
    if (buffer == 0) return;
    std::unique_ptr<ScfFindRecord>* found = record != 0 ? FindRecords().Use(record) : nullptr;
    ScfFindRecord* f = found != nullptr ? found->get() : nullptr;
    const char* name = " ";
    if (f != nullptr) {
        // The short circuit matters: calling Next on the first pass would skip the entry
        // ScfFindFirst fetched.
        bool more = f->first || f->search.Next(&f->entry);
        f->first = false;
        while (more && !Wanted(f->entry, mask))
            more = f->search.Next(&f->entry);
        if (more) name = f->entry.name.c_str();
    }
    eng::PutBoundedText(buffer, name, kScfNameBytes);
}

void ScfFindClose(std::uint32_t record) {
    // Zero is ScfFindFirst's "no match", so closing that result does nothing.
    if (record != 0) FindRecords().Release(record);
}

std::int32_t ScfTime() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    std::tm tm = {};
    tm.tm_year = now.wYear - 1900;
    tm.tm_mon = now.wMonth - 1;
    tm.tm_mday = now.wDay;
    tm.tm_hour = now.wHour;
    tm.tm_min = now.wMinute;
    tm.tm_sec = now.wSecond;
    // timegm reads the fields as UTC, matching GetSystemTime; mktime would shift the result by the
    // local offset.
    return static_cast<std::int32_t>(timegm(&tm));
}

// Takes local time with months from 0 and years from 1900, so month 0, day 1, year 100 is 1
// January 2000. mktime carries fields that are out of range: month 12 of year 99 gives the same
// month.
std::int32_t ScfMakeTime(int month, int day, int year, int hour, int minute, int second) {
    InitTimeZone();
    std::tm tm = {};
    tm.tm_mon = month;
    // mktime would take day 0 as the last day of the month before.
    tm.tm_mday = day == 0 ? 1 : day;
    tm.tm_year = year;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // Times before 1970 share the -1 of a failed conversion, as do those past the signed 32-bit
    // range.
    return t < 0 || t > INT32_MAX ? -1 : static_cast<std::int32_t>(t);
}

int ScfSplitDate(std::int32_t time, int* month, int* year, int* weekday, int* day, int* yearday,
                 int mode) {
    if (mode != 0 && mode != 1) return 0;
    std::tm tm = {};
    // On failure the fields below become 0 rather than keeping old values; only the returned 0
    // tells this from a real January (0) or Sunday (0).
    const bool ok = Split(time, mode, &tm);
    Set(month, ok ? tm.tm_mon : 0);
    Set(year, ok ? tm.tm_year : 0);
    Set(weekday, ok ? tm.tm_wday : 0);
    Set(day, ok ? tm.tm_mday : 0);
    Set(yearday, ok ? tm.tm_yday : 0);
    return ok ? 1 : 0;
}

int ScfSplitClock(std::int32_t time, int* hour, int* minute, int* second, int mode) {
    if (mode != 0 && mode != 1) return 0;
    std::tm tm = {};
    const bool ok = Split(time, mode, &tm);
    Set(hour, ok ? tm.tm_hour : 0);
    Set(minute, ok ? tm.tm_min : 0);
    Set(second, ok ? tm.tm_sec : 0);
    return ok ? 1 : 0;
}

void InitTimeZone() {
    tzset();
}

std::uint32_t EngScf(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastScfOperation) return sp;
    OperandReader r(sp);
    std::int32_t a[7] = {};
    StringOperand s;
    switch (operation) {
        case 0:
            if (r.String(&s)) ScfChdir(PathOf(s));
            break;
        case 1:
            if (r.String(&s)) ScfSetDrive(PathOf(s));
            break;
        case 2:
            if (Pushed(r, a, 1)) ScfFindClose(static_cast<std::uint32_t>(a[0]));
            break;
        case 3:
            if (Pushed(r, a, 7) && ResultAddress(a[0]))
                Put(a[0], ScfMakeTime(a[1], a[2], a[3], a[4], a[5], a[6]));
            break;
        case 4:
            // The text was pushed last, so it is read before the address beneath it.
            r.String(&s);
            if (Pushed(r, a, 1) && ResultAddress(a[0])) Put(a[0], ScfMkdir(PathOf(s)));
            break;
        case 5:
            if (Pushed(r, a, 3))
                ScfFindNext(static_cast<std::uint32_t>(a[0]), a[1],
                            static_cast<std::uint32_t>(a[2]));
            break;
        case 6:
            if (Pushed(r, a, 1) && a[0] != 0)
                eng::PutBoundedText(static_cast<std::uint32_t>(a[0]), "c", 2);
            break;
        case 7:
            if (Pushed(r, a, 1)) {
                const auto buffer = static_cast<std::uint32_t>(a[0]);
                char cwd[kScfNameBytes];
                // On success n excludes the NUL; when cwd is too small it is the size needed, so
                // one comparison covers both cases. A buffer with room for 20 bytes takes a path
                // of at most 19 characters.
                const DWORD n = GetCurrentDirectory(sizeof cwd, cwd);
                // A directory that does not fit gives an empty name, never a
                // cut one that names another directory.
                if (n == 0 || n >= eng::BufferRoom(buffer, kScfNameBytes)) cwd[0] = '\0';
                eng::PutBoundedText(buffer, cwd, kScfNameBytes);
            }
            break;
        case 8:
            if (Pushed(r, a, 1) && ResultAddress(a[0])) Put(a[0], ScfTime());
            break;
        case 9:
        case 11:
            SplitOp(r, true);
            break;
        case 10:
        case 12:
            SplitOp(r, false);
            break;
        case 13:
            r.String(&s);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], static_cast<std::int32_t>(ScfFindFirst(PathOf(s))));
            break;
        case 14:
        case 15:
            r.String(&s);
            // A zero address only discards the result and the removal still takes place, whereas
            // op 4 makes its directory only once the result address is accepted.
            if (Pushed(r, a, 1) && OptionalAddress(a[0]))
                Put(a[0], operation == 14 ? ScfRmdir(PathOf(s)) : ScfRemove(PathOf(s)));
            break;
        case 17:
            if (Pushed(r, a, 2)) DateStampOp(a[0], static_cast<std::uint32_t>(a[1]));
            break;
        default:
            break;
    }
    return r.position();
}

void InstallEngScf() {
    InstallEngine(kEngScf, EngScf);
}
