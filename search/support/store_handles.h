// Owners of the storage objects that search code opens, until the storage
// modules give their own: each closes its object when it goes, with the
// object's own close call and without asking for its result. Where the
// result matters (a store written and closed), release the owner and call
// the close function.
//
// They close in the order a holder lists them backwards: a holder lists the
// configuration before its stores, a store before what lives in it, a
// stream before its arrays.
#pragma once

#include <cstdio>
#include <memory>
#include <type_traits>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"

namespace search {

// Calls Close(object), or Close(object, nullptr) for the close calls that
// can also give back where the object was.
template <auto Close>
struct CloseWith {
    template <class T>
    void operator()(T* object) const {
        if constexpr (std::is_invocable_v<decltype(Close), T*>) {
            Close(object);
        } else {
            Close(object, nullptr);
        }
    }
};

inline void CloseFile(std::FILE* file) {
    std::fclose(file);
}

using ConfigOwner = std::unique_ptr<IfsConfig, CloseWith<&IfsConfigFree>>;
using StoreOwner = std::unique_ptr<IfsStore, CloseWith<&IfsClose>>;
using StreamOwner = std::unique_ptr<IfsStream, CloseWith<&IfsStreamClose>>;
using KeySetOwner = std::unique_ptr<KeySet, CloseWith<&KeySetClose>>;
using RecListOwner = std::unique_ptr<RecList, CloseWith<&RecListClose>>;
using RecTableOwner = std::unique_ptr<RecTable, CloseWith<&RecTableClose>>;
using ArrayOwner = std::unique_ptr<IfsArray, CloseWith<&IfsArrayFree>>;
using FileOwner = std::unique_ptr<std::FILE, CloseWith<&CloseFile>>;

}  // namespace search
