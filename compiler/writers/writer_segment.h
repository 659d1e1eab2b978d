// What the source writers read from a loaded segment's directory: the
// entries of a name list, an object's members, its base and its property
// table
// (layouts in runtime/segments/segment_slots.h, compiler/defs/
// def_datasource.h and def_property.h). Every read is bounded by the
// directory and the code area; a damaged list or record gives what could
// be read before the damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A name-list entry: its handle (as SegFindName gives it) and its name as
// written (its text cell), else its lower-case name.
struct WrEntry {
    std::uint32_t handle = 0;
    std::string name;
};
std::vector<WrEntry> WrListEntries(int slot, int selector);

// The name of the entry of the list of `selector` whose handle is `handle`;
// false when there is none.
bool WrEntryName(int selector, std::uint32_t handle, std::string* name);

// The counted text of value cell `index` of `slot`; empty for none.
std::string WrCellText(int slot, std::uint16_t index);

// A member of an object: `member` is the offset of its value bytes in the
// member list (what a member reference holds), `kind` 0 variable, 1
// procedure, 2 method, `symbol` its symbol index in the object's slot.
struct WrMember {
    std::uint32_t member = 0;
    int kind = 0;
    std::uint32_t symbol = 0;
    std::string name;
};
// The members of the object `object` (a handle of the objects list), in
// order.
std::vector<WrMember> WrMembers(std::uint32_t object);

// A property of an object's property table, in table order.
struct WrProperty {
    std::string name;
    int type = 0;  // the stored type code: 2 x value type, minus 1 when shared
    int offset = 0;
    int count = 0;
    int aux = 0;
};
std::vector<WrProperty> WrProperties(std::uint32_t object);
// The default block of the object's property table (the record a control
// of the class starts from); empty when it has none.
std::vector<std::uint8_t> WrPropertyDefaults(std::uint32_t object);

// The base object's handle of `object` (0 none).
std::uint32_t WrObjectBase(std::uint32_t object);
