// Byte code back to text, and the names the writers take from a loaded
// segment: the part of the output core (emit_core.h) that reads compiled
// code and tables. Everything appends to the line being assembled
// (Cs().emit.line) or to the pending text stack; nothing is written to the
// output until a writer flushes the line.
//
// OPCODE TEMPLATES. The language description carries a table of templates,
// one row per opcode and output form (runtime/startup/lang_description.h,
// word kLwOpcodeTemplates). A row gives the opcode's name, its code length,
// its precedence, the stack operands it takes and a template text. Listing
// an operation takes its operands' texts from the pending stack, expands
// the template with them and pushes the result with the operation's
// precedence, so that a whole expression ends as one pending text. An
// operand is put in parentheses when both precedences are at least 1 and
// the operation's is greater than the operand's, or, for the last operand,
// greater than or equal to it ("a - (b - c)", but "a - b - c"). An
// operation of precedence 7 (a conversion the compiler put in) takes its
// first operand's precedence and never wraps it.
//
// A template's escapes:
//   %d        operand d (1-9) in parentheses as above
//   %dc %dC   a choice on operand d's first (c) or last (C) character: the
//             rest of the template is alternatives "%" key text, and the
//             one whose key is that character is expanded, else the one
//             keyed "*"; an alternative ends at a "%" not followed by a digit
//   %dk       the declared size of the C generator's String local named
//             just before ("256" for any other)
//   \\ \%     the character itself
//   \I \i     the integer after the opcode (16 bits for a 3-byte operation)
//   \R        the single real after the opcode, as the lexer reads it back
//   \S        the counted text after the opcode, in double quotes
//   \V \P     the name of the symbol the word after the opcode names
//   \v \d     the name by address (EmitVariableName kind 0, 63) of that word
//   \D        the member that word references (EmitMemberName)
//   \z        a loop dummy, named by its set; \Z a loop frame's start or end
//   \w        a TAB break mark; \r "return"; \b drops the last character
//   \( \)     "(" unless the text ends with ","; ")" with a "," before it
//             dropped
//   \E        an engine call: the statement words and operand places of the
//             description's engine operation table for the opcode and the
//             byte after it; its operands come off the pending stack
//             ("MTH GetSpecValue k, s GIVING r")
//   \o        the name of the screen whose handle the push (163) just
//             before the operation holds
//   \F        CHOOSE VARIABLE's variable and its FROM names, read from the
//             pushes (163) before the operation: the variable, the count
//             n, the n names (what they left pending goes)
//   \B        a choice by the byte after the opcode: the rest of the
//             template is alternatives "%" key text, 0 keyed "a", 1 "b", ...
//             to 25 "z", and any byte n keyed "{n}" too (none that fits: 537)
//   \l        the text ends the statement: it stays in the line
//   \n        the text so far and the pending texts end a line at `level`
//
// The template column: call kind 1 takes the first (an action of a WHEN
// list); otherwise the output mode: kEmitSource the second, kEmitObject
// the third, kEmitC (and any other) the fourth.
//
// Errors (error word; the listing goes on where it can):
//   537  an opcode without a template row, or code that ends inside an
//        operation: the position returned is then the end of the code;
//        an engine call the description does not list, or whose operands
//        are not on the pending stack; \o without a screen's handle
//        pushed before it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Lists the one operation at `position` of `code`: its template applied to
// the pending texts it takes; the result is pushed on the pending stack
// unless the template ended the text itself (a statement end, "\l", or a
// line end, "\n", which flush the line at `level` and continuation level
// `level` + 1). Gives the position past the operation.
// REQUIRES: a Runtime is current and its language description loaded.
std::uint32_t EmitExpression(std::span<const std::uint8_t> code, std::uint32_t position, int level,
                             int call_kind);

// Lists operations from `position` until the end opcode (120) or the end of
// `code`; gives the position of that end opcode (code.size() when there is
// none). A whole expression leaves its text as the newest pending entry.
std::uint32_t EmitExpressionRecord(std::span<const std::uint8_t> code, std::uint32_t position,
                                   int level, int call_kind);

// The bytes of the byte-code record behind code word `word` of the current
// Runtime's code buffer (byte_code.h: a record's bytes start at byte
// kRecordFirstByte of that word), from its first byte through its end
// opcode; the code buffer's end stops a record without one.
std::vector<std::uint8_t> EmitRecordBytes(std::uint32_t word);

// Appends the name of what owns a data address:
//   kind 63: 1-4 "DT", "TIME", "BEGINNING", "ENDING"; larger values the set
//            whose record covers the symbol-table address: its name, then
//            ":M" at the set's member word, ":?" elsewhere in it;
//   other:   the variable whose data in the value area covers the address,
//            looked up in the program's symbols (its main chain, then each
//            procedure's). None: "BADADR(" address ")".
void EmitVariableName(int kind, std::int32_t address);

// Appends a reference to a member of an interface object. `object` is the
// object's handle in the objects name list, as name resolution gives it
// (high half of a variable reference); `member` the offset of the
// member's value bytes in the object's member list (its low half), 0 for
// the object alone. A procedure member (kind 1) is the program's and is
// written by its name alone. Source and object modes: "object.member", the
// object left out for the current objects (EmitState::this_object); C
// mode: "This->member" for a member of the current object,
// "This->class.member" of its class, "object->member" for any other, and
// "(This)" after a called procedure or method of a current object
// (`call`). An object or member that cannot be read appends "BADADR("
// reference ")".
void EmitMemberName(std::uint32_t object, std::uint32_t member, bool call);

// Appends the counted text that the 16-bit text index at byte `field` of
// an entry names (a value cell of the entry's slot, GUIitext). With
// `selector` 0 `handle` is an object slot's SegHandle and `field` counts
// from the object's record; otherwise `handle` is a name-list handle of
// that selector's list, as SegFindName gives it, and `field` counts from
// the entry's data (its 16-bit field: the entry's text index is field 3).
// Nothing is appended when the handle, field or cell is bad.
void EmitAppendEntryText(std::uint32_t handle, int field, int selector);
