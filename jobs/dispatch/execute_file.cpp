// StmtExecuteFile: RUN (code 40) with a mode of 0 to 4.
//
//   WORD  CONTENT
//   0     40
//   1     mode: 0 a statement file in a nested session, or a compiled
//         program; 1 an external program, not waited for; 2 as 0 with the
//         lines echoed; 3 a statement file with the program suspended; 4 an
//         external program that is waited for and reports through
//         "units.tmp"
//   2..   text operands (TextOperandWords each), ended by a zero word
//
// The texts are joined in the line buffer, each followed by one blank.
//
// "units.tmp" (mode 4): byte 0 the result (0 success, else the failure the
// program reports), byte 1 the count of unit entries, then each entry as a
// length byte (length + 1) and its bytes. The program gets the argument
// "Funits.tmp" and may rewrite the file; it is read after the program ended.
//
// A compiled program ("xeq") is run by a READ SEGMENT of its main segment
// (kSegMainKey, the key its program file is written under) and an END,
// appended at the emit index.
#include "jobs/dispatch/stmt_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/session/dump.h"
#include "compiler/session/frames.h"
#include "compiler/session/windows.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/wait.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run_internal.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "runtime/files/file_units.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/segments/segment_store.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vm/job_codes.h"

namespace {

constexpr int kModeNested = 0;
constexpr int kModeProgram = 1;
constexpr int kModeEcho = 2;
constexpr int kModeSuspend = 3;
constexpr int kModeWait = 4;
constexpr char kUnitsFile[] = "units.tmp";
constexpr char kUnitsArgument[] = "Funits.tmp";
constexpr int kStatusLines = 2;
constexpr int kLoopDecode = 10;
// How long one look at a running program may hold the message loop.
constexpr DWORD kWaitSlice = 50;

// The texts from word 2 joined in the line buffer, each followed by one
// blank; *first_end: the length after the first text. False with the error
// word set.
bool JoinOperands(std::int32_t at, int* first_end) {
    Runtime& rt = Rt();
    rt.line_length = 0;
    rt.read_limit = 0;
    *first_end = 0;
    std::int64_t w = at + 2;
    for (bool first = true;; first = false) {
        const std::int32_t n = StmtWord(w);
        if (rt.error != 0) return false;
        if (n == 0) break;
        if (n < 0) {
            RtSetError(kErrNotText);
            return false;
        }
        if (!StmtAppendText(w)) return false;
        if (first) *first_end = rt.line_length;
        if (rt.line_length + 1 > kLineBytes) {
            RtSetError(kErrTextsTooLong);
            return false;
        }
        rt.line[rt.line_length++] = ' ';
        w += TextOperandWords(n);
    }
    rt.line[rt.line_length] = 0;
    return true;
}

// The extension of the file name that begins the line: the text after its
// first '.' outside square brackets, lower case.
std::string Extension(const std::string& name) {
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '[') ++depth;
        if (c == ']' && depth > 0) --depth;
        if (c == '.' && depth == 0) {
            std::string ext = name.substr(i + 1);
            for (char& e : ext)
                if (e >= 'A' && e <= 'Z') e = static_cast<char>(e - 'A' + 'a');
            return ext;
        }
    }
    return {};
}

// The unit list the program reads: the list's own writer when built, else
// the empty list (no statement can fill one yet).
void WriteUnitList() {
    if (JobExecutors()[static_cast<std::size_t>(Executor::kWriteUnitsTemp)] != nullptr)
        return JobRun(Executor::kWriteUnitsTemp);
    FilePtr f(std::fopen(LangResolveFileName(kUnitsFile), "wb"));
    if (f) {
        const unsigned char empty[2] = {0, 0};
        if (std::fwrite(empty, 1, sizeof empty, f.get()) != sizeof empty) RtSetIoStatusIfClear(1);
    }
}

// The result the finished program left in byte 0 of "units.tmp"; a file it
// removed or emptied is a failure too.
void ReadResult() {
    Runtime& rt = Rt();
    FilePtr f(std::fopen(LangResolveFileName(kUnitsFile), "rb"));
    unsigned char bytes[2] = {0, 0};
    if (!f || std::fread(bytes, 1, sizeof bytes, f.get()) < 1) {
        RtSetError(kErrProgramFailed);
        rt.io_status = kIoFailed;
        return;
    }
    if (bytes[0] != 0) {
        RtSetError(kErrProgramFailed);
        rt.io_status = bytes[0];
    }
}

// Mode 4 after the start, and on each continuation: the program's end is
// awaited in short looks, giving the message loop its turn between them
// (suspend code 62, the RUN dispatched again).
int AwaitProgram() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    if (WaitForSingleObject(js.child, kWaitSlice) == WAIT_TIMEOUT) {
        rt.suspend_code = kSuspendYield;
        StmtPostContinue();
        return 0;
    }
    CloseHandle(js.child);
    js.child = 0;
    js.child_statement = 0;
    ReadResult();
    return 0;
}

