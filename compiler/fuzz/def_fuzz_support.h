// What the DEFINE compiler's fuzz targets share: a line typed into the
// driver, and the checks that the segment and its text table stay whole.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_segment.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

namespace deffuzz {

inline void Check(bool holds) {
    if (!holds) std::abort();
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
inline void CheckTexts(const SegTables& t) {
    const std::uint8_t* c = t.rt->arena.At(t.cells, t.cell_count * 4);
    const std::uint32_t used = le::Get32(c), count = le::Get32(c + 4);
    Check(used >= 2 && used <= t.cell_count);
    std::uint32_t at = 2, n = 0;
    for (; at < used; ++n)
        at += c[4 * at] / 4 + 1;
    Check(at == used && n == count);
}

// The segment's header and every slot inside its used size; its bytes.
inline const std::uint8_t* CheckSlots(const SegTables& t) {
    Check(t.directory_used <= t.directory_capacity);
    const std::uint8_t* d = t.rt->arena.At(t.directory, t.directory_capacity);
    const std::uint32_t header = le::Get16(d);
    Check(header >= kDirectoryHeadBytes && header <= t.directory_used &&
          (header - kDirectoryHeadBytes) % kDefSlotBytes == 0);
    for (std::uint32_t s = 2; s < header; s += kDefSlotBytes) {
        const std::uint32_t off = le::Get32(d + s), len = le::Get16(d + s + 4);
        Check(len == 0 || (off >= header && off + len <= t.directory_used));
    }
    return d;
}

// A level-0 segment as a new session has it, of the given capacities
// (bytes, cells, bytes), registered.
inline void NewLevel(Runtime& rt, SegTables* t, std::uint32_t directory, std::uint32_t cells,
                     std::uint32_t action) {
    t->rt = &rt;
    t->directory_capacity = directory;
    t->directory = rt.arena.Allocate(directory);
    t->cell_count = cells;
    t->cells = rt.arena.Allocate(cells * 4);
    t->action_capacity = action;
    t->action = rt.arena.Allocate(action);
    Check(t->directory && t->cells && t->action);
    le::Put16(rt.arena.At(t->directory, 2), kDirectoryHeadBytes);
    t->directory_used = kDirectoryHeadBytes;
    rt.arena.Put32(t->cells, 2);
    t->cells_used = 2;
    t->action_used = 2;
    SegRegister(0, t);
}

}  // namespace deffuzz
