// The engine-call statements of the language description: one readable
// list per engine in tools/pelinar_pak.txt, made into the syntax strings
// that compile `ENG Operation in1, in2 ... [GIVING out1, ...]`.
//
// TEXT: a section per engine, an operation per line:
//
//   [engine WORD OPCODE ORDER syntax N]
//   OP Name operand ...
//
// WORD is the statement's first word (the decision table sends it to class
// 15 with syntax N), OPCODE the interpreter opcode that calls the engine,
// ORDER "reading" when the operands are listed in the order the engine reads
// them (the first at the stack pointer) or "push" when in the order they are
// pushed. OP is the operation number (0-255), Name the statement's operation
// word. An operand is a name (for the reader) and its kind:
//
//   name           an integer expression            (engine_ops.h letter w)
//   name:text      a text expression                (s)
//   name:variable  a variable's name                (v)
//   name:set       a set's name                     (e)
//   >name          an integer variable, after GIVING (a)
//   >name:text     a text variable, after GIVING    (b)
//
// A statement writes the plain operands in the listed order, then, when
// there are any, GIVING and the > operands in the listed order; commas
// between operands.
//
// SYNTAX STRINGS (the statement parser's byte format). Engine WORD's string
// N is, for each operation i (from 1) an alternative [1][m][name][2][i]
// (the operation word, then operand i), the alternatives longest name first;
// descriptor i is [7][S], S the operation's operand string; its generation
// program is an IF / ELSE-IF chain: when operand i was recorded, use it and
// append [OPCODE][OP]. Operation strings are shared: operations with the
// same operands and push order have one, numbered from
// kEngineSyntaxFirst up (at most 255). An operand string parses the
// operands (descriptors in statement order: w [0][2], s [0][1], v [6][2],
// e [6][1], a [1][2], b [1][1]) and generates them in push order, the
// first the engine reads pushed last.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int kEngineSyntaxFirst = 100;

struct PakEngineOperand {
    std::string name;
    char kind = 'w';  // an engine_ops.h letter
};

struct PakEngineOperation {
    int op = 0;
    std::string name;
    std::vector<PakEngineOperand> operands;  // in the list's order
    int line = 0;
};

struct PakEngine {
    std::string word;
    int opcode = 0;
    bool push_order = false;
    int syntax = 0;
    std::vector<PakEngineOperation> operations;
};

struct PakEngines {
    std::vector<PakEngine> engines;
};

// Starts an engine's list from its section header (without the brackets).
bool PakEngineSection(const std::string& header, PakEngines* engines, std::string* why);
// Adds one operation line to the last engine started.
bool PakEngineLine(const std::string& line, int number, PakEngines* engines, std::string* why);

// The operation's operand kinds in the engine's reading order.
std::string PakEngineReadingKinds(const PakEngine& engine, const PakEngineOperation& operation);

// Adds every engine's string and the operand strings to `by_number`; false
// when a number is taken already or the strings do not fit their formats.
bool PakEngineSyntax(const PakEngines& engines, std::map<int, std::vector<std::uint8_t>>* by_number,
                     std::string* why);

// Appends the engine operation table (layout in lang_description.h, word
// 16) to the image and sets its word; false when it would start beyond the
// reach of the image's 16-bit offsets.
bool PakPutEngineOperations(const PakEngines& engines, std::vector<std::uint8_t>* img,
                            std::string* why);

// The engine lists of a whole description text (other sections skipped).
bool PakReadEngines(const std::string& text, PakEngines* engines, std::string* why);
