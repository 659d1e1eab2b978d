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

}  // namespace fuzzseg
