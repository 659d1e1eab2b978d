/*
 * Holds global memory blocks as zero-filled byte vectors in the drawing-object tables, so handle
 * checks and lifetime come from there.
 */
#include "host/draw/global_memory.h"

#include "host/draw/gdi_objects.h"
#include "host/kernel/last_error.h"

#include <new>
#include <vector>

namespace host {
namespace {

struct GlobalBlock : GdiObject {
    explicit GlobalBlock(std::size_t n) : GdiObject(GdiKind::kGlobal), bytes(n, 0) {}
    std::vector<unsigned char> bytes;
};

std::shared_ptr<GlobalBlock> ResolveBlock(HGLOBAL block) {
    return ResolveGdiAs<GlobalBlock>(block, GdiKind::kGlobal);
}

}  // namespace
}  // namespace host

// The flags are ignored.
HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    try {
        return host::AddGdiObject(std::make_shared<host::GlobalBlock>(bytes));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    } catch (const std::length_error&) {
        // A vector throws this, not bad_alloc, for a size beyond its maximum.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// An empty vector may have no data pointer, so an empty block returns its object's address to
// differ from failure; no byte there belongs to the caller.
void* GlobalLock(HGLOBAL block) {
    auto b = host::ResolveBlock(block);
    if (!b) return nullptr;
    // The block lives on in the table until GlobalFree, so its memory stays put.
    return b->bytes.empty() ? static_cast<void*>(b.get()) : b->bytes.data();
}

// No lock count is kept; this just checks the handle.
BOOL GlobalUnlock(HGLOBAL block) {
    return host::ResolveBlock(block) ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!host::ResolveBlock(block)) return block;
    host::RemoveGdiObject(block);
    return 0;
}

std::size_t GlobalSize(HGLOBAL block) {
    auto b = host::ResolveBlock(block);
    return b ? b->bytes.size() : 0;
}
