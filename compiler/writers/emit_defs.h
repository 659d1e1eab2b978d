// What the interface source emitter's writers share (internal to
// compiler/writers/): the current slot's objects, their names and texts,
// value names of data types, references and WHEN lists, as source words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emitdefs {

using Bytes = std::span<const std::uint8_t>;

// An object of a directory list of the current slot.
struct DirObject {
    int selector = 0;
    std::uint32_t handle = 0;  // SegHandle of its entry's data
    std::uint32_t slot = 0;    // offset of its object slot in the header
    std::string name;          // as written
    Bytes data;                // its bytes, as long as its slot says
};

// The objects of the list of `selector` in the current slot, in list order;
// those of length 0 (never defined) left out.
std::vector<DirObject> Objects(int selector);

// The name (as written) of the entry a handle of `selector` names; empty
// when none does.
std::string HandleName(int selector, std::uint32_t handle);

// The text of the text-table index in the slot of `level`; empty for none.
std::string Text(int level, std::uint32_t index);
// The same in the current slot.
std::string Text(std::uint32_t index);

// The text in quotes: double quotes unless it holds one.
std::string Quoted(std::string_view text);
// The text with '&' before its p-th character (p from 1; 0 none).
std::string WithMnemonic(std::string_view text, int position);
// Quoted(WithMnemonic(...)) of a text stored as [mnemonic][characters].
std::string UnderlinedText(std::uint32_t index);

// The keyword of value `value` of the data type whose handle is `type` (as
// written); empty when none.
std::string KeywordName(std::uint32_t type, int value);
// The same for the data type named `type`, searched from the highest slot.
std::string TypeValueName(const char* type, int value);

// A PackedName's text, lower case.
std::string PackedText(std::uint32_t name);
// A symbol's name, from its PackedName.
std::string SymbolName(std::uint32_t symbol);

// The source name of a variable reference (0x10000 + symbol, object handle
// x 65536 + member, object handle x 65536); empty when it names nothing.
std::string ReferenceName(std::uint32_t reference);

// The event and instruction texts of the WHEN list at `start` of the
// current slot's action area ("clicked do screen1"); empty when none.
std::vector<std::string> WhenPairs(std::uint32_t start);

// A datasource's procedure or method member: "define procedure" or
// "define method", its body by the statement lister one level in, "end".
void ProcedureMember(const std::string& name, bool method, std::uint32_t symbol);

// A line at `level`: 3 x level blanks and the text.
void Line(int level, std::string_view text);

// The signed value of `width` little-endian bytes (1, 2 or 4) at `p`.
std::int64_t Signed(const std::uint8_t* p, int width);
// The unsigned value.
std::uint32_t Unsigned(const std::uint8_t* p, int width);

// The DEFINE MENU block of the text-mode menu whose symbol is `menu`
// (emit_textmode.cpp); false, with nothing written, when it cannot be read.
bool TextMenu(std::uint32_t menu);

// Writers of the kinds whose records the screens share (emit_objects.cpp).
void DataSource(const DirObject& o);
void Screen(const DirObject& o);

}  // namespace emitdefs
