/*
 * Puts a page tree into a heap handle linked into its store with a flush callback; create and load
 * differ only in how they fill the tree.
 */
#include "foundation/storage/rec_table.h"

#include <new>

#include "foundation/storage/ifs_store.h"

namespace {

int FlushRecTable(void* object) {
    // The cast names RecTable because that is the pointer type MakeTable registers.
    return IfsTablePutWords(static_cast<RecTable*>(object));
}

// A table object around a page tree, linked into its store.
RecTable* MakeTable(const IfsTable& tree) {
    auto* t = new (std::nothrow) RecTable;
    if (!t) return nullptr;
    // Must precede the linking, which reads the store from the copied base part.
    static_cast<IfsTable&>(*t) = tree;
    IfsLinkOpen(t->store, &t->open, t, FlushRecTable);
    return t;
}

}  // namespace

RecTable* RecTableCreate(IfsStore* store, int rec_size) {
    IfsTable tree;
    return IfsTableCreate(store, rec_size, &tree) ? MakeTable(tree) : nullptr;
}

RecTable* RecTableOpen(IfsStore* store, std::uint32_t entry) {
    IfsTable tree;
    return IfsTableLoad(store, entry, &tree) ? MakeTable(tree) : nullptr;
}

int RecTableClose(RecTable* t, std::uint32_t* entry_out) {
    if (!t) return 0;
    // The handle is freed even when this fails, so a close cannot be retried.
    const int rc = IfsCloseOpen(&t->open) != 0 ? kIfsErrNoRoom : 0;
    if (entry_out) *entry_out = t->entry;
    delete t;
    return rc;
}
