// Operand access: the code words of one operand, read at the operand
// pointer, name a value; OpndAddress fetches it into the accumulator (or
// stores the accumulator there) with a type conversion, and the subscript
// odometer visits array elements in order.
//
// Type codes (one signed word):
//
//   CODE   VALUE
//   n > 0  text of n bytes ((n - 1) / 4 + 1 words)
//   0      single-precision real
//   -1     32-bit integer
//   -2     PackedName
//   -3     money: integer hundredths (an integer with 2 decimals)
//   -4     date integer yyyymmdd (an integer with date kind 1)
//   -5     the accumulator's double
//
// Operand encoding (first word: the kind):
//
//   KIND        WORDS AFTER IT                      VALUE
//   0           the single's bits                   a literal
//   1 2 3 8 9   a cell index                        symbol-table word (storage
//                                                   63) of type 1 - kind; kind 1
//                                                   takes size and decimals from
//                                                   symbol-table words 5 and 6
//   4           type, data base, limit, terms       an element of value-area data
//   5           n, then (n - 1) / 4 + 1 words       a text literal (n = 0: one
//                                                   word, an empty text of 1)
//   6           dimension d (from 1)                odometer element index + 1
//   7           field w                             code word record + w + 5 of
//                                                   the current record when it is
//                                                   a handler block, else 0
//   10 and up   element offset, terms               a variable (its SymbolRecord)
//
// Subscript terms: one word per odometer dimension d, then extra pairs whose
// first word is -10 or below, then a 0 word:
//
//   WORD(S)                      TERM (words added to the element offset)
//   w > 0                        element index of d x w
//   -(s + t x 262144)            (value of variable s at its data + element
//                                index of d, a real rounded by + 0.5) - 1) x t
//   0                            none
//   pair -(s x 32768), -(t x 64) (first value of variable s - 1) x t
//   pair -s, stride >= 0         (shown member of set s (member list word 1)
//                                - 1) x stride
//
// Error word values set here:
//
//   ERROR  MEANING
//   169    more than 16 odometer dimensions
//   526    an element beyond the variable's data (value-area data)
//   527    a variable chain without data, or a call target that names nothing
//   529    an operand word outside the code buffer, or a store into a
//          literal or a computed value
//   539    an indexing variable without data in the value area
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kErrTooManySubscripts = 169;
inline constexpr int kErrNoData = 527;
inline constexpr int kErrIndexNoData = 539;

inline constexpr std::int32_t kTypeDouble = -5;
inline constexpr std::int32_t kTypeDate = -4;
inline constexpr std::int32_t kTypeMoney = -3;
inline constexpr std::int32_t kTypeName = -2;
inline constexpr std::int32_t kTypeInteger = -1;
inline constexpr std::int32_t kTypeSingle = 0;

// OpndAddress modes.
inline constexpr int kOpndStoreConverted = -1;  // any negative: the double converted, stored
inline constexpr int kOpndStore = 0;            // the accumulator area stored as it is
inline constexpr int kOpndFetch = 1;            // the value into the accumulator area
inline constexpr int kOpndFetchReal = 2;        // 2 and above: fetched and made the double

// Fetches or stores the operand at the operand pointer (mode above), paging
// its data in when it has none but can be paged in, and moves the operand
// pointer past it. After a text fetch a zero word follows the text in the
// accumulator area (when it has room). Gives the operand's type (the error
// word tells whether it worked). A failed paging-in leaves the operand
// pointer after the operand's first words.
std::int32_t OpndAddress(int mode);

// Type, element size in bytes (default 8) and decimals (default 0) of the
// operand at code index `at`, alias chains followed; 0 when the chain ends,
// else 1.
int OpndTypeSize(std::uint32_t at, std::int32_t* type, std::int32_t* size, std::int32_t* decimals);

// The code index after the operand at `at` (its words stepped over, nothing
// fetched).
std::uint32_t OpndSkip(std::uint32_t at);

// Converts the accumulator from type `from` to type `to`:
//   to -5: an integer type as a number (money / 100); a single (a raw word
//     of 1 to 4 is a missing-value code: 0, and the code in the error word
//     while missing-value reporting is on); a PackedName or a text formatted
//     and compiled back as a number.
//   from -5: integer types rounded half away from zero (money x 100 first);
//     a single narrowed; a text or a PackedName formatted and compiled back.
//   any other pair through text. Equal types do nothing.
// Integers are limited to the 32-bit range.
void OpndConvertAccum(std::int32_t from, std::int32_t to);

