// The fuzz input is a byte of sizes and lines. A line that starts with '#'
// defines the object its next word names, with as many data bytes as its
// second byte says; any other line is a WHEN line compiled into a new list
// or onto one made before (or onto a position the line's second byte picks),
// and is also read as a quoted text and split as a mnemonic. The level's
// areas are small and fenced: nothing may be written past them, a list
// start must be a list's first event, and every refusal sets the error word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace {

constexpr std::uint32_t kFence = 64;
constexpr std::uint8_t kFenceByte = 0xA5;

void Check(bool holds) {
    if (!holds) std::abort();
}

// A block of `bytes` with a fence behind it.
std::uint32_t Fenced(Runtime& rt, std::uint32_t bytes) {
    const std::uint32_t at = rt.arena.Allocate(bytes + kFence);
    Check(at != 0);
    std::memset(rt.arena.At(at + bytes, kFence), kFenceByte, kFence);
    return at;
}

bool FenceHolds(Runtime& rt, std::uint32_t at, std::uint32_t bytes) {
    const std::uint8_t* p = rt.arena.At(at + bytes, kFence);
    for (std::uint32_t i = 0; i < kFence; ++i)
        if (p[i] != kFenceByte) return false;
    return true;
}

void SetLine(Runtime& rt, const std::string& text) {
    std::memcpy(rt.line, text.data(), text.size());
    rt.line_length = static_cast<int>(text.size());
    rt.scan_position = 0;
    rt.error = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Runtime rt(1 << 14);
    Runtime* previous = RtSetCurrent(&rt);
    // A procedure "p" (symbol 25) for "do p".
    Check(MakeWordArea(rt.arena, 64, &rt.symbols) && MakeWordArea(rt.arena, 32, &rt.code));
    rt.arena.Put32(rt.symbols.Offset(24), 16);  // "p" packed
    rt.symbols.used = 34;
    rt.arena.Put32(rt.code.Offset(14), 25);  // the procedures' chain

    SegTables t;
    t.rt = &rt;
    t.directory_capacity = kDirectoryHeadBytes + 64 + 32u * (data[0] & 15);
    t.directory = Fenced(rt, t.directory_capacity);
    t.cell_count = 8 + 4u * (data[0] >> 4 & 3);
    t.cells = Fenced(rt, t.cell_count * 4);
    t.action_capacity = 4 + 16u * (data[0] >> 6);
    t.action = Fenced(rt, t.action_capacity);
    le::Put16(rt.arena.At(t.directory, 2), kDirectoryHeadBytes);
    t.directory_used = kDirectoryHeadBytes;
    rt.arena.Put32(t.cells, 2);
    t.action_used = 2;
    SegRegister(0, &t);

    std::vector<std::int32_t> lists;
    std::size_t at = 1;
    while (at < size) {
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        std::string line(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        if (line.size() > static_cast<std::size_t>(kLineBytes)) line.resize(kLineBytes);
        const std::uint32_t used_before = t.action_used;
        if (!line.empty() && line[0] == '#') {
            SetLine(rt, line.substr(1));
            LexNextToken();
            const std::uint32_t slot = DefNewObject(line.size() > 1 ? kSelScreens : kSelObjects, 0);
            Check((slot == 0) == (rt.error != 0));
            if (slot != 0) {
                const std::span<std::uint8_t> room = DefFreeBytes();
                const std::uint32_t n = line.size() > 2 ? static_cast<std::uint8_t>(line[1]) : 0;
                if (n <= room.size()) {
                    std::memset(room.data(), 0x77, n);
                    Check(DefEndObject(slot, n));
                }
            }
        } else {
            std::int32_t onto = 0;
            if (line.size() > 1 && !lists.empty()) {
                const auto pick = static_cast<std::uint8_t>(line[1]);
                onto = pick < 128 ? lists[pick % lists.size()] : pick - 128;
            }
            SetLine(rt, line);
            const std::int32_t start = DefCompileAction(onto);
            Check((start == -1) == (rt.error != 0));
            if (start == -1) {
                Check(t.action_used == used_before);
            } else {
                Check(start >= 2 && static_cast<std::uint32_t>(start) < t.action_used);
                const std::uint8_t event = *rt.arena.At(t.action + start, 1);
                Check(event >= 1 && event <= defact::kHelp);
                lists.push_back(start);
            }
            SetLine(rt, line);
            std::uint8_t text[300];
            const int n = DefReadQuotedText(line.size() > 1 ? line[0] : 0, text);
            if (n >= 0) Check(DefSplitMnemonic(text) <= n);
        }
        Check(t.action_used <= t.action_capacity && t.directory_used <= t.directory_capacity);
        Check(FenceHolds(rt, t.directory, t.directory_capacity));
        Check(FenceHolds(rt, t.cells, t.cell_count * 4));
        Check(FenceHolds(rt, t.action, t.action_capacity));
        const std::uint32_t header = le::Get16(rt.arena.At(t.directory, 2));
        Check(header >= kDirectoryHeadBytes && header <= t.directory_used);
    }
    SegRegister(0, nullptr);
    RtSetCurrent(previous);
    return 0;
}
