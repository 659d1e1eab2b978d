// The resume codes: what a session waits for when it returns to the message
// loop with a nonzero SuspendCode (the Runtime's suspend_code), and so whom
// the next event re-enters. The command loop and the statement dispatcher
// share this one table; the session step turns a code into the input mode it
// reads the next event in (ModeOfSuspend) and the prompt it shows
// (PromptOfSuspend).
//
//   CODE     SET BY                        RE-ENTERS
//   0        -                             a fresh line
//   1, 2     a statement with a message    shown with a wait for a key
//   3        the command loop              leaves the session
//   4        the command loop              after an error report
//   5        the command loop              reads the next logical line
//   28       the command loop              waits for a session command
//   32       an executor                   reports the pending error
//   37-44    text-mode definitions         continues their compile
//   45       the line-kind compile step    continues it
//   46       the body-expression compile   continues it
//   47       the definition store          stores the definition
//   59       the command loop              DEFINE lines of a procedure follow
//   other    the statement dispatcher      re-enters the statement
//
// Input modes (the session step's pending mode): 0 none, 1 and 2 show the
// line with a wait for a key, 3 leave, 4 a reply from an input file, 5 the
// same after blanking the prompt line, 6 the next statement, 7 the next
// line, 8 nothing, 9 line editing with a prompt, 10 clear the event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum SuspendCode : int {
    kSuspendNone = 0,
    kSuspendLeave = 3,
    kSuspendAfterReport = 4,
    kSuspendNextStatement = 5,
    kSuspendSessionCommand = 28,
    kSuspendReportPending = 32,
    kSuspendTextDefFirst = 37,
    kSuspendTextDefLast = 44,
    kSuspendLineKindStep = 45,
    kSuspendBodyExpression = 46,
    kSuspendStoreDefinition = 47,
    kSuspendEditFirst = 50,  // 50-58: line editing over a saved screen
    kSuspendDefineLines = 59,
    kSuspendYield = 62,
    kSuspendCodes = 64,
};

enum InputMode : int {
    kModeNone = 0,
    kModeShowLine = 1,
    kModeShowLine2 = 2,
    kModeLeave = 3,
    kModeReply = 4,
    kModeReplyAfterPrompt = 5,
    kModeNextStatement = 6,
    kModeNextLine = 7,
    kModeNothing = 8,
    kModeEdit = 9,
    kModeClearEvent = 10,
};

namespace suspend_detail {
inline constexpr std::array<std::int8_t, kSuspendCodes> kModes = {
    0, 1, 2,  3, 5, 6, 5, 4, 4, 5,  // 0-9
    8, 5, 5,  9, 8, 7, 7, 7, 7, 7,  // 10-19
    8, 8, 9,  8, 8, 8, 8, 8, 8, 8,  // 20-29
    8, 8, 5,  8, 8, 8, 8, 7, 7, 7,  // 30-39
    6, 7, 7,  6, 6, 7, 6, 6, 8, 8,  // 40-49
    9, 9, 9,  9, 9, 9, 9, 9, 9, 6,  // 50-59
    8, 8, 10, 0,                    // 60-63
};
}  // namespace suspend_detail

// The input mode the next event is read in after `code`; 0 for a code
// outside 0-63.
constexpr int ModeOfSuspend(int code) {
    return code >= 0 && code < kSuspendCodes
               ? static_cast<int>(suspend_detail::kModes[static_cast<std::size_t>(code)])
               : 0;
}

// The prompt of line editing after codes 13 and 22 (byte 20 of the offset
// array), shown without a window.
inline constexpr int kSuspendLineEditPrompt = 11;

// The byte offset, in the prompt table's offset array, of the prompt that
// line editing after `code` (50-58) shows; 0 for any other code. Prompt
// entry n lies at byte 2(n - 1), so offset b is prompt b / 2 + 1.
constexpr int PromptOfSuspend(int code) {
    constexpr std::array<std::int8_t, 9> kOffsets = {32, 26, 26, 28, 34, 26, 28, 30, 36};
    return code >= kSuspendEditFirst && code <= 58
               ? static_cast<int>(kOffsets[static_cast<std::size_t>(code - 50)])
               : 0;
}