int RunProgram(int mode, int first_end) {
    Runtime& rt = Rt();
    JobsState& js = Js();
    std::string command(rt.line, static_cast<std::size_t>(rt.line_length));
    if (mode == kModeProgram) {
        ConShowCursor(1);
        const int failed = ConRunProgram(command.c_str());
        ConShowCursor(0);
        if (failed != 0) RtSetError(kErrProgramFile);
        return 0;
    }
    // The program's own file: it must be there to be read.
    rt.line_length = first_end;
    rt.line[first_end] = 0;
    AddDefaultExtension("exe");
    const std::string program(rt.line);
    if (FilePtr check{std::fopen(program.c_str(), "rb")}; !check) {
        RtSetError(kErrProgramFile);
        return 0;
    }
    WriteUnitList();
    if (rt.error != 0) return 0;
    command = program + command.substr(static_cast<std::size_t>(first_end)) + kUnitsArgument;
    ConShowCursor(1);
    HANDLE child = 0;
    const int failed = SysStartProgram(command.c_str(), &child);
    ConShowCursor(0);
    if (failed != 0) {
        RtSetError(kErrProgramFile);
        rt.io_status = failed;
        return 0;
    }
    if (js.child != 0) CloseHandle(js.child);  // one a stopped program left
    js.child = child;
    js.child_statement = js.statement_start;
    return AwaitProgram();
}

// A compiled program: its main segment is loaded by the two statements
// appended here, which run next.
int RunCompiledProgram(int mode, const std::string& name) {
    Runtime& rt = Rt();
    if (UnitOpenBlock(SegLive().segment_unit, name.c_str()) != 0) {
        RtSetError(kErrStatementFile);
        return 0;
    }
    if (mode == kModeNested) CpPushFrame(false);
    if (rt.error != 0) return 0;
    // A fresh nested session keeps its reserved code words.
    const std::uint32_t at = rt.emit_index < static_cast<std::uint32_t>(kReservedCodeWords)
                                 ? static_cast<std::uint32_t>(kReservedCodeWords)
                                 : rt.emit_index;
    const std::int32_t words[] = {kJobReadSegment, static_cast<std::int32_t>(kSegMainKey), 0, 0,
                                  kJobEnd};
    if (at + std::size(words) > rt.code.capacity) {
        RtSetError(kErrCodeFull);
        return 0;
    }
    for (std::size_t i = 0; i < std::size(words); ++i)
        AreaPut(rt.code, at + i, words[i]);
    rt.emit_index = at + static_cast<std::uint32_t>(std::size(words));
    rt.statement_pointer = static_cast<std::int32_t>(at) - 1;
    return 0;
}

int RunStatementFile(int mode, const std::string& name, const std::string& extension) {
    Runtime& rt = Rt();
    JobsState& js = Js();
    // Opened before anything changes, so that a file that is not there
    // leaves the program as it was.
    const char* resolved = LangResolveFileName(name.c_str());
    FilePtr file(resolved != nullptr ? std::fopen(resolved, "r") : nullptr);
    if (!file) {
        RtSetError(kErrStatementFile);
        return 0;
    }
    if (mode == kModeSuspend) {
        js.statement_start = rt.statement_pointer + 1;
        CpSuspendProgram(true);
    } else {
        CpPushFrame(false);
        if (rt.error != 0) return 0;
    }
    PpSetInputFile(file.get(), name.c_str());
    js.statement_files.push_back(std::move(file));
    if (extension == "pdm") {
        js.status_layout = true;
        Cs().ws.status_lines = kStatusLines;
        CpLayoutWindows();
    }
    OutSetTarget(OutTarget::kStdout, nullptr);
    CpSetLoopMode(kLoopDecode);
    if (mode == kModeEcho) {
        OutEndLine(false);
        rt.out.echo = -1;
    } else {
        rt.out.echo = 0;
    }
    return 1;
}

}  // namespace

int StmtExecuteFile() {
    Runtime& rt = Rt();
    JobsState& js = Js();
    const std::int32_t at = js.statement_start;
    const std::int32_t mode = StmtWord(at + 1);
    if (rt.error != 0) return 0;
    // The pointer on the statement's last word, for whatever follows it: also
    // when a wait goes on, the RUN dispatched again from its code word.
    const std::int32_t words = StatementWords(static_cast<std::uint32_t>(at));
    if (words <= 0) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    rt.statement_pointer = at + words - 1;
    if (mode == kModeWait && js.child != 0 && js.child_statement == at) return AwaitProgram();
    VarDiskOp(kDiskRelease, 0);
    int first_end = 0;
    if (!JoinOperands(at, &first_end)) return 0;
    if (mode == kModeProgram || mode == kModeWait) return RunProgram(mode, first_end);
    // The file name, resolved on the search path; the rest of the line stays.
    rt.line_length = first_end;
    rt.line[first_end] = 0;
    CpFindOnSearchPath();
    if (rt.error != 0) return 0;
    std::string name(rt.line, static_cast<std::size_t>(rt.line_length));
    name = name.substr(0, name.find(' '));
    // The extension of the file's own name, not of a folder on its path.
    const std::size_t slash = name.find_last_of("/\\");
    const std::string extension =
        Extension(slash == std::string::npos ? name : name.substr(slash + 1));
    if (extension == "xeq") return RunCompiledProgram(mode, name);
    return RunStatementFile(mode, name, extension);
}
