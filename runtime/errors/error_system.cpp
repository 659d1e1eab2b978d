/*
 * Keeps raised error codes on a per-thread stack, finds their texts in tables read from two
 * message files, fills in parameters and shows or logs the result. Parameter texts attach to the
 * top entry, so they must follow the push they belong to. Showing starts from the current code: a
 * negative one leads through a developer record to a user record, a positive one names the user
 * record directly, and that record leads on to solution and heading. Tables load when first
 * needed. Misuse of the stack is pushed as an error of its own, while bad files and failed lookups
 * go to the errata text.
 */
#include "runtime/errors/error_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "foundation/support/number_text.h"
#include "foundation/support/string_lib.h"
#include "foundation/support/temp_pool.h"
#include "host/files/command_line.h"
#include "host/kernel/clock.h"
#include "platform/canvas/canvas.h"
#include "platform/system/system_services.h"

namespace {

constexpr int kSections = 4;
constexpr int kMaxRuns = 256;
constexpr int kTextMax = 80;
constexpr int kLineMax = 255;
constexpr int kComposedMax = 255;
constexpr int kExclamation = 1;
constexpr int kStop = 2;
constexpr int kPathMax = 4096;

const char* const kDevFile = "DevMsg.err";
const char* const kUserFile = "TSFMsg.err";
const char* const kErrataText = "Errata.txt";
const char* const kErrataLog = "Errata.log";

// Texts of the section tables, for the reports.
const char* const kLineNumberText[kSections] = {"Developer error line number",
                                                "User error line number", "Solution line number",
                                                "Heading line number"};
const char* const kRangeText[kSections] = {
    "Developer number out of range:", "User number out of range:", "Solution number out of range:",
    "Heading number out of range:"};
// These index the tables and both text arrays above, so all must keep the order of the sections in
// the files. ThreadState::section counts from 1 and is therefore one higher.
constexpr int kDeveloper = 0;
constexpr int kUser = 1;
constexpr int kSolution = 2;
constexpr int kHeading = 3;

struct Record {
    int code = 0;
    int a = 0;  // developer: user message; user: solution
    int b = 0;  // user: severity
    int c = 0;  // user: heading
    std::string text;
};

// A stretch of records whose codes rise by one. Codes 1, 2, 3, 10, 11 give the runs {1, 1} and
// {10, 4}, because code 10 is the fourth record.
struct RecordRun {
    int first;
    int position;  // from 1
};

struct SectionTable {
    std::vector<Record> records;
    std::vector<RecordRun> runs;  // ascending, then the sentinel
    bool search = false;          // more runs than the index holds
};

// The parameter texts lie back to back in ThreadState::params, each with its NUL, so one offset
// and a count find them all. param is 0 exactly when count is 0, which is why offset 0 is not used
// for a text.
struct Entry {
    int code = 0;
    int param = 0;  // offset of its first parameter in the area, 0 none
    int count = 0;
};

// stack[0] is the base entry: it stands for no error, yet parameters pushed while the stack is
// empty attach to it. Texts in params lie in the same order as their entries, so just the top
// entry's texts may grow or shrink, and `free` marks where they end.
struct ThreadState {
    Entry stack[kErrStackEntries + 1];
    int top = 0;
    char params[kErrParameterBytes] = {};  // byte 0 stays 0
    int free = 1;
    // Kept apart from the stack: setting or clearing it leaves the entries alone, and popping sets
    // it to 0 instead of the code of the entry below.
    int current = 0;
    bool need_load = true;
    bool show_box = true;
    bool log_file = false;
    SectionTable tables[kSections];
    int section = 0;
};

thread_local ThreadState t;

// Written before any thread uses the error system, read afterwards.
std::string g_directory;

std::string AppDirectory() {
    if (!g_directory.empty()) return g_directory;
    char path[kPathMax];
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    // A result that fills the buffer may be a cut path, so it is treated as no path and the
    // directory becomes ".".
    std::string p(path, n < sizeof path ? n : 0);
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string InDirectory(const std::string& dir, const char* name) {
    return dir + "/" + name;
}

// "Www Mmm dd hh:mm:ss": the local time without its year.
std::string TimePrefix() {
    return SysLocalTimeText().substr(0, 19);
}

void AppendLine(const char* name, const std::string& line) {
    std::FILE* f = std::fopen(InDirectory(AppDirectory(), name).c_str(), "a");
    // A log that cannot be opened loses the line silently; raising an error here would lead back
    // into logging.
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fclose(f);
}

// A copy of s in the temporary pool (cut to the pool's size).
const char* Pooled(const std::string& s) {
    const int n = static_cast<int>(std::min<std::size_t>(s.size(), 8191));
    char* p = TempAlloc(n);
    if (!p) return "";
    std::memcpy(p, s.data(), static_cast<std::size_t>(n));
    p[n] = 0;
    return p;
}

// Push and LogInternal call each other. The log flag ends the circle: LogInternal pushes with it
// off.
void LogInternal(int code);

// The top entry's parameters, earliest first.
std::vector<std::string> TopParameters() {
    // The texts are copied because ErrSubstitute may push an error of its own while still using
    // them, which changes the top entry and can release its texts.
    std::vector<std::string> out;
    const Entry& e = t.stack[t.top];
    int at = e.param;
    for (int i = 0; i < e.count && at > 0 && at < t.free; ++i) {
        out.emplace_back(t.params + at);
        at += static_cast<int>(std::strlen(t.params + at)) + 1;
    }
    return out;
}

void ReleaseParameters(Entry& e) {
    // Moves the end of the area back to this entry's first text. This is right for the top entry
    // alone; on a lower one it would also give away the texts of the entries above it.
    if (e.param > 0) t.free = e.param;
    e.param = 0;
    e.count = 0;
}

int Push(int code, bool log) {
    // A failed load does not stop the push: the code is still recorded, and need_load stays set
    // for another try.
    if (t.need_load) ErrLoadFiles();
    if (t.top >= kErrStackEntries) {
        // The full-stack code replaces the top entry, whose own code and texts are lost. The texts
        // have to be released first, while the entry still holds their offset.
        ReleaseParameters(t.stack[t.top]);
        t.stack[t.top] = Entry{kErrStackFull, 0, 0};
        t.current = kErrStackFull;
        if (log) LogInternal(kErrStackFull);
        return 0;
    }
    t.stack[++t.top] = Entry{code, 0, 0};
    t.current = code;
    return 1;
}

void LogInternal(int code) {
    // The full-stack code is already in the top entry when it arrives here. Any other code may
    // itself meet a full stack; Push then makes -9001 current, and that is what gets logged.
    if (code != kErrStackFull) Push(code, false);
    ErrLogCurrent();
}

// ---- Message tables ----

void BuildRuns(SectionTable& table) {
    table.runs.clear();
    table.search = false;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const int code = table.records[i].code;
        // A repeated code does not continue a run, so 5, 5 gives {5, 1} and {5, 2}, and Lookup by
        // runs finds the later record.
        if (i > 0 && code == table.records[i - 1].code + 1) continue;
        if (table.runs.size() == kMaxRuns) {
            // The index stops at 256 runs. Codes beyond it could not be placed, so the whole
            // section changes to the linear search.
            table.search = true;
            break;
        }
        table.runs.push_back({code, static_cast<int>(i) + 1});
    }
    // Added even for an empty section, so that Lookup can leave out the last element without a
    // further test.
    table.runs.push_back({0x7FFFFFFF, 0});
}

const Record* Lookup(int section, int code) {
    // The record returned points into this thread's tables and is valid until they are cleared.
    // With the tables loaded, every miss leaves an errata line.
    if (t.need_load && !ErrLoadFiles()) return nullptr;
    const SectionTable& table = t.tables[section];
    const int count = static_cast<int>(table.records.size());
    if (code < 1) {
        ErrataAppend(kRangeText[section], code, "Returned value:", code);
        return nullptr;
    }
    int position = 0;
    if (table.search) {
        for (int i = 0; i < count; ++i)
            if (table.records[static_cast<std::size_t>(i)].code == code)
                return &table.records[static_cast<std::size_t>(i)];
    } else if (!table.runs.empty()) {
        // The last run whose first code is at most the code.
        auto it = std::upper_bound(table.runs.begin(), table.runs.end() - 1, code,
                                   [](int c, const RecordRun& r) { return c < r.first; });
        if (it != table.runs.begin()) {
            const RecordRun& run = *(it - 1);
            // With the runs {1, 1} and {10, 4}, code 11 gives 11 - 10 + 4 = 5, the fifth record.
            // Code 8 falls in the first run and gives 8, which is past the five records.
            position = static_cast<int>(static_cast<long long>(code) - run.first + run.position);
        }
    }
    if (position < 1 || position > count) {
        ErrataAppend(kRangeText[section], code, "Returned value:", position);
        return nullptr;
    }
    const Record& r = table.records[static_cast<std::size_t>(position - 1)];
    // A code in a gap can still land on a record: with codes 1, 2, 3, 10, 11, code 5 gives 5 - 1 +
    // 1 = 5, the record of code 11. Without this comparison the wrong message would be returned.
    if (r.code != code) {
        ErrataAppend("Input key: ", code, " doesn't match output record: ", r.code);
        return nullptr;
    }
    return &r;
}

// Reads one unsigned number at *p (blanks skipped); false when none is there.
bool Number(const char** p, int* value) {
    const char* start = StrSkipBlanks(*p);
    std::uint32_t v = 0;
    const char* end = StrParseUnsigned(start, &v);
    *p = end;
    *value = static_cast<int>(std::min<std::uint32_t>(v, 0x7FFFFFFF));
    return end != start;
}

// Reads one message file into the tables; false when it must fail the load.
bool ReadFile(std::FILE* f) {
    static const int kNumbers[kSections] = {2, 4, 1, 1};
    // Fresh for each file while t.section carries over, so a comment that ends the first file
    // starts no section.
    bool after_comment = false;
    char line[kLineMax + 2];
    while (FileGetLine(f, line, sizeof line)) {
        std::size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') {
            // A last line without a newline also ends up here, but at the end of the file there is
            // no rest to drop.
            line[--n] = 0;
        } else if (!std::feof(f)) {
            char rest[kLineMax + 2];  // the rest of a long line is dropped
            while (FileGetLine(f, rest, sizeof rest) && rest[std::strlen(rest) - 1] != '\n') {
            }
        }
        // Files with CR LF line ends leave a carriage return, which would otherwise become part of
        // the text and keep an empty line from looking empty.
        if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        if (line[0] == '*') {
            after_comment = true;
            continue;
        }
        // Tested without touching after_comment, so blank lines may stand between a comment and
        // the data it introduces.
        if (n == 0) continue;
        if (after_comment) {
            ++t.section;
            after_comment = false;
        }
        if (t.section == 0) {
            ErrataAppend("Error file ", 0, "must begin with a comment line.", 0);
            return false;
        }
        if (t.section > kSections) {
            ErrataAppend("Error file ", 0, "has the wrong number of error sections.", 0);
            return false;
        }
        const int s = t.section - 1;
        SectionTable& table = t.tables[s];
        const char* p = line;
        // In the user section "12 3 2 4 Disk full" gives code 12, solution 3, severity 2, heading
        // 4 and the text "Disk full". If a number is left out, digits that open the text are taken
        // in its place.
        int numbers[4] = {};
        for (int i = 0; i < kNumbers[s]; ++i)
            Number(&p, &numbers[i]);
        // Zero cannot be a code, since Lookup refuses codes below 1. One such line fails the whole
        // load instead of being skipped.
        if (numbers[0] == 0) {
            ErrataAppend(kLineNumberText[s], static_cast<int>(table.records.size()),
                         " not found. Instead found:", 0);
            return false;
        }
        Record r;
        r.code = numbers[0];
        if (s == kDeveloper) r.a = numbers[1];
        if (s == kUser) {
            r.a = numbers[1];
            r.b = numbers[2];
            r.c = numbers[3];
        }
        r.text.assign(StrSkipBlanks(p));
        if (r.text.size() > kTextMax) r.text.resize(kTextMax);
        table.records.push_back(std::move(r));
    }
    // The loop ends the same way on a read error as at the end of the file; without this test a
    // half-read file would count as complete.
    if (std::ferror(f)) {
        ErrataAppend("File read error occurred, ferror = ", std::ferror(f), nullptr, 0);
        return false;
    }
    return true;
}

