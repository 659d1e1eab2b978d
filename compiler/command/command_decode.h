// Decoding a statement into its command word: class x 4096 + statement code
// x 64 + syntax number (0 an empty statement, a negative word leaves the
// session; 61440 an operation template's statement). The words it begins
// with are walked through the command decision table of the language
// description (layout in runtime/startup/lang_description.h).
//
// Errors (error word):
//
//   ERROR  MEANING
//   286    a word was expected and the statement goes on with something else
//   287    no alternative of the table takes the word (also: no usable table)
//
// Either is forgiven where the node reached so far has a command word of
// its own: that word is the result, and the scan position lies behind the
// last keyword taken.
#pragma once

#include <cstdint>

inline constexpr int kErrNotAWord = 286;
inline constexpr int kErrUnknownStatement = 287;
inline constexpr std::int32_t kTemplateCommand = 61440;

// Every function here works on the current Runtime (REQUIRES: one is).

// The command word of the statement at the scan position: the operation
// templates of the loaded segments first, then the decision table. An empty
// rest of the line gives 0 without an error. The scan position ends at the
// first name taken by its reference kind (the statement's compiler reads it
// again), else behind the last keyword.
std::int32_t CpDecodeCommand();

// The decision table alone.
std::int32_t CpMatchCommand();
