// The expression tables of the language description (image words 1-4),
// read from the [expressions] section of its text (tools/pelinar_pak.txt)
// and written into the image. Layouts in lang_description.h.
//
// TEXT: one entry a line. Types are letters: t text (0), i integer (1),
// s short integer (2), r real (3); in an operator's entries n stands for
// both i and s, and a later entry replaces an earlier one of the same types.
//
//   intermediate F T           the type a conversion from F goes through
//   convert F T OP             OP: an opcode, or "via" (the intermediate)
//   prefix WORD P SECOND E...  E: T=OP:R (opcode and result type) or T>U
//                              (convert the operand to U first)
//   infix WORD P SECOND E...   E: LR=OP:R or LR>UV (convert left to U,
//                              right to V first); P the precedence 0-5,
//                              SECOND an opcode written behind, or "-"
//   function WORD OP FORM FIRST R A...
//                              FORM 0 none, 2 a list folded by OP from the
//                              value FIRST (an opcode) pushes, 3 one name of
//                              reference kind FIRST written as OP's word,
//                              4 one argument, 5+k k arguments; R the
//                              result type; A the argument types
//
// Checked: opcodes the interpreter has, with no code operand (a function
// of form 3: a word operand); precedences 0-5; a conversion walk that
// ends; an operator or function named twice, or an operator that begins
// with one before it (the scan takes the first that matches); at most 255
// rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"

struct PakExprOperator {
    std::string word;
    int precedence = 0;
    int second = 0;
    // [opcode, result type] per entry: prefix type + row x n, infix
    // (right x n + left); 255 where there is none.
    std::vector<std::uint8_t> results;
    int line = 0;
};

struct PakExprFunction {
    std::string word;
    std::vector<std::uint8_t> value;  // opcode, result, form, first, count, types
    int line = 0;
};

struct PakExprTables {
    bool given = false;
    std::uint8_t intermediate[kExprTypes] = {};
    std::uint8_t conversion[kExprTypes][kExprTypes] = {};  // [from][to]
    std::vector<PakExprOperator> prefix;
    std::vector<PakExprOperator> infix;
    std::vector<PakExprFunction> functions;
};

// Takes one line of the section; false with `why` when it is wrong.
bool PakExprLine(const std::string& line, int number, PakExprTables* t, std::string* why);

// Checks the tables as a whole and appends them to `img`; `offsets[w]`
// receives the image offset of word w's table (1-4). False with `why`.
bool PakExprPut(const PakExprTables& t, std::vector<std::uint8_t>* img, std::size_t offsets[5],
                std::string* why);