std::FILE* OpenMessageFile(const char* name) {
    std::FILE* f = std::fopen(InDirectory(AppDirectory(), name).c_str(), "r");
    if (!f) f = std::fopen(name, "r");
    if (!f)
        ErrataAppend(name, 0, " file was not found. It must reside in the application directory.",
                     0);
    return f;
}

void ClearTables() {
    for (SectionTable& table : t.tables)
        table = SectionTable{};
    // The section count must restart with the tables, or a reload would file its first section
    // behind the last one of the previous load.
    t.section = 0;
}

int HighestReference(const char* text) {
    int highest = 0;
    for (const char* p = text ? std::strchr(text, '%') : nullptr; p; p = std::strchr(p + 1, '%')) {
        // A '%' without a digit after it is plain text: "100%" gives 0, while "%2 of %10" gives
        // 10.
        if (p[1] < '0' || p[1] > '9') continue;
        std::uint32_t n = 0;
        StrParseUnsigned(p + 1, &n);
        highest = std::max(highest, static_cast<int>(std::min<std::uint32_t>(n, 0x7FFFFFFF)));
    }
    return highest;
}

// Severity 1 exclamation, 2 or 3 stop; any other counts as 3.
int Severity(const Record* user) {
    const int s = user ? user->b : 3;
    return s == 1 || s == 2 || s == 3 ? s : 3;
}

}  // namespace

