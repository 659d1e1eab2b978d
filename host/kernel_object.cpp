/*
 * Turns HANDLE values into shared kernel objects and back, and owns the mutex that guards them.
 * Adding an object puts it in a slot and packs slot and generation into the handle; resolving
 * unpacks the handle and returns a shared_ptr, which keeps the object alive once the lock is gone.
 * CloseHandle frees the slot and runs the object's closing hook when no open handle is left. The
 * Locked functions expect the caller to hold LockKernel's lock, a plain std::mutex that a thread
 * must not take twice.
 */
#include "host/kernel_object.h"

#include "host/last_error.h"
#include "host/slot_table.h"

#include <algorithm>
#include <new>

namespace host {
namespace {

constexpr std::uint32_t kSlotBits = 16;
constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;  // slot numbers 0..65534
constexpr std::uint32_t kGenerationMask = 0x7FFF;

using Slot = SlotTable<KernelObject>::Slot;  // generations 1..32767

struct HandleTable : SlotTable<KernelObject> {
    std::mutex lock;  // the kernel lock
};

// Never destroyed: detached threads may still use the kernel while the
// process exits.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

HANDLE Encode(std::uint32_t slot, std::uint32_t generation) {
    // Slot 0 with generation 1 gives 0x00010001. Adding 1 to the slot keeps a handle from being 0,
    // the failure value, and a 15-bit generation leaves bit 31 clear.
    return (generation << kSlotBits) | (slot + 1);
}

Slot* Find(HANDLE handle) {
    HandleTable& t = Table();
    std::uint32_t low = handle & ((1u << kSlotBits) - 1);
    // Low bits of 0 name no slot, and the subtraction below would wrap.
    if (low == 0 || (handle >> 31) != 0) return nullptr;
    return t.Find(low - 1, (handle >> kSlotBits) & kGenerationMask);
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
    // Taken before the move empties the pointer; the slot then keeps the object alive.
    KernelObject& o = *object;
    std::uint32_t slot;
    if (!t.Add(std::move(object), kMaxSlots, &slot)) return 0;
    o.AdjustHandles(1);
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
    // A live handle of another kind fails with the same error as a dead one.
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
    // Declared outside the locked block so that the hook, and the object's destruction if this was
    // the last reference, happen after the lock is released.
    std::shared_ptr<host::KernelObject> object;
    {
        auto lock = host::LockKernel();
        host::Slot* s = host::Find(handle);
        if (s == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = host::Table().Free((handle & 0xFFFFu) - 1, host::kGenerationMask);
        object->AdjustHandles(-1);
        if (object->open_handles() > 0) return TRUE;
    }
    object->OnLastHandleClosed();
    return TRUE;
}
