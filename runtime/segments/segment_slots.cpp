/*
 * Turns compact handles and variable references into byte spans within the tables that sessions
 * have registered for their levels. SegRegister stores the table pointers the lookups depend on,
 * so a session has to register before its names can be found. A name lookup goes from slot to
 * directory to name list to entry; a further step follows the entry's field through an object slot
 * to the object's record. The global cells and the current slot are shared by all levels. A step
 * that finds nothing gives 0 or an empty span, which the next step passes on.
 */
#include "runtime/segments/segment_slots.h"

#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"

namespace {

SegTables* g_slots[kSegSlots] = {};
int g_current_slot = 0;
std::int32_t g_global_cells[kGlobalCells] = {};

constexpr std::uint32_t kObjectSymbolByte = 13;  // symbol index in an object record
// The last selector, 38, names a 32-bit word that ends at byte 42, so a name list cannot begin
// below that.
constexpr std::uint32_t kDirectoryHeaderEnd = 42;

// The used part of a slot's directory, empty when it has none.
SegBytes Directory(const SegTables* t) {
    if (!t || !t->rt || t->directory == 0) return {};
    std::uint32_t used = t->directory_used;
    if (used > t->directory_capacity) used = t->directory_capacity;
    if (used == 0) return {};
    std::uint8_t* p = t->rt->arena.At(t->directory, used);
    return p ? SegBytes(p, used) : SegBytes();
}

bool Read16(SegBytes b, std::uint64_t at, std::uint32_t* out) {
    // With a 64-bit `at` the sum does not wrap, even when a 32-bit offset read from the directory
    // goes into it.
    if (at + 2 > b.size()) return false;
    *out = le::Get16(b.data() + at);
    return true;
}

bool Read32(SegBytes b, std::uint64_t at, std::uint32_t* out) {
    if (at + 4 > b.size()) return false;
    *out = le::Get32(b.data() + at);
    return true;
}

// Directory offset of the name list of `selector`, 0 when none.
std::uint32_t ListOffset(SegBytes dir, int selector) {
    if (selector < kSelScreens || selector > kSelInterfaces || (selector - 2) % 6 != 0) return 0;
    std::uint32_t off = 0;
    if (!Read32(dir, static_cast<std::uint32_t>(selector), &off)) return 0;
    return off < kDirectoryHeaderEnd || off >= dir.size() ? 0 : off;
}

// Offset within the list of the data of the entry called `name` (nullptr:
// the first entry), 0 when the list does not hold it.
std::uint32_t FindInList(SegBytes dir, std::uint32_t list, const char* name) {
    // The length takes in the NUL, so the comparison below covers the terminator and AB does not
    // match ABC.
    const std::size_t wanted = name ? std::strlen(name) + 1 : 0;
    std::uint32_t count = dir[list];
    std::uint64_t at = list + 1;
    if (count == 0) {
        if (!Read16(dir, at, &count)) return 0;
        at += 2;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // An accepted entry is at least 7 bytes long, so the walk moves forward on each step and
        // ends even when the count is wrong.
        if (at >= dir.size()) return 0;
        const std::uint32_t length = dir[at];
        // An entry holds its length byte, a name and NUL, and 5 data bytes.
        if (length < 1 + 1 + 5 || at + length > dir.size()) return 0;
        std::size_t name_bytes = wanted;
        if (!name) {
            const void* nul = std::memchr(dir.data() + at + 1, 0, length - 1);
            name_bytes = nul ? static_cast<const std::uint8_t*>(nul) - (dir.data() + at) : 0;
        }
        // For a list at 100 with a one-byte count, the entry AB begins at 101: its name takes 3
        // bytes with the NUL, so its data lies at 105 and the result is 5.
        const std::uint64_t data = at + 1 + name_bytes;
        if (name_bytes != 0 && 1 + name_bytes + 5 <= length &&
            (!name || std::memcmp(dir.data() + at + 1, name, name_bytes) == 0)) {
            // An offset of 16384 or more would run into the slot part of a handle, so such an
            // entry counts as not found.
            const std::uint64_t rel = data - list;
            return rel < kSegHandleSpan ? static_cast<std::uint32_t>(rel) : 0;
        }
        if (!name) return 0;  // a damaged first entry
        at += length;
    }
    return 0;
}

// The 16-bit field of the entry data that a name-list handle names.
bool EntryField(int selector, std::uint32_t handle, int* slot, std::uint32_t* field) {
    *slot = static_cast<int>(handle / kSegHandleSpan);
    // Handle 16389 is slot 1, offset 5. A slot number beyond the table gives no tables and so an
    // empty directory.
    const SegBytes dir = Directory(SegSlot(*slot));
    const std::uint32_t list = ListOffset(dir, selector);
    if (list == 0 || handle % kSegHandleSpan == 0) return false;
    return Read16(dir, std::uint64_t{list} + handle % kSegHandleSpan, field);
}

// The object whose object slot lies at directory offset `slot_offset`.
SegBytes ObjectAt(SegBytes dir, std::uint32_t slot_offset) {
    std::uint32_t object = 0;
    if (slot_offset == 0 || !Read32(dir, slot_offset, &object)) return {};
    if (object == 0 || object >= dir.size()) return {};
    return dir.subspan(object);
}

// The data of symbol `symbol` of a slot's value area.
SegBytes VariableData(int slot, std::uint32_t symbol) {
    const SegTables* t = SegSlot(slot);
    if (!t || !t->rt || symbol == 0) return {};
    Runtime& rt = *t->rt;
    // Word 3 of the symbol holds the index of its data in the value area; 0 there means that it
    // has none.
    const std::uint32_t word = rt.symbols.Offset(std::uint64_t{symbol} + 3);
    std::uint32_t data = 0;
    if (word == 0 || !rt.arena.Get32(word, &data) || data == 0) return {};
    const std::uint32_t at = rt.values.Offset(data);
    if (at == 0) return {};
    // The span runs to the end of the value area, not of the variable, so the caller has to know
    // the variable's length.
    const std::uint32_t bytes = (rt.values.capacity - data) * 4;
    std::uint8_t* p = rt.arena.At(at, bytes);
    return p ? SegBytes(p, bytes) : SegBytes();
}

}  // namespace

