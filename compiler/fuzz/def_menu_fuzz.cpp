// The fuzz input is a byte that picks the DEFINE kind (pulldown menu,
// picture or interface), then lines typed one by one into the DEFINE
// compiler's driver: the first as the DEFINE line, the rest while its block
// stays open. Whatever the lines, nothing crashes, and after every line:
//   - the segment stays consistent: its header and every slot inside the
//     used size, every WHEN list start inside the action area;
//   - a defined menu's length is its object's, and walking it as the menu
//     control does (children through a cascade's field, levels through
//     the next offsets) stays inside it and ends;
//   - a defined picture holds exactly its rows;
//   - the template matcher, asked about each line, stays inside the segment.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_image.h"
#include "compiler/defs/def_interface.h"
#include "compiler/defs/def_menu.h"
#include "compiler/defs/def_segment.h"
#include "compiler/fuzz/fuzz_segment.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

// Walks a menu level from `at`; counts the entries seen.
void WalkMenu(const std::uint8_t* o, std::uint32_t length, std::uint32_t at, int depth, int* seen) {
    Check(depth < 300);
    while (at != 0) {
        Check(at >= 2 && at + 8 <= length && ++*seen < 100000);
        const std::uint32_t end = at + 8 + o[at + 6];
        Check(end <= length);
        if (o[at] & menuflag::kAccelerator) Check(end + 2 + o[end] <= length);
        if ((o[at] & menuflag::kItem) == 0) {
            const std::uint32_t child = le::Get16(o + at + 2);
            Check(child == 0 || child > at);
            WalkMenu(o, length, child, depth + 1, seen);
        }
        const std::uint32_t next = le::Get16(o + at + 4);
        Check(next == 0 || next > at);
        at = next;
    }
}

void CheckList(const SegTables& t, int selector, int kind) {
    const std::uint8_t* d = t.rt->arena.At(t.directory, t.directory_capacity);
    const std::uint32_t list = le::Get32(d + selector), list_len = le::Get16(d + selector + 4);
    if (list_len == 0) return;
    const std::uint32_t count = le::Get16(d + list + 1);
    std::uint32_t at = list + 3;
    for (std::uint32_t i = 0; i < count; ++i) {
        Check(at < list + list_len && d[at] >= 8 && at + d[at] <= list + list_len);
        const std::uint32_t slot = le::Get16(d + at + d[at] - 5);
        const std::uint32_t len = le::Get16(d + slot + 4);
        const std::uint8_t* o = d + le::Get32(d + slot);
        if (len != 0 && kind == 3) {
            Check(len >= 2 && le::Get16(o) == len);
            int seen = 0;
            WalkMenu(o, len, len > 2 ? 2 : 0, 0, &seen);
        }
        if (len != 0 && kind == 2)
            Check(len == DefImageStride(le::Get16(o)) * le::Get16(o + 2) + 5);
        at += d[at];
    }
}

void CheckSegment(const SegTables& t, int kind) {
    Check(t.directory_used <= t.directory_capacity && t.action_used <= t.action_capacity);
    const std::uint8_t* d = t.rt->arena.At(t.directory, t.directory_capacity);
    const std::uint32_t header = le::Get16(d);
    Check(header >= kDirectoryHeadBytes && header <= t.directory_used);
    for (std::uint32_t s = 2; s < header; s += kDefSlotBytes) {
        const std::uint32_t off = le::Get32(d + s), len = le::Get16(d + s + 4);
        Check(len == 0 || (off >= header && off + len <= t.directory_used));
    }
    CheckList(t, kind == 3 ? kSelMenus : kind == 2 ? kSelBitmaps : kSelInterfaces, kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Runtime rt(1 << 16);
    Runtime* previous = RtSetCurrent(&rt);
    Check(MakeWordArea(rt.arena, 64, &rt.symbols) && MakeWordArea(rt.arena, 128, &rt.code));
    rt.symbols.used = 48;
    SegTables t;
    Check(fuzzseg::MakeLevel(rt, 2048 + 256u * (data[0] >> 4), 64 + 32u * (data[0] >> 6), 64, &t));

    static constexpr int kKinds[] = {3, 3, 2, 9};
    const int kind = kKinds[data[0] & 3];
    std::size_t at = 1;
    for (bool first = true; at <= size && (first || DefBlockOpen()); first = false) {
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string line(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        fuzzseg::Type(rt, line, first ? kind : 0);
        Check(rt.suspend_code == (DefBlockOpen() ? kSuspendDefineLines : 0));
        if (rt.error != 0) Check(!DefBlockOpen());
        CheckSegment(t, kind);
        rt.error = 0;
        rt.scan_position = 0;
        int syntax = 0;
        if (CpMatchTemplateCommand(&syntax) != 0) {
            Check(syntax == 1 && !Cs().syntax.override_string.empty());
            Check(rt.scan_position <= rt.line_length);
        }
    }
    SegRegister(0, nullptr);
    RtSetCurrent(previous);
    return 0;
}
