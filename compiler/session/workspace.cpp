#include "compiler/session/workspace.h"

#include <algorithm>
#include <cstring>

#include "compiler/lang/lang_texts.h"
#include "runtime/core/runtime_state.h"
#include "runtime/output/output.h"

namespace {

constexpr std::uint32_t kHeaderWords = 2;

struct Region {
    WordArea* area;
    std::uint32_t count;  // words in use
    std::uint32_t room;   // where the room ends (the limit, or the paging area)
};

Region RegionOf(int r) {
    Runtime& rt = Rt();
    switch (r) {
        case kRegionSymbol:
            return {&rt.symbols, rt.symbols.used, rt.symbols.capacity};
        case kRegionData:
            return {&rt.values, rt.values.used, WsDataTop()};
        default:
            return {&rt.code, rt.emit_index, rt.code.capacity};
    }
}

bool PagingEmpty() {
    const Runtime& rt = Rt();
    return rt.paging_low == 0 || rt.paging_low >= rt.values.capacity;
}

// The region's limit := `limit` words; the data region's paging area starts
// empty at its new top.
void SetLimit(int r, std::uint32_t limit) {
    Region g = RegionOf(r);
    g.area->capacity = limit;
    if (r == kRegionData) Rt().paging_low = 0;
}

std::uint32_t Take(std::uint32_t words, std::uint32_t max_room_words) {
    Runtime& rt = Rt();
    for (int r : {kRegionSymbol, kRegionData, kRegionCode}) {
        if (max_room_words != 0 && r != kRegionData) continue;
        const Region g = RegionOf(r);
        if (g.area->base == 0 || (r == kRegionData && !PagingEmpty())) continue;
        std::uint32_t n = words;
        if (max_room_words != 0) {
            // The largest block: the region's room less its header, at most
            // max_room_words for the caller.
            if (g.room < g.count + kHeaderWords + 1) continue;
            n = std::min(g.room - g.count - kHeaderWords, max_room_words) + kHeaderWords;
        } else if (static_cast<std::uint64_t>(g.count) + n >= g.room) {
            continue;
        }
        const std::uint32_t limit = g.area->capacity;
        const std::uint32_t at = limit - n;
        std::uint8_t* p = rt.arena.At(g.area->Offset(at, n), n * 4);
        if (p == nullptr) continue;
        std::memset(p, 0, static_cast<std::size_t>(n) * 4);
        const std::uint32_t old_limit = g.area->base + limit * 4;
        std::memcpy(p, &old_limit, 4);
        const std::int32_t region = r;
        std::memcpy(p + 4, &region, 4);
        SetLimit(r, at);
        return g.area->base + (at + kHeaderWords) * 4;
    }
    RtSetError(kErrNoWorkspace);
    return 0;
}

// The header of the block whose first word lies at arena offset `at` in
// region r: false when it is none that lies above the region's limit.
bool Header(int r, std::uint32_t at, std::uint32_t* old_limit, std::int32_t* region) {
    const Runtime& rt = Rt();
    const WordArea& a = *RegionOf(r).area;
    if (a.base == 0 || at < a.base || (at - a.base) % 4 != 0) return false;
    if ((at - a.base) / 4 < a.capacity) return false;
    std::uint32_t w0 = 0, w1 = 0;
    if (!rt.arena.Get32(at, &w0) || !rt.arena.Get32(at + 4, &w1)) return false;
    *old_limit = w0;
    *region = static_cast<std::int32_t>(w1);
    // The block's words up to the old limit must be memory of the area.
    return w0 > at + 4 * kHeaderWords && (w0 - a.base) % 4 == 0 &&
           rt.arena.Contains(a.base, w0 - a.base);
}

}  // namespace

std::uint32_t WsDataTop() {
    const Runtime& rt = Rt();
    return PagingEmpty() ? rt.values.capacity : rt.paging_low;
}

std::uint32_t WsAlloc(std::uint32_t bytes) {
    const std::uint64_t words = (static_cast<std::uint64_t>(bytes) + 3) / 4 + kHeaderWords;
    if (bytes == 0 || words > 0x3FFFFFFFu) {
        RtSetError(kErrNoWorkspace);
        return 0;
    }
    // (bytes - 1) / 4 + 3 words: the caller's rounded up, and the header.
    return Take(static_cast<std::uint32_t>(words), 0);
}

std::uint32_t WsAllocLargest(std::int32_t* words) {
    *words = 0;
    const std::uint32_t block = Take(0, kLargestBlockWords);
    if (block == 0) return 0;
    std::uint32_t limit = 0;
    Rt().arena.Get32(block - 4 * kHeaderWords, &limit);
    *words = static_cast<std::int32_t>((limit - block) / 4);
    return block;
}

void WsRelease(std::uint32_t block) {
    Runtime& rt = Rt();
    if (block < 4 * kHeaderWords) return;
    const std::uint32_t at = block - 4 * kHeaderWords;
    std::uint32_t old_limit = 0;
    std::int32_t region = 0;
    int r = 0;
    for (int c : {kRegionSymbol, kRegionData, kRegionCode})
        if (Header(c, at, &old_limit, &region) && region == c) r = c;
    if (r == 0) return;
    WordArea& a = *RegionOf(r).area;
    const std::uint32_t limit_at = a.base + a.capacity * 4;
    if (at != limit_at || (r == kRegionData && !PagingEmpty())) {
        // A block below is still taken: given back when the limit reaches it.
        const std::int32_t freed = -r;
        rt.arena.Put32(at + 4, static_cast<std::uint32_t>(freed));
        return;
    }
    // Up over this block and every one above it already given back.
    std::uint32_t top = old_limit;
    for (;;) {
        SetLimit(r, (top - a.base) / 4);
        if (!Header(r, top, &old_limit, &region) || region != -r) break;
        top = old_limit;
    }
}

void WsFillData(std::int32_t index, std::int32_t count, std::int32_t value) {
    Runtime& rt = Rt();
    if (count <= 0) return;
    const std::uint32_t at = index < 0 ? 0
                                       : rt.values.Offset(static_cast<std::uint32_t>(index),
                                                          static_cast<std::uint32_t>(count));
    std::uint8_t* p = at != 0 ? rt.arena.At(at, static_cast<std::uint32_t>(count) * 4) : nullptr;
    if (p == nullptr) return RtSetError(kErrBadAddress);
    for (std::int32_t i = 0; i < count; ++i)
        std::memcpy(p + static_cast<std::size_t>(i) * 4, &value, 4);
}

void WsShowUsage() {
    const Runtime& rt = Rt();
    const auto line = [](int text, std::initializer_list<std::int64_t> values) {
        OutAppendLangText(text, 0);
        for (std::int64_t v : values)
            OutFieldValue(static_cast<std::int32_t>(v), 10, -1);
        OutEmitLine();
    };
    const auto free_words = [](std::int64_t limit, std::int64_t used) {
        return std::max<std::int64_t>(limit - used, 0);
    };
    line(59, {rt.symbols.used, free_words(rt.symbols.capacity, rt.symbols.used)});
    line(60, {rt.emit_index, free_words(rt.code.capacity, rt.emit_index)});
    line(61, {rt.values.used, free_words(WsDataTop(), rt.values.used), rt.values.capacity});
}
