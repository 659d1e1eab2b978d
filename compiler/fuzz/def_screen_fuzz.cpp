// The fuzz input is a byte that picks the block, then lines typed one by one
// into the DEFINE compiler: a screen (kind 6), a datasource (5) or a
// datasource derived from "widget" (7). A small library is defined before:
// the data types "yesno" and "color", the datasources "control", "dialog"
// and "widget" with property tables, and a program variable "v". Whatever
// the lines, nothing crashes, and after every line (refused or not):
//   - a refused line leaves no block open, an open block suspend code 59;
//   - the segment stays consistent: its header and every slot inside the
//     used size; the action area and the emit index inside their areas;
//   - the text table's entries run exactly up to its used size;
//   - the library's objects keep their bytes, and "widget"'s property table
//     still gives "left" its field.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_segment.h"
#include "compiler/fuzz/fuzz_segment.h"
#include "compiler/lexer/lexer.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}
using fuzzseg::Type;

// A block typed whole: its first line with `kind`, the others as its lines.
void Block(Runtime& rt, int kind, const std::vector<const char*>& lines) {
    bool first = true;
    for (const char* l : lines) {
        Type(rt, l, first ? kind : 0);
        first = false;
        Check(rt.error == 0);
    }
    Check(!DefBlockOpen());
}

void CheckSegment(const Runtime& rt, const SegTables& t) {
    Check(t.action_used <= t.action_capacity);
    Check(rt.emit_index <= rt.code.capacity && rt.values.used <= rt.values.capacity);
    Check(fuzzseg::SlotsWhole(t));
}

std::vector<std::uint8_t> ObjectBytes(const char* name) {
    const SegBytes o = SegEntryData(kSelObjects, SegFindNameIn(0, kSelObjects, name));
    Check(o.size() >= static_cast<std::size_t>(kDsHeadBytes));
    return std::vector<std::uint8_t>(o.begin(), o.begin() + kDsHeadBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Runtime rt(1 << 17);
    Runtime* previous = RtSetCurrent(&rt);
    Check(MakeWordArea(rt.arena, 256, &rt.symbols) && MakeWordArea(rt.arena, 512, &rt.code) &&
          MakeWordArea(rt.arena, 128, &rt.values));
    rt.symbols.used = 48;
    rt.values.used = 4;
    rt.emit_index = 20;

    SegTables t;
    Check(fuzzseg::MakeLevel(rt, 1200 + 128u * (data[0] >> 4), 256 + 64u * (data[0] >> 6),
                             24 + (data[0] & 0x30u), &t));

    Block(rt, 8, {"yesno", "no", "yes", "end"});
    Block(rt, 8, {"color", "black", "red", "end"});
    Block(rt, 5, {"control", "end"});
    Block(rt, 7,
          {"control dialog", "define properties", "x, datatype = shortvalue(2)",
           "caption, datatype = underlinedtext", "end", "end"});
    Block(rt, 7,
          {"control widget", "define properties", "kind, datatype = bytevalue, initialvalue = 7",
           "left, datatype = shortvalue", "shown, datatype = yesno, initialvalue = yes",
           "when, datatype = executable", "colour, datatype = color",
           "list, datatype = longvalue(3)", "var, datatype = variable", "end",
           "define variable count", "datatype = integer", "end", "end"});
    const std::vector<std::uint8_t> widget = ObjectBytes("widget");
    const std::vector<std::uint8_t> dialog = ObjectBytes("dialog");
    const std::uint32_t widget_handle = SegFindNameIn(0, kSelObjects, "widget");

    static constexpr int kKinds[] = {6, 6, 6, 6, 5, 5, 7, 7};
    const int kind = kKinds[data[0] & 7];
    std::size_t at = 1;
    for (bool first = true; at <= size && (first || DefBlockOpen()); first = false) {
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string line(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        Type(rt, line, first ? kind : 0);
        // A procedure or method member leaves its lines to the statement
        // compiler: the block waits with suspend code 0.
        const bool waits = DefBlockOpen() && !Cs().define_block.suspended;
        Check(rt.suspend_code == (waits ? kSuspendDefineLines : 0));
        if (rt.error != 0) Check(!DefBlockOpen());
        CheckSegment(rt, t);
        Check(fuzzseg::TextsWhole(t));
        Check(ObjectBytes("widget") == widget && ObjectBytes("dialog") == dialog);
        std::memcpy(rt.line, "left", 4);
        rt.line_length = 4;
        rt.scan_position = 0;
        DefProperty p;
        const std::uint32_t chain[] = {widget_handle};
        Check(DefFindProperty(chain, &p) && p.offset == 1 && p.type_code == 4);
    }
    SegRegister(0, nullptr);
    RtSetCurrent(previous);
    return 0;
}
