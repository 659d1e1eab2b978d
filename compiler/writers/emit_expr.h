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
// greater than or equal to it ("a - (b - c)", but "a - b - c").
//
// The template column: call kind 1 takes the first (an action of a WHEN
// list); otherwise the output mode: kEmitSource the second, kEmitObject
// the third, kEmitC (and any other) the fourth.
//
// Errors (error word; the listing goes on where it can):
//   537  an opcode without a template row, or code that ends inside an
//        operation; the position returned is then the end of the code.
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
// object's SegHandle (an object slot, as a variable reference's high half
// holds it); `member` the offset of the member's value bytes in the
// object's member list (a variable reference's low half), 0 for the object
// alone. Source and object modes: "object.member", the object left out for
// the current objects (EmitState::this_object); C mode: "This->member" for
// a member of the current object, "This->class.member" of its class,
// "object->member" for any other, and "(This)" after a called procedure
// or method of a current object (`call`). An object or member that cannot
// be read appends "BADADR(" reference ")".
void EmitMemberName(std::uint32_t object, std::uint32_t member, bool call);

// Appends the text named by the 16-bit text index stored at byte `field`
// from the directory offset that SegHandle `handle` holds (a name-list
// entry's data, or an object record as SegObjectAddress gives it when
// `object` is set). The index names a value cell of the handle's slot
// (GUIitext). Nothing is appended when the handle, field or cell is bad.
void EmitAppendEntryText(std::uint32_t handle, int field, bool object = false);
