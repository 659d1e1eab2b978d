// Value lists, set-element labels, the page heading and WRITE: the
// statement executors that write values into the line buffer and read them
// from it. Item layouts are in runtime/vm/job_codes.h (namespaces vlist and
// witem); the line goes out through runtime/output/output.h.
//
// Errors (error word):
//
//   ERROR  MEANING
//   169    a repeat takes the odometer past 16 dimensions
//   529    an item word outside the code buffer, or one of no item
//   597    repeats nested more than vlist::kMaxRepeatDepth deep
//   and the errors of the operands
#pragma once

#include <cstdint>

inline constexpr int kErrRepeatsNested = 597;
inline constexpr int kSuspendLineEnd = 18;    // a read list wants its next line
inline constexpr int kSuspendValueLine = 19;  // a read list wants a line for a value
inline constexpr int kSuspendWriteKey = 8;    // WRITE CLEAR(n < 0) waits for a key

// Value-list modes.
inline constexpr int kListWrite = 0;
inline constexpr int kListRead = 1;
inline constexpr int kListSkip = -1;
inline constexpr int kListFreeForm = 3;  // any other mode: written without fields, no lines
inline constexpr int kListDecode = -2;   // read from the line already in the buffer, never waiting

// Runs the value list that begins after the statement pointer and leaves the
// statement pointer after its 0 word. Write mode: each item into the line
// buffer, values in their fields (their format word, else the element's
// size); -2 emits the line; -3 begins a new page with its heading
// (WritePageHeading). Free form: values without fields, -2 emits
// nothing. Read mode: values from the line buffer at the scan position;
// without a line it waits (suspend code 19), at -2 it waits for the next
// line (18); called again with that code standing (a line in the buffer) it
// goes on at the item where it stopped (lines come from the session: a
// read from a file unit's stream is not built). Decode: as read, from the
// line that stands in the buffer; -2 is passed over. Skip: the items are
// passed over.
// The odometer is as before the list when it ends. Gives its dimension
// count. REQUIRES: a current Runtime.
int JobValueList(int mode);
// The dispatcher's executor of statement code 9 and resumes 18 and 19.
void JobReadValues(int mode);

// WRITE (statement code 23) at the statement start; resumed with 8 after a
// key, it goes on after its CLEAR item. The dispatcher's executor.
void JobWriteText(int argument);

// Appends the label of element `element` (from 1) of `set` to the line in a
// field of `width` (0: none). With a label variable (the set's value
// variable; for style -1 only when its values are at least |width| wide)
// its value for the element, right-aligned for style > 0 or -1, else
// left-aligned; without one "name(n)" (style >= 0) or "n" (style -1). An
// element below 1 writes message 97. Thousands commas are off meanwhile.
void WriteSetElementLabel(std::uint32_t set, std::int32_t element, int width, int style);
// The runtime's hook (ExecutorHooks::WriteSetElementLabel): a set-valued
// value, `decimals` being the set, written with style 1.
void WriteSetElementLabelValue(std::int32_t decimals, double value, int width);

// The operand at code index `at` into the accumulator (made the double);
// errors below 5 are cleared. Gives the code index after it.
std::uint32_t FetchOperandAt(std::uint32_t at);
// The operand at `at` as a text of `length` bytes, blank-padded, into
// `text` (length + 1 bytes, NUL-ended). Gives the code index after it.
std::uint32_t FetchTextOperandAt(std::uint32_t at, int length, char* text);

// The current element (from 1) of `set`: that of the odometer's dimension
// over it, else the set's current member; 0 when it has none.
std::int32_t CurrentSetElement(std::uint32_t set);

// Code-buffer words of the printed page: the title (a code index of a
// counted text, 0 none) and the page number.
inline constexpr std::uint32_t kPageTitleWord = 6;
inline constexpr std::uint32_t kPageNumberWord = 9;

// The page heading: the page number (code word 9) grows by 1; the title, a
// blank and today's date (the runtime's date order), message 98 and the
// page number make one right-aligned line; an empty line follows.
void WritePageHeading();