// The line buffer's text into the accumulator: n > 0 as a text of n bytes;
// n <= 0 compiled as an operand of kind n (CmpOperandList) and its value
// taken, 0 when that fails.
void OpndTextToAccum(std::int32_t n);

// Operand value to and from the line buffer. mode 0, -1, -2: writes the
// value (with a column and width from the packed format word: sign x
// ((column + 1) x 65536 + width x 256 + decimals + 1)); mode 1: reads it
// from the line at the scan position; other modes nothing.
void OpndFormatValue(int mode, std::uint32_t at, std::int32_t format);

// ---- The subscript odometer ----

// Steps the odometer (runtime_state.h): a first call (state 0) starts every
// dimension from the first to step at position 1; later calls advance the
// first dimension that can (those passed are reset), the first fastest.
// State 0 afterwards: done. Element indices are recomputed for the
// dimensions stepped.
void OpndStepSubscripts();

// Writes at the emit index the words that name `reference` for the current
// odometer, and gives their number (the emit index stays): -r (symbol words
// r + 1 and r + 2 a variable and a second record): 4, the variable's type,
// its data address and the limit (the second record's data + size); 10 and
// above: the symbol and 0; below 10: 1 and the value. Then one subscript
// word per dimension, extra pairs and a 0. With the odometer's dimension
// count at -1 the variable's dimensions become the odometer's first.
int OpndDescribe(std::int32_t reference);

// ---- Procedures ----

// The call of statement codes 1 and 49 at the statement pointer:
//
//   WORD    CONTENT
//   0       the statement code
//   1       the procedure's symbol; with flag 1 a variable whose value is
//           its PackedName
//   2 ..    options: -1 and a counted text (skipped); any other word of
//           -2 to -19 and an operand (fetched: the call's option value)
//   then    the argument count n; n operands, each with one subscript word
//           a dimension of its parameter (n of -20 or below: no
//           arguments, -n the statement to go on at after the return)
//
// Each argument is copied into the callee's parameter of its place (its
// parameter chain: word 4, then word 0 of each parameter), element by
// element over the parameter's dimensions, converted to its type. A callee
// whose kind (word 2) is below -1 (a procedure an interface object owns)
// runs nothing: the caller stays current and goes on behind the call.
// Otherwise the callee becomes the current procedure (its words 3, 5, 6
// keep the current record, the caller and the call statement), the
// statement pointer moves to its entry (word 7), and kind -1 also runs the
// equation solver. Error 527 for a target that names nothing.
void OpndResolveTarget(int flag);

// Returns from the current procedure: restores the current record, the
// caller and the call statement from its record (a call index of 0 ends
// here), copies the parameters back into the call's variable arguments and
// goes on after the call (at -n for a negative argument count).
void RtReturnFromProcedure();

// ---- Name tables ----

// A counted name table of `size` bytes: byte 0 the entry count (0: a 16-bit
// count in bytes 1-2, entries from byte 3), each entry its total length
// byte, the name and a NUL. The name is compared over strlen(name) + exact
// bytes (exact 1 includes the NUL, 0 matches a prefix). Gives the offset
// just after the matched entry's name and its NUL; 0 when absent.
std::size_t NameTableFind(const std::uint8_t* table, std::size_t size, const char* name, int exact);

// ---- Error reports ----

// Reports the error word as printed lines (see error_report.cpp); re-entered
// while the resume code is set it takes the error window down. Gives the
// answer word: 0 none, 2 leave the session (the user answered Escape),
// other nonzero stop the input file.
int RtReportError(int keep);

// A file name for the file statements.
//
// Appends the text operand at code index `at` to the line buffer (an empty
// buffer first takes the default text): a word n > 0 is a literal of n bytes
// in the words after it; 0 is followed by the symbol index of a text variable
// whose value is taken. Trailing blanks are cut and a NUL written; a text that
// begins with "s:" or "S:" leaves only what follows in the buffer. The
// length + 1 becomes the read limit and the line length 0, the text staying
// in the buffer for the caller. Gives the code index after the operand.
std::uint32_t OpndAppendText(std::uint32_t at);