// ---- The stack ----

int ErrPush(int code) {
    return Push(code, true);
}

int ErrRaise(int code) {
    return ErrPush(code);
}

int ErrPushParam(const char* text) {
    if (!text) return 0;
    const int n = static_cast<int>(std::strlen(text)) + 1;
    // n includes the NUL and offsets start at 1, so an empty area takes at most 2045 characters: 1
    // + 2046 = 2047. After a failure the top entry is the one pushed for the failure, and further
    // texts would attach to that.
    if (t.free + n > kErrParameterBytes) {
        LogInternal(kErrParametersFull);
        return 0;
    }
    Entry& e = t.stack[t.top];
    if (e.count == 0) e.param = t.free;
    std::memcpy(t.params + t.free, text, static_cast<std::size_t>(n));
    t.free += n;
    ++e.count;
    return 1;
}

int ErrPushParams(std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        // A null or empty text ends the list as a success, so a caller can pass a fixed number of
        // arguments and leave the last ones blank.
        if (!text || !*text) break;
        if (!ErrPushParam(text)) return 0;
    }
    return 1;
}

int ErrPopParam(char* buffer, int size) {
    if (t.need_load) {
        ErrLoadFiles();
        LogInternal(kErrNoParameter);
        return 0;
    }
    Entry& e = t.stack[t.top];
    if (e.count == 0) {
        LogInternal(kErrNoParameter);
        return 0;
    }
    const std::vector<std::string> params = TopParameters();
    const std::string& last = params.empty() ? std::string() : params.back();
    // Without a buffer the text is still taken off the stack.
    if (buffer && size > 0) StrCopyN(buffer, size, last.c_str());
    // The last text of the top entry ends exactly at `free`, so giving back its length and NUL
    // removes it.
    t.free -= static_cast<int>(last.size()) + 1;
    if (--e.count == 0) e.param = 0;
    return 1;
}

