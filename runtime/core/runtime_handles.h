// Native objects held by language code (an open store, a configuration, a
// storage list, a find record, a list source, a tree cursor) are handles of a
// typed table (host/base/handle_table.h), one table per kind of object. Language
// code can keep any word it likes, so every use checks the handle: a handle
// that is 0, freed, stale (its slot reused since) or of another table's kind
// names nothing, and the use sets error 531 instead of reaching an object.
//
// Conversations and processes are already handles of their own host tables
// and pass to language code as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/storage/ifs_store.h"
#include "host/base/handle_table.h"
#include "runtime/core/runtime_state.h"

template <class T>
class RuntimeHandles {
  public:
    explicit RuntimeHandles(host::HandleKind kind) : table_(kind) {}

    // A new handle for `value`; 0 (error 531) when the table is full.
    std::uint32_t Add(T value) {
        const std::uint32_t h = table_.Add(std::move(value));
        if (h == 0) RtSetError(kErrBadHandle);
        return h;
    }

    // The object a handle names, or nullptr with error 531.
    T* Use(std::uint32_t handle) {
        T* p = table_.Find(handle);
        if (!p) RtSetError(kErrBadHandle);
        return p;
    }

    // The object a handle names, or nullptr; sets no error (for callers
    // that ask on every use).
    T* Find(std::uint32_t handle) { return table_.Find(handle); }

    // Takes the object out of the table (its handle is dead from now on);
    // empty with error 531 for a handle that names nothing.
    std::optional<T> Release(std::uint32_t handle) {
        std::optional<T> v = table_.Remove(handle);
        if (!v) RtSetError(kErrBadHandle);
        return v;
    }

    std::uint32_t size() const { return table_.size(); }

  private:
    host::HandleTable<T> table_;
};

// Owners of the storage objects that the storage engine hands out: freeing
// the owner closes the object, in whatever order language code frees them.
using StoreOwner = IfsStorePtr;
using ConfigOwner = IfsConfigPtr;

// The tables of open stores and of configurations.
struct StoreHandles : RuntimeHandles<StoreOwner> {
    StoreHandles() : RuntimeHandles(host::HandleKind::kRuntimeStore) {}
};
struct ConfigHandles : RuntimeHandles<ConfigOwner> {
    ConfigHandles() : RuntimeHandles(host::HandleKind::kRuntimeConfig) {}
};
