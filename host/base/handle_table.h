// Typed handle tables: the one way a native object is named by a 32-bit word.
//
// Language code, stored records and 32-bit message words cannot hold a
// machine pointer, so an object they must name (an open store, a tree cursor,
// a conversation, a process, a list source) is registered in a table of its
// kind and named by a handle:
//
//   bits  0-15  slot number + 1 (1..65535; 0 is never a handle)
//   bits 16-23  the slot's generation, 1..255, raised each time the slot is freed
//   bits 24-30  the table's kind (`HandleKind`), so a handle of another table
//               is refused instead of naming an unrelated object
//   bit  31     always 0: a handle is positive as a signed 32-bit word
//
// A freed slot is reused oldest first and gets a new generation, so a stale
// handle fails instead of reaching a newer object until its slot has been
// reused 255 times. Every lookup checks slot, generation and kind; a bad
// handle is a null result, never a crash. Only Add allocates: a table that
// cannot grow gives 0, and Remove always succeeds.
//
// The table takes no lock: the module that owns it guards it (the kernel's
// lock for kernel objects, the drawing lock for drawing objects, a module
// lock for stores shared by threads). It holds values of T: a
// std::unique_ptr for objects it owns, a std::shared_ptr for objects that
// outlive their handle while in use (a kernel object a waiting thread holds,
// a bitmap selected into a context).
//
//   HandleTable<std::unique_ptr<Cursor>> cursors(HandleKind::kRuntimeTreeCursor);
//   std::uint32_t h = cursors.Add(std::move(cursor));   // 0: full
//   if (auto* c = cursors.Find(word)) (*c)->Next();     // null: not a cursor
//   cursors.Remove(word);                               // frees it
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace host {

// Every table's kind, in one place; a new table takes the next number.
enum class HandleKind : std::uint8_t {
    kKernelObject = 1,  // events, mutexes, semaphores, threads, processes, files
    kTreeStore = 2,     // open path-keyed tree stores
    kConversation = 3,  // open conversations of the network client
    // The runtime's tables of native objects that language code holds.
    kRuntimeStore = 4,       // open paged record files
    kRuntimeConfig = 5,      // store configurations
    kRuntimeList = 6,        // open record tables, lists, indexes, key sets and streams
    kRuntimeFind = 7,        // file-search records
    kRuntimeListSource = 8,  // list sources of the interface
    kRuntimeTreeCursor = 9,  // tree cursors of the interface
    kModule = 10,            // loaded run-time modules (modules.h)
    kRuntimeUserSpec = 11,   // user specifications the application bridge loaded
    kRuntimeSpecSet = 12,    // the sets of those specifications
    kRuntimeSession = 13,    // application sessions (runtime/session/session.h)
    kInterfaceObject = 14,   // interface objects: controls and containers (interface/screens)
    kRuntimeBinStore = 15,   // object stores the host functions opened (interface/engines)
    // Drawing objects (gdi_objects.h), one table per kind of object, so that
    // a pen is never taken for a brush. In the order of host::GdiKind.
    kDrawingDc = 32,
    kDrawingBitmap = 33,
    kDrawingPen = 34,
    kDrawingBrush = 35,
    kDrawingFont = 36,
    kDrawingRegion = 37,
    kDrawingMenu = 38,
    kDrawingGlobal = 39,  // global memory blocks
};

// The kind a handle claims (its bits 24-31, 0 for no kind); whether a table
// of that kind holds it is another matter.
constexpr std::uint32_t HandleKindOf(std::uint32_t handle) {
    return (handle & 0xFFFF) == 0 ? 0 : handle >> 24;
}

template <class T>
class HandleTable {
  public:
    static constexpr std::uint32_t kMaxSlots = 0xFFFF;

    explicit HandleTable(HandleKind kind, std::uint32_t max_slots = kMaxSlots)
        : kind_(static_cast<std::uint32_t>(kind)), max_slots_(max_slots) {
        assert(kind_ >= 1 && kind_ <= 0x7F);
        assert(max_slots_ >= 1 && max_slots_ <= kMaxSlots);
    }

    // Registers `value` under a new handle. Returns 0 when every slot is in
    // use or no memory is left for a new one (`value` is then dropped).
    std::uint32_t Add(T value) {
        std::uint32_t slot;
        if (free_count_ > 0) {
            slot = free_[free_head_];
            free_head_ = (free_head_ + 1) % free_.size();
            --free_count_;
        } else if (slots_.size() < max_slots_) {
            // The ring of free slots grows with the slots, so that Remove
            // never has to allocate. It is empty here, so its order is kept.
            try {
                // Grown by doubling, as the slots are: a table filled to its
                // last slot copies each entry a few times, not once per Add.
                if (free_.capacity() == free_.size()) {
                    free_.reserve(std::max<std::size_t>(16, 2 * free_.capacity()));
                }
                slots_.emplace_back();
                free_.push_back(0);
            } catch (const std::bad_alloc&) {
                return 0;  // nothing changed: the push after the reserve cannot fail
            }
            free_head_ = 0;
            slot = static_cast<std::uint32_t>(slots_.size() - 1);
        } else {
            return 0;
        }
        Slot& s = slots_[slot];
        assert(!s.value.has_value());
        s.value.emplace(std::move(value));
        ++live_;
        assert(live_ + free_count_ == slots_.size());
        return Encode(slot, s.generation);
    }

    // The value a handle names, or null when the handle is 0, stale, freed,
    // of another kind or out of range. The pointer is valid until the next
    // Add or Remove.
    T* Find(std::uint32_t handle) {
        Slot* s = SlotOf(handle);
        return s != nullptr ? &*s->value : nullptr;
    }
    const T* Find(std::uint32_t handle) const {
        return const_cast<HandleTable*>(this)->Find(handle);
    }

    // Frees the handle's slot and gives its value back (empty for a bad
    // handle). The handle, and every copy of it, is dead from now on.
    std::optional<T> Remove(std::uint32_t handle) {
        Slot* s = SlotOf(handle);
        if (s == nullptr) return std::nullopt;
        std::optional<T> out(std::move(s->value));
        s->value.reset();
        s->generation = s->generation == kMaxGeneration ? 1 : s->generation + 1;
        assert(free_count_ < free_.size());
        free_[(free_head_ + free_count_) % free_.size()] =
            static_cast<std::uint32_t>(s - slots_.data());
        ++free_count_;
        --live_;
        assert(live_ + free_count_ == slots_.size());
        return out;
    }

    // Calls f(handle, value) for every live entry, in slot order. f must not
    // add or remove entries.
    template <class F>
    void ForEach(F&& f) {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value.has_value()) f(Encode(i, slots_[i].generation), *slots_[i].value);
    }

    std::uint32_t size() const { return live_; }
    HandleKind kind() const { return static_cast<HandleKind>(kind_); }

  private:
    static constexpr std::uint32_t kMaxGeneration = 0xFF;

    struct Slot {
        std::optional<T> value;        // empty when the slot is free
        std::uint32_t generation = 1;  // 1..255
    };

    std::uint32_t Encode(std::uint32_t slot, std::uint32_t generation) const {
        assert(slot < max_slots_ && generation >= 1 && generation <= kMaxGeneration);
        return (kind_ << 24) | (generation << 16) | (slot + 1);
    }

    Slot* SlotOf(std::uint32_t handle) {
        if ((handle >> 24) != kind_) return nullptr;  // also refuses bit 31
        std::uint32_t low = handle & 0xFFFF;
        if (low == 0 || low > slots_.size()) return nullptr;
        Slot& s = slots_[low - 1];
        if (!s.value.has_value() || s.generation != ((handle >> 16) & 0xFF)) return nullptr;
        return &s;
    }

    std::uint32_t kind_;
    std::uint32_t max_slots_;
    std::vector<Slot> slots_;
    // Freed slots, oldest first: a ring of free_count_ entries from
    // free_head_, as long as slots_ so that it can always take one more.
    std::vector<std::uint32_t> free_;
    std::uint32_t free_head_ = 0;
    std::uint32_t free_count_ = 0;
    std::uint32_t live_ = 0;
};

}  // namespace host
