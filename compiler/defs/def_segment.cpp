/*
 * Keeps the current level's definition segment as one packed byte area: a header of slots, then
 * the directory lists and object data behind it. DefNewObject looks the name up in its directory,
 * adds an entry and a slot when it is new, and points the slot at the used end. The caller then
 * writes the object through DefFreeBytes and closes it with DefEndObject, which is what makes the
 * bytes count as used. Data moves on the way, so positions are kept relative to a list or slot and
 * a Segment is opened again after a helper has changed the header.
 */
#include "compiler/defs/def_segment.h"

#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr std::uint32_t kFirstDirectory = 2;
constexpr std::uint32_t kListHeadBytes = 3;    // [0][u16 count]
constexpr std::uint32_t kEntryDataBytes = 5;   // u16 slot, u8 kind, u16 text
// With 7 bytes beside the characters, a name can have at most 248 of them.
constexpr std::uint32_t kMaxEntryBytes = 255;  // the u8 entry length
constexpr std::uint32_t kMaxLength16 = 0xFFFF;
// Words 0 and 1 are counters, so no text has index 0 and DefInternText can return 0 for failure.
constexpr std::uint32_t kTextFirstWord = 2;
constexpr int kMaxTextBytes = 255;

// Gives false so that a caller can return it directly; in the functions that give an offset or a
// position it converts to 0, their failure value.
bool Full() {
    RtSetError(kErrDefSegmentFull);
    return false;
}

// The current level's segment: its bytes up to the capacity.
struct Segment {
    SegTables* t = nullptr;
    std::uint8_t* b = nullptr;
    std::uint32_t header = 0;

    // false (error 553) when there is none or its header is not sound.
    bool Open() {
        t = SegSlot(SegCurrentSlot());
        // The used size is compared with the capacity before the bytes are fetched, so later
        // checks against the used size also keep within the area.
        if (!t || !t->rt || t->directory == 0 || t->directory_used > t->directory_capacity)
            return Full();
        b = t->rt->arena.At(t->directory, t->directory_capacity);
        if (!b || t->directory_used < kDirectoryHeadBytes) return Full();
        header = le::Get16(b);
        // The header must end on a slot boundary: 50, 56 and 110 pass, 52 does not. Loops that
        // step by slots from 2 then end exactly at the header.
        if (header < kDirectoryHeadBytes || header > t->directory_used || header > kSegHandleSpan ||
            (header - kDirectoryHeadBytes) % kDefSlotBytes != 0)
            return Full();
        return true;
    }
    std::uint32_t Offset(std::uint32_t slot) const { return le::Get32(b + slot); }
    std::uint32_t Length(std::uint32_t slot) const { return le::Get16(b + slot + 4); }
    void SetSlot(std::uint32_t slot, std::uint32_t offset, std::uint32_t length) {
        le::Put32(b + slot, offset);
        le::Put16(b + slot + 4, static_cast<std::uint16_t>(length));
    }
    // Slots start at 2 and follow every 6 bytes, so with a header of 50 the last one is 44.
    bool IsSlot(std::uint32_t slot) const {
        return slot >= kFirstDirectory && slot < header && (slot - kFirstDirectory) % 6 == 0;
    }
    // Leaves out the directory slots below 50, so a damaged entry cannot make a directory list be
    // taken for an object.
    bool IsObjectSlot(std::uint32_t slot) const {
        return slot >= kDirectoryHeadBytes && IsSlot(slot);
    }
    // The slot's data lies behind the header and inside the used size.
    bool DataSound(std::uint32_t slot) const {
        const std::uint64_t off = Offset(slot), len = Length(slot);
        // Length 0 passes with any offset, because a slot that was never used or whose object is
        // still open has no data to check.
        return len == 0 || (off >= header && off + len <= t->directory_used);
    }
};