void ErrPop() {
    if (t.top == 0) {
        LogInternal(kErrStackEmpty);
    } else {
        ReleaseParameters(t.stack[t.top]);
        --t.top;
    }
    // Cleared on both paths, so ErrPending can report an entry while the current code is 0.
    t.current = 0;
}

int ErrPending() {
    return t.top > 0 ? 1 : 0;
}
int ErrCurrentCode() {
    return t.current;
}
int ErrGetCode() {
    return t.current;
}
void ErrSetCode(int code) {
    // No entry is pushed, so messages for this code take their parameters from whichever entry is
    // on top.
    t.current = code;
}
void ErrClear() {
    t.current = 0;
}

// ---- Messages ----

const char* ErrSubstitute(const char* text) {
    if (!text) return nullptr;
    const std::vector<std::string> params = TopParameters();
    const int count = static_cast<int>(params.size());
    // With the parameters A, B, C and the text "%1 %2", n is 2 and the last two are used: %1 takes
    // index 3 - 2 + 1 - 1 = 1, which is B, and %2 takes C.
    const int n = std::min(HighestReference(text), count);
    if (HighestReference(text) == 0) return Pooled(text);
    std::string out;
    for (const char* p = text; *p && out.size() < kComposedMax;) {
        if (*p != '%' || p[1] < '0' || p[1] > '9') {
            out += *p++;
            continue;
        }
        std::uint32_t v = 0;
        const char* end = StrParseUnsigned(p + 1, &v);
        if (v >= 1 && static_cast<int>(v) <= n) {
            out += params[static_cast<std::size_t>(count - n + static_cast<int>(v) - 1)];
        } else if (v == 0) {
            // Parameters count from 1, so "%0" is copied unchanged.
            out.append(p, end);
        } else {
            LogInternal(kErrParameterRange);
            out.append(p + 1, end);
        }
        p = end;
    }
    // The loop tests the length before each step, and a parameter added at 254 characters can run
    // well past the limit.
    if (out.size() > kComposedMax) out.resize(kComposedMax);
    return Pooled(out);
}

