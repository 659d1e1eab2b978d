// The word listing of the workspace, and the file a statement names.
//
// Error word: 722 when a listed word lies outside its area or a unit read
// fails (what was listed before stays); 746 when the named file cannot be
// opened for reading.
#pragma once

#include <cstdint>

inline constexpr int kErrDumpWord = 722;

// Lists `count` words from word `start`, a line each: the index in a field
// of 10, then the word. Source 0 the code buffer, -1 the symbol table, -2
// the value area, 1..10 file unit n (word positions); above 10 a variable
// whose data (value area, unit or symbol table) is listed from `start`
// words into it. Format below 4: the word as a number in a field of 15
// (OutFieldValue's kind: 0-3 a single real with that many decimals, -1 an
// integer, -2 a name, -3 exponent form); 4 or more: its four bytes as text
// in a field of that many characters.
void CpDumpWords(int source, std::int32_t format, std::int32_t start, std::uint32_t count);

// The file name at the start of the line buffer (up to the first blank)
// becomes its resolved form (LangResolveFileName), the rest of the line
// kept behind it; error 746 (line unchanged) when that file cannot be opened
// for reading or the line would not hold it.
void CpFindOnSearchPath();
