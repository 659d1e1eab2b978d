/*
 * Keeps the pointer to the current Runtime and the operations that work through it: releasing file
 * units, overlaying a double on the accumulator words, and checked word access. AreaGet and
 * AreaPut turn an index into an arena offset and let the arena check it; the value and code
 * accessors build on them.
 */
#include "runtime/core/runtime_state.h"

#include <cassert>
#include <cstring>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "host/base/byte_order.h"

namespace {

Runtime* g_current = nullptr;

}  // namespace

Runtime::Runtime(std::uint32_t arena_bytes) : arena(arena_bytes) {}

Runtime::~Runtime() {
    for (FileUnit& unit : units)
        FileUnitRelease(unit);
    // Done here so that the array databases go while the runtime's other members still exist and,
    // if it is current, Rt() still reaches it.
    adb.reset();
    if (g_current == this) g_current = nullptr;
}

int FileUnitRelease(FileUnit& u) {
    int rc = 0;
    if (u.kind == kUnitText && u.file) {
        if (std::fclose(u.file) != 0) rc = -1;
    } else if (u.kind == kUnitBlock) {
        // The store is fetched before the stream is closed, and its error is read afterwards so
        // that a failure during the close counts too. A store that the unit does not own stays
        // open.
        IfsStore* store = u.stream ? u.stream->store : nullptr;
        if (u.stream) IfsStreamClose(u.stream);
        if (store && IfsStoreError(store) != 0) rc = -1;
        if (u.owns_store && u.store && IfsClose(u.store, nullptr) != 0) rc = -1;
    }
    // The unit is emptied even when closing failed, so a second release does nothing and returns
    // 0.
    u = FileUnit{};
    return rc;
}

double AccumReal() {
    double v;
    std::uint32_t w[2] = {static_cast<std::uint32_t>(Rt().accum_area[0]),
                          static_cast<std::uint32_t>(Rt().accum_area[1])};
    const std::uint64_t bits = static_cast<std::uint64_t>(w[1]) << 32 | w[0];
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The low half goes to word 0 whatever the host's byte order: 1.0 stores 0 and then 0x3FF00000.
// AccumReal joins them the same way.
void SetAccumReal(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Rt().accum_area[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    Rt().accum_area[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
}

Runtime& Rt() {
    assert(g_current != nullptr);
    return *g_current;
}

Runtime* RtCurrent() {
    return g_current;
}

// Returning the previous runtime lets a caller put it back afterwards.
Runtime* RtSetCurrent(Runtime* rt) {
    Runtime* old = g_current;
    g_current = rt;
    return old;
}

bool AreaGet(const WordArea& area, std::uint64_t index, std::int32_t* out) {
    const std::uint8_t* p = Rt().arena.At(area.Offset(index), 4);
    if (!p) {
        *out = 0;
        RtSetError(kErrBadAddress);
        return false;
    }
    *out = le::GetS32(p);
    return true;
}

bool AreaPut(const WordArea& area, std::uint64_t index, std::int32_t value) {
    std::uint8_t* p = Rt().arena.At(area.Offset(index), 4);
    if (!p) {
        RtSetError(kErrBadAddress);
        return false;
    }
    le::Put32(p, static_cast<std::uint32_t>(value));
    return true;
}

// The result of AreaGet can be ignored because it stores 0 in `v` on failure.
std::int32_t ValueWord(std::uint32_t index) {
    std::int32_t v;
    AreaGet(Rt().values, index, &v);
    return v;
}

void SetValueWord(std::uint32_t index, std::int32_t value) {
    AreaPut(Rt().values, index, value);
}

std::int32_t CodeWord(std::uint32_t index) {
    std::int32_t v;
    AreaGet(Rt().code, index, &v);
    return v;
}
