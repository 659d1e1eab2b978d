// The statement lister's pieces shared by its files (lst_statement.h).
#pragma once

#include <cstdint>
#include <string>

namespace lst {

// Longer texts and deeper blocks are damaged words, not statements.
inline constexpr std::int32_t kLstTextMax = 65535;
inline constexpr int kLstLevelMax = 64;

// Reads the code buffer from an index that only moves forward; a word
// outside the buffer reads 0 and marks the reader bad.
struct CodeReader {
    std::uint32_t at = 0;
    bool bad = false;
    std::int32_t Peek(std::uint32_t ahead = 0);
    std::int32_t Next();
};

// A symbol's name ("BADSYM(n)" when it has none).
std::string SymbolName(std::int32_t symbol);
// A PackedName as a program's name.
std::string PackedText(std::uint32_t name);
// A PackedName as a keyword, upper case.
std::string Keyword(std::uint32_t name);
// A text as a literal: double quotes, a backslash before '"' and '\'.
std::string Quoted(const char* text, std::size_t length);
// A single real as the shortest number that reads back as the same bits.
std::string RealText(std::int32_t bits);

// A text operand [n][text][0], or [0][symbol][0] as "=name".
std::string TextOperand(CodeReader& r);
// A runtime operand: a number, a text, a variable and its subscripts;
// `repeats`: the terms of the value list's repeat sets around it. Sets
// `error` when it cannot be written.
std::string Operand(CodeReader& r, int repeats, int* error);
// A value list up to its 0 word: "(" items ")".
std::string ValueList(CodeReader& r, int* error);
// An operand list of `count` symbols, a set negated, 0 "*": "(" items ")".
std::string SymbolList(CodeReader& r, std::int32_t count);

}  // namespace lst
