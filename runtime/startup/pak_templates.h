// The opcode template table of the language description (image word 15,
// kLwOpcodeTemplates): how the source writers turn each opcode of compiled
// byte code back into text (compiler/writers/emit_expr.h), read from the
// [opcode templates] section of tools/pelinar_pak.txt.
//
// TEXT: one row a line.
//
//   OP NAME PREC COUNT [TEMPLATE]   an opcode's row, the template in every
//                                   column
//   OP:COL TEMPLATE                 COL a (actions), o (object text) or c
//                                   (C): that column's own template
//
// NAME at most 7 characters; PREC the precedence 0-7 (0: an operand that
// never needs parentheses; 7: the operation takes its first operand's and
// never puts it in parentheses, as a conversion does); COUNT the stack
// operands it takes, 0-9. A template is the rest of the line after one
// blank, taken as written (its escapes are the writer's); none: the
// operation writes nothing.
//
// IMAGE, from the table's offset (a 16-bit offset names it, so the table
// starts below 32768; everything inside it is reached from its start):
//
//   BYTES  CONTENT
//   8      four u16 column offsets, from the table's start: actions,
//          source, object text, C (equal columns are stored once)
//   column 1 byte 0, then kOpcodeCount entries of 14 bytes, opcode order:
//            8   the name, NUL-padded (7 characters at most)
//            1   size: the code bytes of the operation, its opcode
//                included; 0: the byte after the opcode plus 2; 9: 4 x
//                the word after the opcode plus 5; 10: 6 + 4 x the byte
//                after it (a loop frame); 11: 10 + 4 x the byte after the
//                word after it (a membership test)
//            1   precedence
//            1   stack operands
//            2   u16 offset, from the table's start, of the template (a
//                counted text); 0 none
//            1   0
//   then   the templates, each once
//
// Opcodes without a row have an all-zero entry. Checked: opcodes 0-226,
// each row once, a column line after its row, names, precedences, counts
// and templates of up to 255 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"

inline constexpr int kTemplateColumns = 4;
inline constexpr int kTemplateEntryBytes = 14;
inline constexpr int kTemplatePrecedenceKeeps = 7;  // a conversion's precedence

// The size byte's variable forms (the fixed ones are the size itself).
inline constexpr std::uint8_t kTemplateSizeText = 0;
inline constexpr std::uint8_t kTemplateSizeWords = 9;
inline constexpr std::uint8_t kTemplateSizeFrame = 10;
inline constexpr std::uint8_t kTemplateSizeMembership = 11;

struct PakTemplateRow {
    bool given = false;
    std::string name;
    int precedence = 0;
    int count = 0;
    bool has[kTemplateColumns] = {};
    std::string text[kTemplateColumns];  // actions, source, object, C
    int line = 0;
};

struct PakTemplates {
    std::vector<PakTemplateRow> rows = std::vector<PakTemplateRow>(kOpcodeCount);
    bool given = false;
};

// The size byte of opcode `op`, from its operand (runtime/vm/opcodes.h).
std::uint8_t PakTemplateSizeByte(int op);

// One line of the section; false with `why` when it is not one.
bool PakTemplateLine(const std::string& line, int number, PakTemplates* table, std::string* why);
// Appends the table to the image; `at` its offset, 0 when no row is given
// (nothing appended). false with `why` when the table would start beyond a
// 16-bit offset's reach or a template beyond its entry's.
bool PakPutTemplates(const PakTemplates& table, std::vector<std::uint8_t>* img, std::size_t* at,
                     std::string* why);