// Keeps the pointer, so the tables must outlive their registration. Clearing a level that is not
// current leaves the current slot alone; a level out of range is ignored.
void SegRegister(int level, SegTables* tables) {
    if (level < 0 || level >= kSegSlots) return;
    g_slots[level] = tables;
    if (tables != nullptr)
        g_current_slot = level;
    else if (g_current_slot == level)
        g_current_slot = 0;
}

int SegCurrentSlot() {
    return g_current_slot;
}

SegTables* SegSlot(int slot) {
    return slot >= 0 && slot < kSegSlots ? g_slots[slot] : nullptr;
}

std::span<std::int32_t, kGlobalCells> SegGlobalCells() {
    return std::span<std::int32_t, kGlobalCells>(g_global_cells);
}

namespace {

// The in-list offset of the entry called `name` in `slot`, 0 when absent.
std::uint32_t FindNameIn(int slot, int selector, const char* name) {
    const SegBytes dir = Directory(SegSlot(slot));
    const std::uint32_t list = ListOffset(dir, selector);
    // A null name is refused here, as FindInList would take it as a request for the first entry.
    return list == 0 || !name ? 0 : FindInList(dir, list, name);
}

// The slot and in-list offset of the entry called `name`, highest slot first.
bool FindName(int selector, const char* name, int* slot, std::uint32_t* offset) {
    // Going down from the highest slot lets a nested session's definition hide one of the same
    // name further out.
    for (int s = kSegSlots - 1; s >= 0; --s) {
        const std::uint32_t off = FindNameIn(s, selector, name);
        if (off != 0) {
            *slot = s;
            *offset = off;
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint32_t SegFindNameIn(int slot, int selector, const char* name) {
    // Slot 2 and offset 5 give handle 32773; 0 can mean absent because entry data never lies at
    // offset 0 of its list.
    if (slot < 0 || slot >= kSegSlots) return 0;
    const std::uint32_t off = FindNameIn(slot, selector, name);
    return off == 0 ? 0 : static_cast<std::uint32_t>(slot) * kSegHandleSpan + off;
}

std::uint32_t SegFindName(int selector, const char* name) {
    int slot;
    std::uint32_t off;
    if (!FindName(selector, name, &slot, &off)) return 0;
    return static_cast<std::uint32_t>(slot) * kSegHandleSpan + off;
}

SegBytes SegNameList(int slot, int selector) {
    const SegBytes dir = Directory(SegSlot(slot));
    const std::uint32_t list = ListOffset(dir, selector);
    return list == 0 ? SegBytes() : dir.subspan(list);
}

std::uint32_t SegFirstEntry(int slot, int selector) {
    const SegBytes dir = Directory(SegSlot(slot));
    const std::uint32_t list = ListOffset(dir, selector);
    const std::uint32_t off = list == 0 ? 0 : FindInList(dir, list, nullptr);
    return off == 0 ? 0 : static_cast<std::uint32_t>(slot) * kSegHandleSpan + off;
}

std::uint32_t SegFindNameHandle(int selector, const char* name) {
    const std::uint32_t h = SegFindName(selector, name);
    return h == 0 ? 0 : SegEntryLink(h, selector);
}

std::uint32_t SegEntryLink(std::uint32_t handle, int selector) {
    int slot;
    std::uint32_t field;
    // A field of 16384 or more would change the slot number when added, so it gives no handle.
    if (!EntryField(selector, handle, &slot, &field) || field >= kSegHandleSpan) return 0;
    return static_cast<std::uint32_t>(slot) * kSegHandleSpan + field;
}

SegBytes SegEntryData(int selector, std::uint32_t handle) {
    int slot;
    std::uint32_t field;
    if (!EntryField(selector, handle, &slot, &field)) return {};
    return ObjectAt(Directory(SegSlot(slot)), field);
}

SegBytes SegObjectAddress(std::uint32_t handle) {
    const int slot = static_cast<int>(handle / kSegHandleSpan);
    return ObjectAt(Directory(SegSlot(slot)), handle % kSegHandleSpan);
}

bool SegSymbolRecord(std::uint32_t handle, std::uint32_t index, int* slot, std::uint32_t* symbol) {
    if (handle == 0) {
        *slot = SegCurrentSlot();
        *symbol = index;
        return index != 0;
    }
    const SegBytes object = SegObjectAddress(handle);
    std::uint32_t sym = 0;
    // Index 4 reads bytes 17 to 20 of the record; an empty span fails the read, which covers a
    // handle that leads nowhere.
    if (!Read32(object, std::uint64_t{index} + kObjectSymbolByte, &sym) || sym == 0) return false;
    *slot = static_cast<int>(handle / kSegHandleSpan);
    *symbol = sym;
    return true;
}

std::int32_t SegSymbolWord(int slot, std::uint32_t symbol, int w) {
    const SegTables* t = SegSlot(slot);
    const std::int64_t index = std::int64_t{symbol} + w;
    std::uint32_t word = 0;
    if (!t || !t->rt || index < 0 || index >= std::int64_t{t->rt->symbols.used} ||
        !t->rt->arena.Get32(t->rt->symbols.Offset(static_cast<std::uint64_t>(index)), &word)) {
        // Unlike the lookups that give an empty span, this one also raises a runtime error, since
        // 0 can be a valid word.
        RtSetError(kErrBadAddress);
        return 0;
    }
    return static_cast<std::int32_t>(word);
}

SegBytes GUIipointer(int selector, std::uint16_t field) {
    return field == 0 ? SegBytes() : SegEntryData(selector, field);
}

SegBytes GUIitext(int level, std::uint16_t index) {
    const SegTables* t = SegSlot(level);
    if (index == 0 || !t || !t->rt || t->cells == 0 || index >= t->cell_count) return {};
    const std::uint32_t bytes = (t->cell_count - index) * 4;
    std::uint8_t* p = t->rt->arena.At(t->cells + index * 4u, bytes);
    return p ? SegBytes(p, bytes) : SegBytes();
}

SegBytes GUIvaddr(std::uint32_t reference) {
    // 0x00000005 is global cell 5, 0x00010007 is symbol 7 of the current level, and 0x40080004 is
    // handle 0x4008 (slot 1, offset 8), whose record holds the symbol index at byte 17.
    const std::uint32_t high = reference >> 16;
    const std::uint32_t low = reference & 0xFFFFu;
    if (high == 0) {
        if (low == 0 || low >= kGlobalCells) return {};
        return SegBytes(reinterpret_cast<std::uint8_t*>(g_global_cells + low),
                        (kGlobalCells - low) * sizeof(std::int32_t));
    }
    int slot;
    std::uint32_t symbol;
    if (high == 1) {
        slot = SegCurrentSlot();
        symbol = low;
    } else if (!SegSymbolRecord(high, low, &slot, &symbol)) {
        return {};
    }
    return VariableData(slot, symbol);
}
