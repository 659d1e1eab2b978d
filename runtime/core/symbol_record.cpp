/*
 * Reads and writes symbol-table words relative to a symbol index, through the checked area access
 * of the current runtime, and builds on that to find a variable's type and reset a set's members.
 */
#include "runtime/core/symbol_record.h"

#include "runtime/core/runtime_state.h"

std::int32_t SymWord(std::uint32_t sym, int w) {
    std::int32_t v;
    // The sum is 64 bits wide so that symbol 0 with word -1 gives -1 and is refused, instead of
    // wrapping to a huge index.
    const std::int64_t index = static_cast<std::int64_t>(sym) + w;
    if (index < 0) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    AreaGet(Rt().symbols, static_cast<std::uint64_t>(index), &v);
    return v;
}

void SetSymWord(std::uint32_t sym, int w, std::int32_t value) {
    const std::int64_t index = static_cast<std::int64_t>(sym) + w;
    if (index < 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    AreaPut(Rt().symbols, static_cast<std::uint64_t>(index), value);
}

std::int32_t VarTypeCode(std::uint32_t s) {
    const std::int32_t type = VarTypeRecord(s);
    return type > 0 ? SymWord(static_cast<std::uint32_t>(type), symw::kTypeCode) : 0;
}

void SetInitMembers(std::uint32_t set) {
    std::int32_t n = SetElements(set);
    const std::int32_t capacity = SetCapacity(set);
    // With 12 elements and a capacity of 10, only members 1 to 10 are written; a capacity of 0
    // sets no limit.
    if (capacity > 0 && n > capacity) n = capacity;
    if (n < 0) n = 0;
    const std::int32_t list = SetMemberList(set);
    if (list <= 0) return;
    const auto l = static_cast<std::uint32_t>(list);
    // The count word and all n members must fit before the first write, so a bad list is left
    // untouched.
    if (Rt().symbols.Offset(l, static_cast<std::uint64_t>(n) + 1) == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    SetSymWord(l, 0, n);
    for (std::int32_t i = 1; i <= n; ++i)
        SetSymWord(l, i, i);
}