// The offset of the value bytes of the entry called `name` within the list
// of `length` bytes at `list`, 0 when absent. A damaged entry ends the walk.
std::uint32_t FindDirectoryEntry(const std::uint8_t* list, std::uint32_t length,
                                 std::string_view name) {
    if (length < kListHeadBytes || list[0] != 0) return 0;
    const std::uint32_t count = le::Get16(list + 1);
    std::uint32_t at = kListHeadBytes;
    for (std::uint32_t i = 0; i < count && at < length; ++i) {
        const std::uint32_t size = list[at];
        if (size < 1 + 1 + kEntryDataBytes || at + size > length) return 0;
        // For "main" the entry is 11 bytes: the length byte, 5 for the name with its NUL, and 5
        // value bytes. As the first entry it starts at 3, so its value position is 3 + 1 + 5 = 9.
        const std::uint32_t name_bytes = size - 1 - kEntryDataBytes;  // with its NUL
        if (name_bytes == name.size() + 1 && list[at + name_bytes] == 0 &&
            std::memcmp(list + at + 1, name.data(), name.size()) == 0)
            return at + 1 + name_bytes;
        at += size;
    }
    return 0;
}

}  // namespace

bool DefMoveToEnd(std::uint32_t slot) {
    Segment s;
    if (!s.Open()) return false;
    if (!s.IsSlot(slot) || !s.DataSound(slot)) return Full();
    const std::uint32_t off = s.Offset(slot), len = s.Length(slot);
    const std::uint32_t used = s.t->directory_used;
    if (len == 0 || off + len == used) return true;
    // The data exists twice for a moment, so the move needs len free bytes although the used size
    // stays the same.
    if (std::uint64_t{used} + len > s.t->directory_capacity) return Full();
    // Copy behind the end, then close the gap over the old place.
    std::memcpy(s.b + used, s.b + off, len);
    // The moved range includes the fresh copy. With offset 100, length 20 and 200 bytes used, the
    // copy lies at 200-219, bytes 120-219 go down to 100, and the data ends up at 180.
    std::memmove(s.b + off, s.b + off + len, used - off);
    // Slots at offset 0 are never above off, so free ones stay free.
    for (std::uint32_t k = kFirstDirectory; k < s.header; k += kDefSlotBytes) {
        if (k != slot && s.Offset(k) > off) le::Put32(s.b + k, s.Offset(k) - len);
    }
    s.SetSlot(slot, used - len, len);
    return true;
}

std::uint32_t DefGrowObjectTable() {
    Segment s;
    if (!s.Open()) return 0;
    for (std::uint32_t k = kDirectoryHeadBytes; k < s.header; k += kDefSlotBytes)
        if (s.Offset(k) == 0 && s.Length(k) == 0) return k;
    const std::uint32_t used = s.t->directory_used;
    if (std::uint64_t{used} + kDefGrowBytes > s.t->directory_capacity ||
        s.header + kDefGrowBytes > kSegHandleSpan)
        return Full();
    // The data must go up before the new slots are cleared, since they take over the bytes where
    // it began.
    std::memmove(s.b + s.header + kDefGrowBytes, s.b + s.header, used - s.header);
    std::memset(s.b + s.header, 0, kDefGrowBytes);
    // Only the old slots are adjusted, and those at offset 0 are skipped: raising one to 60 would
    // make a free slot look handed out.
    for (std::uint32_t k = kFirstDirectory; k < s.header; k += kDefSlotBytes)
        if (s.Offset(k) != 0) le::Put32(s.b + k, s.Offset(k) + kDefGrowBytes);
    const std::uint32_t first = s.header;
    le::Put16(s.b, static_cast<std::uint16_t>(s.header + kDefGrowBytes));
    s.t->directory_used = used + kDefGrowBytes;
    return first;
}

