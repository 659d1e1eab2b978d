// The slots behind the host's handle tables (kernel objects, drawing
// objects): numbered places for shared objects, each with a generation that
// is raised when the slot is freed, so that a handle naming an old
// generation never reaches a newer object. The slot freed longest ago is
// taken again first. Not locked: each table's owner holds its own lock.
#pragma once

#include "host/last_error.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace host {

template <class T>
struct SlotTable {
    struct Slot {
        std::shared_ptr<T> object;     // null when free
        std::uint32_t generation = 1;  // 1..the table's mask
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free_slots;  // freed slot numbers, reused oldest first
    std::size_t free_head = 0;

    // Stores `object` in a free slot (one of at most `max_slots`) and gives
    // its number; false with ERROR_NOT_ENOUGH_MEMORY when none is left.
    bool Add(std::shared_ptr<T> object, std::uint32_t max_slots, std::uint32_t* slot) {
        try {
            if (free_head < free_slots.size()) {
                // Reuse the slot freed longest ago, so a stale handle's slot
                // is taken again as late as possible.
                *slot = free_slots[free_head++];
                if (free_head > 1024 && free_head * 2 > free_slots.size()) {
                    free_slots.erase(free_slots.begin(),
                                     free_slots.begin() + static_cast<long>(free_head));
                    free_head = 0;
                }
            } else if (slots.size() < max_slots) {
                *slot = static_cast<std::uint32_t>(slots.size());
                slots.emplace_back();
            } else {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        slots[*slot].object = std::move(object);
        return true;
    }

    // The live slot `slot` of generation `generation`, or null.
    Slot* Find(std::uint32_t slot, std::uint32_t generation) {
        if (slot >= slots.size()) return nullptr;
        Slot& s = slots[slot];
        return s.object && s.generation == generation ? &s : nullptr;
    }

    // Frees a live slot and gives its object; the generation wraps within
    // `generation_mask`.
    std::shared_ptr<T> Free(std::uint32_t slot, std::uint32_t generation_mask) {
        Slot& s = slots[slot];
        std::shared_ptr<T> object = std::move(s.object);
        s.object.reset();
        s.generation = s.generation % generation_mask + 1;
        try {
            free_slots.push_back(slot);
        } catch (const std::bad_alloc&) {
            // The slot is lost to reuse; it is still freed.
        }
        return object;
    }
};

}  // namespace host
