/*
 * Keeps a recursive mutex on the heap behind the caller's pointer; each enter by a thread needs
 * its own leave.
 */
#include "foundation/support/critical_section.h"

#include <mutex>
#include <new>

struct SysCriticalSection {
    std::recursive_mutex mutex;
};

int SysCsCreate(SysCriticalSection** holder) {
    if (holder == nullptr) return -1;
    *holder = new (std::nothrow) SysCriticalSection;
    // The nothrow new gives null when memory runs out, reported as -1.
    return *holder != nullptr ? 0 : -1;
}

void SysCsDelete(SysCriticalSection** holder) {
    if (holder == nullptr || *holder == nullptr) return;
    delete *holder;
    *holder = nullptr;
}

void SysCsEnter(SysCriticalSection* lock) {
    if (lock != nullptr) lock->mutex.lock();
}

void SysCsLeave(SysCriticalSection* lock) {
    if (lock != nullptr) lock->mutex.unlock();
}
