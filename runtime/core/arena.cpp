/*
 * Serves blocks out of one calloc'd buffer by first fit, lowest offset first. Two maps ordered by
 * offset split the space behind the guard: Allocate turns the front of a free run into a live
 * block, and Free turns it back and merges it with its neighbours. Get32 and Put32 go through At,
 * which asks Contains, and that consults the live blocks alone, so a freed offset fails until its
 * bytes are handed out again.
 */
#include "runtime/core/arena.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/base/byte_order.h"

namespace {

constexpr std::uint32_t kAlign = 8;

}  // namespace

Arena::Arena(std::uint32_t capacity) {
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    capacity &= ~(kAlign - 1);
    if (capacity <= kGuardBytes) return;
    // calloc leaves untouched pages to the system until they are used, so a
    // large arena costs only what the runtime writes.
    bytes_.reset(static_cast<std::uint8_t*>(std::calloc(capacity, 1)));
    if (!bytes_) return;
    capacity_ = capacity;
    free_.emplace(kGuardBytes, capacity - kGuardBytes);
}

std::uint32_t Arena::Allocate(std::uint32_t bytes) {
    if (bytes == 0 || bytes > kMaxCapacity) return 0;
    // 13 becomes 16. The limit above keeps the sum within 32 bits: 0xFFFFFFF8 + 7 is 0xFFFFFFFF.
    const std::uint32_t size = (bytes + kAlign - 1) & ~(kAlign - 1);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < size) continue;
        const std::uint32_t offset = it->first;
        const std::uint32_t rest = it->second - size;
        free_.erase(it);
        if (rest > 0) free_.emplace(offset + size, rest);
        live_.emplace(offset, size);
        used_ += size;
        // Bytes never handed out are still as calloc left them.
        if (offset < touched_)
            std::memset(bytes_.get() + offset, 0, std::min(size, touched_ - offset));
        // Free never lowers this mark. After a 16-byte block at 8 is freed, a 32-byte request
        // there clears only 8 to 24, then moves the mark to 40.
        touched_ = std::max(touched_, offset + size);
        return offset;
    }
    return 0;
}

bool Arena::Free(std::uint32_t offset) {
    auto it = live_.find(offset);
    if (it == live_.end()) return false;
    std::uint32_t start = offset;
    std::uint32_t size = it->second;
    live_.erase(it);
    used_ -= size;
    // Join the free runs on both sides so long blocks stay available.
    auto next = free_.lower_bound(start);
    if (next != free_.end() && next->first == start + size) {
        size += next->second;
        next = free_.erase(next);
    }
    // Whether or not a run was erased above, next is the first run past the block, so the one
    // before it is the only candidate on the left.
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            free_.erase(prev);
        }
    }
    free_.emplace(start, size);
    return true;
}

std::uint32_t Arena::BlockSize(std::uint32_t offset) const {
    auto it = live_.find(offset);
    return it == live_.end() ? 0 : it->second;
}

bool Arena::Contains(std::uint32_t offset, std::uint32_t length) const {
    if (offset == 0) return false;
    // Live blocks don't overlap, so only the last one starting at or before offset can hold it.
    auto it = live_.upper_bound(offset);
    if (it == live_.begin()) return false;
    --it;
    const std::uint64_t end = static_cast<std::uint64_t>(it->first) + it->second;
    // Summed in 64 bits: offset 16 with length 0xFFFFFFF8 would wrap to 8 in 32 bits and pass.
    const std::uint64_t need = static_cast<std::uint64_t>(offset) + (length == 0 ? 1 : length);
    return need <= end;
}

std::uint8_t* Arena::At(std::uint32_t offset, std::uint32_t length) {
    return Contains(offset, length) ? bytes_.get() + offset : nullptr;
}

const std::uint8_t* Arena::At(std::uint32_t offset, std::uint32_t length) const {
    return Contains(offset, length) ? bytes_.get() + offset : nullptr;
}

bool Arena::Get32(std::uint32_t offset, std::uint32_t* out) const {
    const std::uint8_t* p = At(offset, 4);
    if (!p) return false;
    *out = le::Get32(p);
    return true;
}

bool Arena::Put32(std::uint32_t offset, std::uint32_t value) {
    std::uint8_t* p = At(offset, 4);
    if (!p) return false;
    le::Put32(p, value);
    return true;
}

bool MakeWordArea(Arena& arena, std::uint32_t words, WordArea* area) {
    *area = WordArea{};
    // Keeps words * 4 from wrapping: 0x40000000 words would ask for 0 bytes.
    if (words == 0 || words > Arena::kMaxCapacity / 4) return false;
    const std::uint32_t base = arena.Allocate(words * 4);
    if (base == 0) return false;
    area->base = base;
    area->capacity = words;
    return true;
}
