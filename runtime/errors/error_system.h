// The error system: numbered, parameterised messages from the message files
// "DevMsg.err" and "TSFMsg.err", a per-thread stack of raised errors with
// their parameter texts, message boxes, and the logs "Errata.log" (messages
// shown) and "Errata.txt" (problems of the error system itself).
//
// Message files (plain text, read in order, DevMsg.err first; lines of at
// most 255 characters, longer ones read as 255 and the rest dropped):
//
//   LINE                 MEANING
//   "*..."               a comment; the first line of DevMsg.err must be one
//   a data line          after one or more comments it starts the next
//                        section (counted across both files; a file that
//                        begins with data continues the section in force)
//   (empty)              ignored
//
//   SECTION  DATA LINE (unsigned decimal numbers, blanks between, then text)
//   1        developer message: code, user message number, text
//   2        user message: code, solution number, severity (1 exclamation,
//            2 or 3 stop, any other 3), heading number, text
//   3        solution: code, text
//   4        heading: code, text
//
// A text is the rest of the line after blanks, cut at 80 characters. Codes
// of a section ascend; each break in consecutive numbering starts a run, and
// a record is found at (code - the first code of its run + the run's
// position). More than 256 runs in a section: found by searching.
//
// "Errata.txt" lines: the first 19 characters of the local time in the
// 24-character time format ("Wed Jun  3 21:49:08"), ": ", the first text,
// " " and a number when it is not 0, " " and a second text when given, " "
// and a second number when not 0. "Errata.log" lines: the time prefix,
// ": ", the current code, " ", the message.
//
// The files are in the application directory: ErrSetDirectory's, else the
// directory of the running program; message files not found there are
// looked for in the current directory.
//
// All state but the directory is per thread; each thread loads its own
// tables on first use.
#pragma once

#include <initializer_list>

inline constexpr int kErrStackFull = -9001;
inline constexpr int kErrStackEmpty = -9002;
inline constexpr int kErrNoParameter = -9003;
inline constexpr int kErrParametersFull = -9004;
inline constexpr int kErrParameterRange = -9005;

inline constexpr int kErrStackEntries = 255;  // above the base entry
inline constexpr int kErrParameterBytes = 2047;

// Pushes an error (negative: a developer message number, positive: a user
// message number), loading the tables first when they need it; it becomes
// the current code. 0 when the stack is full: the top entry becomes -9001
// (logged), else 1. ErrRaise is the same.
int ErrPush(int code);
int ErrRaise(int code);

// Adds a parameter text to the top entry. 0 when it and its NUL do not fit
// the parameter area (which stays as it was; -9004 pushed and logged).
int ErrPushParam(const char* text);
// Pushes texts up to the first null or empty one; 0 at the first failure.
int ErrPushParams(std::initializer_list<const char*> texts);

// The top entry's last parameter into buffer (size bytes) and off the
// stack; 0 when it has none (-9003 pushed and logged, also when the tables
// had to be loaded first).
int ErrPopParam(char* buffer, int size);

// Removes the top entry with its parameters; on an empty stack pushes -9002
// (logged). The current code becomes 0.
void ErrPop();

int ErrPending();  // 1 when an entry lies above the base
int ErrCurrentCode();
int ErrGetCode();
void ErrSetCode(int code);
void ErrClear();

// The text with each %N replaced by a parameter of the top entry: n, the
// highest N used (at most the entry's count), picks the last n parameters
// pushed, %1 the earliest of them. A %N beyond the parameters pushes -9005
// (logged) and its digits stay as text; a '%' without a number stays. At
// most 255 characters, in the temporary pool; null for null.
const char* ErrSubstitute(const char* text);

// The developer message `number` (substituted; "Error system program
// error." when there is none) followed by its user message as
// ErrComposeUser composes it; *user_number gets that message's number.
const char* ErrComposeDeveloper(int number, int* user_number);
// first_text (when given), the substituted user message ("A user error in
// error system has occurred." when none) and the substituted solution of it
// ("Contact technical assistance." when none), joined by blanks; user number
// 0 takes both defaults.
const char* ErrComposeUser(int user_number, const char* first_text);

// The highest N of the %N in the current error's messages, 0 without one.
int ErrParamsNeeded();

// A message box captioned with the user message's heading ("Error" when
// none), its icon by the message's severity; and the "Errata.log" line while
// logging is on.
void ErrShow(const char* message, int user_number);
void ErrShowCurrent();
// ErrShowCurrent into the log only.
void ErrLogCurrent();
void ErrLogOn();
void ErrLogOff();

// Frees the tables; they are loaded again on next use.
void ErrReset();
// Reads the message files; 1 when every file that opened was read and
// stored. On failure shows the "Error File Error" box and leaves the tables
// to be loaded again.
int ErrLoadFiles();

// One "Errata.txt" line.
void ErrataAppend(const char* text, int number, const char* text2, int number2);

// Sets the application directory (nullptr: the running program's). Called
// before any thread uses the error system.
void ErrSetDirectory(const char* directory);