std::uint32_t DefAddDirectoryEntry(int directory, std::string_view name, int kind,
                                   std::uint32_t object_slot, std::uint16_t name_text) {
    const auto dir = static_cast<std::uint32_t>(directory);
    Segment s;
    if (!s.Open()) return 0;
    if (!s.IsSlot(dir) || dir >= kDirectoryHeadBytes) return Full();
    // The new entry is written at the used end, so it only joins the list when the list itself
    // ends there.
    if (!DefMoveToEnd(dir) || !s.Open()) return 0;
    const std::uint32_t off = s.Offset(dir), len = s.Length(dir);
    const std::uint32_t size = static_cast<std::uint32_t>(name.size()) + 1 + 1 + kEntryDataBytes;
    // Position from the list's start, not the segment's, so it stays valid when the list moves.
    // The first entry of a list, for the name "main", gives 3 + 1 + 4 + 1 = 9.
    const std::uint32_t value = len + 1 + static_cast<std::uint32_t>(name.size()) + 1;
    if (len < kListHeadBytes || s.b[off] != 0 || size > kMaxEntryBytes ||
        value + kEntryDataBytes > kSegHandleSpan || object_slot > kMaxLength16 || kind < 0 ||
        kind > 255)
        return Full();
    const std::uint32_t count = le::Get16(s.b + off + 1);
    const std::uint32_t used = s.t->directory_used;
    if (count >= kMaxLength16 || std::uint64_t{used} + size > s.t->directory_capacity)
        return Full();
    std::uint8_t* e = s.b + used;
    e[0] = static_cast<std::uint8_t>(size);
    std::memcpy(e + 1, name.data(), name.size());
    e[1 + name.size()] = 0;
    std::uint8_t* data = e + 2 + name.size();
    le::Put16(data, static_cast<std::uint16_t>(object_slot));
    data[2] = static_cast<std::uint8_t>(kind);
    le::Put16(data + 3, name_text);
    le::Put16(s.b + off + 1, static_cast<std::uint16_t>(count + 1));
    s.SetSlot(dir, off, len + size);
    s.t->directory_used = used + size;
    return value;
}

std::uint32_t DefNewObject(int directory, int kind) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const auto dir = static_cast<std::uint32_t>(directory);
    const int start = rt.token_start, end = rt.scan_position;
    if (cs.token_kind != kTokName || start < 0 || end <= start || end > rt.line_length ||
        static_cast<std::uint32_t>(end - start) + 1 + 1 + kEntryDataBytes > kMaxEntryBytes) {
        RtSetError(kErrDefNameExpected);
        return 0;
    }
    // Two spellings are kept: the source form goes to the text table, the lower-case form to the
    // directory, which makes the lookup ignore case.
    const std::string source(rt.line + start, static_cast<std::size_t>(end - start));
    std::string name = source;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    Segment s;
    if (!s.Open()) return 0;
    if (!s.IsSlot(dir) || dir >= kDirectoryHeadBytes || !s.DataSound(dir)) return Full();
    if (s.Length(dir) == 0) {
        const std::uint32_t used = s.t->directory_used;
        if (std::uint64_t{used} + kListHeadBytes > s.t->directory_capacity) return Full();
        // Three zero bytes are an empty list in the long form, with count 0.
        std::memset(s.b + used, 0, kListHeadBytes);
        s.SetSlot(dir, used, kListHeadBytes);
        s.t->directory_used = used + kListHeadBytes;
    }
    std::uint32_t object = 0;
    std::uint32_t entry = FindDirectoryEntry(s.b + s.Offset(dir), s.Length(dir), name);
    if (entry != 0) {
        object = le::Get16(s.b + s.Offset(dir) + entry);
        if (!s.IsObjectSlot(object)) return Full();
        // A length above 0 means the definition was finished. With length 0 the slot and entry are
        // used again, so handles already given out for this name stay good.
        if (s.Length(object) != 0) {
            RtSetError(kErrDefDefined);
            return 0;
        }
    } else {
        const std::uint16_t text = DefInternText(source.data(), static_cast<int>(source.size()));
        if (text == 0 || !DefMoveToEnd(dir)) return 0;
        // The slot stays at offset and length 0 until the entry has been added, so if that fails
        // the next call finds it free again.
        object = DefGrowObjectTable();
        if (object == 0) return 0;
        entry = DefAddDirectoryEntry(directory, name, kind, object, text);
        if (entry == 0) return 0;
        // Growing the table may have changed the header length that this Segment read earlier.
        if (!s.Open()) return 0;
    }
    // From here the slot has a non-zero offset and no longer counts as free, even if the
    // definition is never ended.
    s.SetSlot(object, s.t->directory_used, 0);
    cs.defs.directory = directory;
    cs.defs.entry = entry;
    return object;
}

