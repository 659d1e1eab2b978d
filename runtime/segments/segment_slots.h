// Segment slots: one per session level (0 the main session, 1-3 nested),
// holding the tables of the session current at that level, and the compact
// references that interface objects, compiled interface code and the
// interpreter keep to definitions, texts and variables of any level.
//
// Definition directory (a session's buffer; the definition compiler owns the
// rest of its layout). Its header holds 32-bit offsets, from the directory's
// start, of one name list per kind of definition; the byte offset of that
// word is the list's table selector:
//
//   SELECTOR  NAME LIST
//   2         screens
//   8         preferences
//   14        objects
//   20        pulldown menus
//   26        bitmaps
//   32        data types
//   38        interfaces
//
// Name list, at its offset:
//
//   BYTES           CONTENT
//   1               entry count n (1-255), or 0 followed by ...
//   (2)             ... a 16-bit count
//   entries:
//   1               the entry's whole length (steps to the next entry)
//   k               the name and its NUL
//   2               the entry's field: an object-slot offset in the
//                   directory, or a further handle
//   1               a byte
//   2               the value-cell index of the entry's text
//
// SegHandle (u32) = slot x 16384 + offset, offset below 16384. A handle found
// by name holds the offset, within its name list, of the entry's data (its
// field); a handle stored in an entry holds the directory offset of an
// object slot, a 32-bit directory offset of the object's record. A 16-bit
// handle field of an object record is read unsigned: slots 2 and 3 lie above
// 32767.
//
// Variable reference (u32): high half 0: cell (low half) of the global value
// table, 0 none; high half 1: the variable whose symbol index is the low half
// in the current session's level; any other high half: the SegHandle of an
// object whose record holds, at byte low half + 13, the symbol index of the
// variable in the handle's slot.
//
// Every list, entry, offset and index read from a directory or a record is
// checked against the directory's used length and the tables' capacities: a
// damaged directory gives "not found", never a read outside it or a walk
// that does not end. Addresses come back as a span from the address to the
// end of the table that holds it (empty: none).
#pragma once

#include <cstdint>
#include <span>

struct Runtime;

inline constexpr int kSegSlots = 4;
inline constexpr std::uint32_t kSegHandleSpan = 16384;
inline constexpr int kGlobalCells = 512;

// Table selectors.
inline constexpr int kSelScreens = 2;
inline constexpr int kSelPreferences = 8;
inline constexpr int kSelObjects = 14;
inline constexpr int kSelMenus = 20;
inline constexpr int kSelBitmaps = 26;
inline constexpr int kSelTypes = 32;
inline constexpr int kSelInterfaces = 38;
// A new definition directory's header: its first 16-bit word holds the
// header's length, then the eight 6-byte directory slots (the definition
// compiler adds object slots behind them).
inline constexpr std::uint32_t kDirectoryHeadBytes = 50;

// The tables one session registers in its slot. The session owns it; the
// slot keeps a pointer, so used lengths stay current as definitions grow.
struct SegTables {
    Runtime* rt = nullptr;                 // whose arena holds every table
    std::uint32_t directory = 0;           // arena offset of the definition directory
    std::uint32_t directory_capacity = 0;  // bytes
    std::uint32_t directory_used = 0;      // bytes in use, header included
    std::uint32_t action = 0;              // arena offset of the action-string area
    std::uint32_t action_capacity = 0;     // bytes
    std::uint32_t action_used = 0;         // bytes in use
    std::uint32_t cells = 0;               // arena offset of the value-cell table
    std::uint32_t cell_count = 0;          // 4-byte cells
    std::uint32_t cells_used = 0;          // cells in use
};

using SegBytes = std::span<std::uint8_t>;

// Registers the tables of the session current at `level`, which becomes the
// current slot; nullptr clears it (and the current slot falls back to 0
// when it was that one).
void SegRegister(int level, SegTables* tables);
// The current session's level: the slot last registered.
int SegCurrentSlot();
// The tables registered in a slot, nullptr when none (or slot outside 0-3).
SegTables* SegSlot(int slot);

// The global value table shared by every level (cell 0 means none).
std::span<std::int32_t, kGlobalCells> SegGlobalCells();

// The name list of `selector` in `slot`: from its first byte to the end of
// the directory's used bytes; empty when the slot or the list is absent.
SegBytes SegNameList(int slot, int selector);
// The SegHandle of the data of the entry named `name` in the list of
// `selector`, searching slots 3 down to 0 (the highest wins); 0 when absent.
std::uint32_t SegFindName(int selector, const char* name);
// The same lookup in `slot` alone; 0 when its list does not hold the name.
std::uint32_t SegFindNameIn(int slot, int selector, const char* name);
// The same search; the entry's 16-bit field as a handle of the found slot.
std::uint32_t SegFindNameHandle(int selector, const char* name);
// The handle, as SegFindName gives it, of the first entry of the list of
// `selector` in `slot`; 0 when the list is absent or empty.
std::uint32_t SegFirstEntry(int slot, int selector);
// The 16-bit field at the handle's entry data, as a handle of the same slot.
std::uint32_t SegEntryLink(std::uint32_t handle, int selector);
// The record of the object a name-list handle names: the entry's object-slot
// offset, that slot's 32-bit object offset, in the directory.
SegBytes SegEntryData(int selector, std::uint32_t handle);
// The record of the object whose object slot lies at the handle's offset.
SegBytes SegObjectAddress(std::uint32_t handle);
// The symbol index that a (handle, index) pair names and its slot: handle 0,
// `index` of the current level; otherwise the index stored at byte index + 13
// of the handle's object, in the handle's slot. false when none.
bool SegSymbolRecord(std::uint32_t handle, std::uint32_t index, int* slot, std::uint32_t* symbol);
// Word w of symbol `symbol` in the symbol table of segment slot `slot`; 0
// with error 529 when it lies outside that table's used words (or the slot
// holds no session).
std::int32_t SegSymbolWord(int slot, std::uint32_t symbol, int w);
// An object-record field read as a handle: null for 0, else SegEntryData.
SegBytes GUIipointer(int selector, std::uint16_t field);
// The value cell `index` of `level` (its counted text); empty for index 0.
SegBytes GUIitext(int level, std::uint16_t index);
// The data of the variable a reference names (see above); empty for none.
SegBytes GUIvaddr(std::uint32_t reference);
