#include "host/kernel_object.h"

#include "host/last_error.h"

#include <algorithm>
#include <new>

namespace host {
namespace {

constexpr std::uint32_t kSlotBits = 16;
constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;  // slot numbers 0..65534
constexpr std::uint32_t kGenerationMask = 0x7FFF;

struct Slot {
    std::shared_ptr<KernelObject> object;  // null when free
    std::uint32_t generation = 1;          // 1..32767
};

struct HandleTable {
    std::mutex lock;  // the kernel lock
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free_slots;  // freed slot numbers, reused oldest first
    std::size_t free_head = 0;
};

// Never destroyed: detached threads may still use the kernel while the
// process exits.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

HANDLE Encode(std::uint32_t slot, std::uint32_t generation) {
    return (generation << kSlotBits) | (slot + 1);
}

Slot* Find(HANDLE handle) {
    HandleTable& t = Table();
    std::uint32_t low = handle & ((1u << kSlotBits) - 1);
    if (low == 0 || (handle >> 31) != 0) return nullptr;
    std::uint32_t slot = low - 1;
    if (slot >= t.slots.size()) return nullptr;
    Slot& s = t.slots[slot];
    if (!s.object || s.generation != ((handle >> kSlotBits) & kGenerationMask)) return nullptr;
    return &s;
}

}  // namespace

void KernelObject::RemoveWaiter(WaitState* w) {
    auto it = std::find(waiters_.begin(), waiters_.end(), w);
    if (it != waiters_.end()) waiters_.erase(it);
}

void KernelObject::WakeAll() {
    for (WaitState* w : waiters_)
        w->cv.notify_all();
}

std::unique_lock<std::mutex> LockKernel() {
    return std::unique_lock<std::mutex>(Table().lock);
}

HANDLE AddHandleLocked(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::uint32_t slot;
    try {
        if (t.free_head < t.free_slots.size()) {
            // Reuse the slot freed longest ago, so a stale handle's slot is
            // taken again as late as possible.
            slot = t.free_slots[t.free_head++];
            if (t.free_head > 1024 && t.free_head * 2 > t.free_slots.size()) {
                t.free_slots.erase(t.free_slots.begin(),
                                   t.free_slots.begin() + static_cast<long>(t.free_head));
                t.free_head = 0;
            }
        } else if (t.slots.size() < kMaxSlots) {
            slot = static_cast<std::uint32_t>(t.slots.size());
            t.slots.emplace_back();
        } else {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    object->AdjustHandles(1);
    t.slots[slot].object = std::move(object);
    return Encode(slot, t.slots[slot].generation);
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    auto lock = LockKernel();
    return AddHandleLocked(std::move(object));
}

std::shared_ptr<KernelObject> ResolveAnyHandleLocked(HANDLE handle) {
    Slot* s = Find(handle);
    if (s == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s->object;
}

std::shared_ptr<KernelObject> ResolveHandleLocked(HANDLE handle, ObjectKind kind) {
    Slot* s = Find(handle);
    if (s == nullptr || s->object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s->object;
}

std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle, ObjectKind kind) {
    auto lock = LockKernel();
    return ResolveHandleLocked(handle, kind);
}

}  // namespace host

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<host::KernelObject> object;
    {
        auto lock = host::LockKernel();
        host::Slot* s = host::Find(handle);
        if (s == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(s->object);
        s->object.reset();
        s->generation = (s->generation % host::kGenerationMask) + 1;
        std::uint32_t slot = (handle & 0xFFFFu) - 1;
        try {
            host::Table().free_slots.push_back(slot);
        } catch (const std::bad_alloc&) {
            // The slot is lost to reuse; the handle is still closed.
        }
        object->AdjustHandles(-1);
        if (object->open_handles() > 0) return TRUE;
    }
    object->OnLastHandleClosed();
    return TRUE;
}
