// The statement dispatcher: runs the compiled statements of the code buffer
// (runtime/vm/job_codes.h) one at a time from the statement pointer, keeps
// the chain of open blocks (the Runtime's current_record), routes errors to
// handler blocks and is resumable: a statement that waits leaves a nonzero
// SuspendCode (compiler/core/suspend_code.h) and returns through every level
// to the message loop; StmtRun called again with the code standing goes on
// with exactly that statement.
//
// The statement pointer names the last word of the statement just run; the
// dispatcher adds 1 before it reads the next code. The statement start
// (Js().statement_start) is the code word of the statement being run.
//
// Resume routing (StmtRun entered with a nonzero SuspendCode):
//
//   CODE        CONTINUED BY
//   1-5, 7, 10  returns at once (the command loop or a compile step goes on)
//   6           the error window taken down, then the handler block entered
//   8           JobWriteText
//   9, 13, 14   JobBrowseTable
//   11          code 0, the line emitted, the program goes on
//   12          code 0, the program goes on (the HELP text was read)
//   15          JobReadVariable
//   16          JobSelectDataOrIndex
//   17          JobAsk
//   18, 19      JobValueList(1), then the statement pointer less 1
//   20, 28      returns
//   21-23, 26, 33  JobMenu
//   24, 30      DialogRun, then as a HELP request
//   25, 31      JobDialog
//   27, 29, 34-36  VmRun (the waiting expression)
//   32, 37-61   returns
//   62          code 0, the statement at the statement start dispatched
//               again without advancing
//   63 and up   returns
//
// Errors (error word):
//
//   ERROR  MEANING
//   30     STOP outside a nested session or suspended program (handled by
//          the error exit: the program stops)
//   31     a HELP request (handled by the error exit)
//   533    a statement whose executor is not built
//   537    a statement code of 0, 45 or above 59
//   542    the texts of a statement do not fit the 512-byte line buffer
//   702    RUN: the statement file cannot be opened
//   746    RUN: the file is not on the search path
//   778    RUN mode 4: the program reported failure (I/O status: its byte)
//   779    RUN mode 4: the program file cannot be read, or cannot be started
#pragma once

#include <cstdint>

inline constexpr int kErrStop = 30;
inline constexpr int kErrHelp = 31;
inline constexpr int kErrIllegalStatement = 537;
inline constexpr int kErrTextsTooLong = 542;
inline constexpr int kErrStatementFile = 702;
inline constexpr int kErrProgramFailed = 778;
inline constexpr int kErrProgramFile = 779;

// The text shown for a HELP request without a help dialog.
inline constexpr char kNoHelpText[] = "There is no HELP available for this request";

// Runs statements from the statement after the statement pointer until the
// program ends (final exit: open-block chain and current procedure 0),
// waits (SuspendCode nonzero) or stops on an unhandled error (left in the
// error word for the caller to report). REQUIRES: a Runtime is current.
void StmtRun();

// RUN (code 40) with a mode of 0 to 4 at the statement start: 1 when the
// run must end so that the command loop reads the statement file just
// opened; 0 to go on (the error word may be set).
int StmtExecuteFile();

// How StmtRun continues a SuspendCode, and the input mode the session step
// reads the next event in after it (compiler/core/suspend_code.h's
// ModeOfSuspend, which the two must agree with).
enum class StmtContinuation : std::uint8_t {
    kReturn,
    kErrorWindow,   // 6
    kWriteText,     // JobWriteText
    kBrowseTable,   // JobBrowseTable
    kAskContinue,   // 11
    kHelpShown,     // 12
    kReadVariable,  // JobReadVariable
    kSelectData,    // JobSelectDataOrIndex
    kAsk,           // JobAsk
    kValueList,     // JobValueList(1)
    kMenu,          // JobMenu
    kDialogRun,     // DialogRun, then as a HELP request
    kDialog,        // JobDialog
    kInterpreter,   // VmRun
    kRedispatch,    // 62
};
struct StmtResume {
    StmtContinuation how;
    int input_mode;
};
// The row of SuspendCode `code`; codes outside 0-62 return with mode 0.
StmtResume StmtResumeOf(int code);

// The continuation of run mode 4: the session `session` (a session handle)
// yielded with SuspendCode 62 and posted this to the main window; pending
// paints are served first, then the session goes on where it stopped.
void StmtContinueSession(std::uint32_t session);