bool DefEndObject(std::uint32_t object_slot, std::uint32_t length) {
    Segment s;
    if (!s.Open()) return false;
    const std::uint32_t used = s.t->directory_used;
    // The offset still equals the used end only if nothing was added to or moved within the
    // segment since DefNewObject, so the bytes written there belong to this object.
    if (!s.IsObjectSlot(object_slot) || s.Offset(object_slot) != used ||
        s.Length(object_slot) != 0 || length > kMaxLength16 ||
        std::uint64_t{used} + length > s.t->directory_capacity)
        return Full();
    s.SetSlot(object_slot, used, length);
    s.t->directory_used = used + length;
    return true;
}

std::span<std::uint8_t> DefFreeBytes() {
    Segment s;
    const std::int32_t error = Rt().error;
    if (!s.Open()) {
        Rt().error = error;  // only a question: no error of its own
        return {};
    }
    return {s.b + s.t->directory_used, s.t->directory_capacity - s.t->directory_used};
}

std::uint32_t DefCurrentHandle() {
    const DefSegmentState& d = Cs().defs;
    if (d.entry == 0) return 0;
    // For slot 1 and an entry at 9 this gives 16384 + 9 = 16393. Dividing by the span gives the
    // slot back, the remainder the entry.
    return static_cast<std::uint32_t>(SegCurrentSlot()) * kSegHandleSpan + d.entry;
}

std::uint16_t DefInternText(const char* text, int length) {
    const SegTables* t = SegSlot(SegCurrentSlot());
    std::uint8_t* cells = t && t->rt && t->cells != 0 && t->cell_count > kTextFirstWord
                              ? t->rt->arena.At(t->cells, t->cell_count * 4)
                              : nullptr;
    const std::uint32_t used = cells ? le::Get32(cells) : 0;
    if (!cells || length < 0 || length > kMaxTextBytes || (length > 0 && !text) ||
        used < kTextFirstWord || used > t->cell_count) {
        RtSetError(kErrDefTextFull);
        return 0;
    }
    const auto n = static_cast<std::uint32_t>(length);
    std::uint32_t at = kTextFirstWord;
    while (at < used) {
        const std::uint32_t size = cells[4 * at];
        // Tested before the comparison, so memcmp never reads past the words in use.
        if (at + size / 4 + 1 > used) break;  // a damaged entry ends the search
        if (size == n && std::memcmp(cells + 4 * at + 1, text, n) == 0)
            return static_cast<std::uint16_t>(at);
        at += size / 4 + 1;
    }
    // The length byte shares the first word with three characters: 3 characters take one word, 4
    // take two.
    const std::uint32_t words = n / 4 + 1;
    // The new used size stays below the capacity, and the index fits its u16.
    if (used + words >= t->cell_count || used > kMaxLength16) {
        RtSetError(kErrDefTextFull);
        return 0;
    }
    std::uint8_t* e = cells + 4 * used;
    // Clears the padding behind the last character as well.
    std::memset(e, 0, words * 4);
    e[0] = static_cast<std::uint8_t>(n);
    if (n > 0) std::memcpy(e + 1, text, n);
    le::Put32(cells, used + words);
    le::Put32(cells + 4, le::Get32(cells + 4) + 1);
    return static_cast<std::uint16_t>(used);
}
