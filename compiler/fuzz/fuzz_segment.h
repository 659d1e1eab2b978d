// What the DEFINE compilers' fuzz targets share: a level's tables made and
// registered in segment slot 0, and a line typed into the driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace fuzzseg {

// The tables of a new session in `t`, registered in slot 0: a 50-byte
// segment header, the text table's two head words, the action area's two
// head bytes. false when the arena has no room.
inline bool MakeLevel(Runtime& rt, std::uint32_t directory_capacity, std::uint32_t cell_count,
                      std::uint32_t action_capacity, SegTables* t) {
    t->rt = &rt;
    t->directory_capacity = directory_capacity;
    t->directory = rt.arena.Allocate(directory_capacity);
    t->cell_count = cell_count;
    t->cells = rt.arena.Allocate(cell_count * 4);
    t->action_capacity = action_capacity;
    t->action = rt.arena.Allocate(action_capacity);
    if (!t->directory || !t->cells || !t->action) return false;
    le::Put16(rt.arena.At(t->directory, 2), kDirectoryHeadBytes);
    t->directory_used = kDirectoryHeadBytes;
    rt.arena.Put32(t->cells, 2);
    t->cells_used = 2;
    t->action_used = 2;
    SegRegister(0, t);
    return true;
}

// Compiles one line: the DEFINE line (kind) or the block's next one (0).
inline void Type(Runtime& rt, const std::string& text, int kind) {
    const std::size_t n = text.size() < kLineBytes ? text.size() : kLineBytes;
    std::memcpy(rt.line, text.data(), n);
    rt.line[n] = 0;
    rt.line_length = static_cast<int>(n);
    rt.scan_position = 0;
    rt.error = 0;
    rt.suspend_code = 0;
    DefCompile(kind);
}

// The text table: entries up to exactly its used size, as many as counted.
inline bool TextsWhole(const SegTables& t) {
    const std::uint8_t* c = t.rt->arena.At(t.cells, t.cell_count * 4);
    const std::uint32_t used = le::Get32(c), count = le::Get32(c + 4);
    if (used < 2 || used > t.cell_count) return false;
    std::uint32_t at = 2, n = 0;
    for (; at < used; ++n)
        at += c[4 * at] / 4 + 1;
    return at == used && n == count;
}

// The segment's header and every slot inside its used size.
inline bool SlotsWhole(const SegTables& t) {
    if (t.directory_used > t.directory_capacity) return false;
    const std::uint8_t* d = t.rt->arena.At(t.directory, t.directory_capacity);
    const std::uint32_t header = le::Get16(d);
    if (header < kDirectoryHeadBytes || header > t.directory_used ||
        (header - kDirectoryHeadBytes) % kDefSlotBytes != 0)
        return false;
    for (std::uint32_t s = 2; s < header; s += kDefSlotBytes) {
        const std::uint32_t off = le::Get32(d + s), len = le::Get16(d + s + 4);
        if (len != 0 && (off < header || off + len > t.directory_used)) return false;
    }
    return true;
}

}  // namespace fuzzseg
