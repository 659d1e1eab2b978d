// The command session: the step that the session manager runs once per
// event (CpSessionStep), and the command loop it runs, which decodes each
// statement of the line buffer into a command word (CpDecodeCommand),
// compiles it by its class into the code buffer and runs it at once at top
// level, or keeps it while a block or definition is open. Whatever must wait
// for the user leaves a SuspendCode (compiler/core/suspend_code.h) and
// returns; the next event re-enters at the same place. The state is the
// session's CommandState (compiler/core/compile_state.h).
//
// Command classes:
//
//   CLASS  STATEMENT
//   1      definition (StoreCompiledDefinition)
//   2      statement code, then the rest by its syntax (codes 19 and 29 open
//          a block; 19 only inside a definition)
//   3, 13  compiled without resetting the emit index afterwards
//   4      segment store statement
//   5, 8   definition, of an array-database file's set or variable when
//          the name resolved to one
//   6      resets the program first
//   7      ELSE: a DO IF part with its condition, or an answer of an ASK
//   9      text-mode menu or window
//   10     END of a block or definition
//   11, 12 assignment or condition; 12 with codes 16-18 opens a block
//   14     as 2, not inside a definition
//   15     by its syntax string (an operation template's override syntax)
//   16     interface DEFINE line
//
// Blocks: a header [code][enclosing header][link]. A DO IF part's link
// word is (distance in words to the next part's condition) x 2^19 + the
// index behind its END; the last part's is that index alone. Other blocks
// get the index behind the END in their exit word (word 2; word 3 for 19).
//
// Errors (error word):
//
//   ERROR  MEANING
//   3      a command word of no class
//   288    a statement that cannot stand inside a definition
//   289    ASK outside a definition
//   290    END with no open block or definition
//   291    ELSE with no open block (or in a block that has no parts)
//   292    ELSE in a DO over the members of a set
//   293    words left at the end of the statement
//   294    a DO IF part too long for the distance its link word holds
//   533    a statement whose compiler or executor is not installed
//   563    the code buffer is full, or an index past what a link word holds
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/vm/job_codes.h"

inline constexpr int kErrNoClass = 3;
inline constexpr int kErrStopQuietly = 30;
inline constexpr int kErrNotInDefinition = 288;
inline constexpr int kErrOnlyInDefinition = 289;
inline constexpr int kErrEndWithoutBlock = 290;
inline constexpr int kErrElseWithoutBlock = 291;
inline constexpr int kErrElseInSetLoop = 292;
inline constexpr int kErrWordsLeft = 293;
inline constexpr int kErrPartTooLong = 294;
inline constexpr int kErrCodeFull = 563;

inline constexpr int kLineKindDecode = 10;
inline constexpr int kReservedCodeWords = 20;
inline constexpr int kPendingBodyWord = 16;

// Every function here works on the current Runtime (REQUIRES: one is).

// One step of the session on the event word; returns when it waits (the
// SuspendCode nonzero) or has finished (0).
void CpSessionStep();
// Runs from the place the SuspendCode names until a statement waits or the
// line is used up.
void CpCommandLoop();
// A new program: emit index 0; code words 0-19, symbol words 0-23 and value
// words 0-10 zero; error and I/O status words, current definition and open
// blocks cleared.
void CpResetProgram();
// Reads and runs the command lines of `input` (its owner's: not closed
// here) to its end, as typed lines are run, from inside the statement that
// runs them: replies and answers come from the file too. The file stops
// early when something waits for keys. The caller's line, statement, loop
// words and input come back afterwards.
void CpRunCommandInput(std::FILE* input);
// The input mode the next step acts on first, and the loop's line kind.
void CpSetPendingInputMode(int mode);
void CpSetLoopMode(int mode);