const char* ErrComposeUser(int user_number, const char* first_text) {
    // Taken as it stands: ErrComposeDeveloper has already substituted it, and a second pass would
    // expand a '%' that came in with a parameter.
    std::string out = first_text ? first_text : "";
    const Record* user = user_number != 0 ? Lookup(kUser, user_number) : nullptr;
    // A solution number of 0 means that there is none; skipping the lookup avoids an errata line
    // for it.
    const Record* solution = user && user->a > 0 ? Lookup(kSolution, user->a) : nullptr;
    if (!out.empty()) out += ' ';
    out += user ? ErrSubstitute(user->text.c_str()) : "A user error in error system has occurred.";
    out += ' ';
    out += solution ? ErrSubstitute(solution->text.c_str()) : "Contact technical assistance.";
    return Pooled(out);
}

const char* ErrComposeDeveloper(int number, int* user_number) {
    const Record* dev = Lookup(kDeveloper, number);
    const int user = dev ? dev->a : 0;
    if (user_number) *user_number = user;
    // Copied into a string, so the text does not depend on the temporary pool while ErrComposeUser
    // allocates from it again.
    const std::string first =
        dev ? ErrSubstitute(dev->text.c_str()) : "Error system program error.";
    return ErrComposeUser(user, first.c_str());
}

int ErrParamsNeeded() {
    const int code = t.current;
    if (code == 0) return 0;
    int user = code;
    int highest = 0;
    // The larger of the two texts decides: a developer text using %1 with a user text using %3
    // gives 3.
    if (code < 0) {
        const Record* dev = Lookup(kDeveloper, -code);
        user = dev ? dev->a : 0;
        if (dev) highest = HighestReference(dev->text.c_str());
    }
    if (const Record* r = user > 0 ? Lookup(kUser, user) : nullptr)
        highest = std::max(highest, HighestReference(r->text.c_str()));
    return highest;
}

void ErrShow(const char* message, int user_number) {
    // Without a user record the caption is "Error" and the severity 3, so the box gets the stop
    // icon.
    const Record* user = user_number >= 1 ? Lookup(kUser, user_number) : nullptr;
    const Record* heading = user && user->c > 0 ? Lookup(kHeading, user->c) : nullptr;
    const std::string caption = heading ? heading->text : "Error";
    const int severity = Severity(user);
    if (t.show_box)
        CnvMessageBox(caption.c_str(), message ? message : "",
                      severity == 1 ? kExclamation : kStop);
    // Independent of the box: ErrLogCurrent relies on this to write the line with the box turned
    // off.
    if (t.log_file)
        AppendLine(kErrataLog, TimePrefix() + ": " + IntToText(t.current) + " " +
                                   (message ? message : "") + "\n");
}

void ErrShowCurrent() {
    const int code = t.current;
    if (code == 0) return;
    // Code -12 shows developer message 12, and the user number stored in that record picks the
    // caption and icon. Code 12 goes straight to user message 12.
    if (code < 0) {
        int user = 0;
        const std::string message = ErrComposeDeveloper(-code, &user);
        ErrShow(message.c_str(), user);
    } else {
        const std::string message = ErrComposeUser(code, nullptr);
        ErrShow(message.c_str(), code);
    }
}

void ErrLogCurrent() {
    // The flags are saved and not simply reset, because composing a message can log an error of
    // its own and come back here; the inner call must leave the outer one still silent.
    const bool show = t.show_box;
    const bool log = t.log_file;
    t.show_box = false;
    t.log_file = true;
    ErrShowCurrent();
    t.show_box = show;
    t.log_file = log;
}

void ErrLogOn() {
    t.log_file = true;
}
void ErrLogOff() {
    t.log_file = false;
}

// ---- Loading ----

void ErrReset() {
    // Touches the tables alone; the stack, its parameters and the current code survive.
    ClearTables();
    t.need_load = true;
}

int ErrLoadFiles() {
    ClearTables();
    // Looked up while loading: the tables count as loaded from here on, and
    // are marked again below when the load fails.
    t.need_load = false;
    bool ok = false;
    if (std::FILE* f = OpenMessageFile(kDevFile)) {
        ok = ReadFile(f);
        std::fclose(f);
        if (ok) {
            // The developer file is required. If the user file cannot be opened, ok stays true and
            // the load succeeds with the sections read so far.
            if (std::FILE* g = OpenMessageFile(kUserFile)) {
                ok = ReadFile(g);
                std::fclose(g);
            }
        }
    }
    if (!ok) {
        ClearTables();
        t.need_load = true;
        // Shown whatever show_box says, so a load started by logging can still bring up this box.
        CnvMessageBox("Error File Error", "Check file `Errata.txt` for more information.", kStop);
        return 0;
    }
    // Runs are built after both files, since the second may add records to a section begun in the
    // first.
    for (SectionTable& table : t.tables)
        BuildRuns(table);
    return 1;
}

void ErrataAppend(const char* text, int number, const char* text2, int number2) {
    // Uses neither the tables nor the stack, which lets loading and lookups report here without
    // starting another load. A number of 0 is left out, so callers pass 0 for none.
    std::string line = TimePrefix() + ": " + (text ? text : "");
    if (number != 0) line += std::string(" ") + IntToText(number);
    if (text2) line += std::string(" ") + text2;
    if (number2 != 0) line += std::string(" ") + IntToText(number2);
    line += "\n";
    AppendLine(kErrataText, line);
}

void ErrSetDirectory(const char* directory) {
    g_directory = directory ? directory : "";
}
