/*
 * Narrows or reorders the current member list of a set by the values of array variables. EngVsd
 * reads the operand words and picks a comparison filter, a range filter or a sort. Each of these
 * resolves its symbols to a data record, offset and stride, reads elements through the shared
 * accumulator area into Value objects, and compares those. ReadMembers copies the list out of the
 * symbol table and WriteMembers puts it back as the last step, so an error on the way leaves the
 * list unchanged. Failures are reported through the runtime's error state, which several functions
 * test after calling others.
 */
#include "runtime/engines/eng_vsd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/engine_table.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr std::uint32_t kFilter = 0;
constexpr std::uint32_t kRange = 1;
constexpr std::uint32_t kSort = 2;
constexpr std::int32_t kDescending = 2;
constexpr std::int32_t kInside = 7;
constexpr std::int32_t kOutside = 8;
// A text key of 257 bytes or more is cut to 254, while one of 255 or 256 bytes is kept whole.
constexpr std::size_t kLongKey = 257;
constexpr std::size_t kCutKey = 254;

// One element value, as read: a number, or a text of n bytes.
struct Value {
    // The variable's type decides which member is filled: `text` for a type above 0, `number`
    // otherwise. A double holds both a float and a 32-bit integer exactly.
    double number = 0.0;
    std::string text;
};

// A variable as seen from one set. A type above 0 is a text of that many bytes, 0 a real, below 0
// an integer. Offset and stride count words, and a stride of 0 means the same element for every
// member.
struct Variable {
    std::uint32_t record = 0;
    std::int32_t type = 0;
    std::int64_t offset = 0;
    std::int64_t stride = 0;
};

// The member list of a set: its index in the symbol table and the members.
struct Members {
    std::uint32_t list = 0;
    std::vector<std::int32_t> m;
};

bool ReadMembers(std::uint32_t set, Members* out) {
    const std::int32_t list = SetMemberList(set);
    const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
    if (Rt().error != 0) return false;
    // Word 0 holds the count and the members follow, so a count of 3 needs 4 words. The span is
    // checked before the resize, so a wild count cannot size the vector.
    if (list <= 0 || count < 0 ||
        Rt().symbols.Offset(static_cast<std::uint32_t>(list),
                            static_cast<std::uint64_t>(count) + 1) == 0) {
        RtSetError(kErrBadAddress);
        return false;
    }
    out->list = static_cast<std::uint32_t>(list);
    out->m.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        out->m[static_cast<std::size_t>(i)] = SymWord(out->list, i + 1);
    return true;
}

// Does no bounds check: `count` must not exceed the count ReadMembers verified. Filter can only
// shorten the list and Sort keeps its length. After cutting 5 members to 2, words 3 to 5 keep
// their old contents.
void WriteMembers(const Members& members, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        SetSymWord(members.list, static_cast<int>(i) + 1, members.m[i]);
    SetSymWord(members.list, 0, static_cast<std::int32_t>(count));
}

bool Resolve(std::int32_t symbol, std::uint32_t set, Variable* v) {
    // The record may differ from the symbol, since VsdFindVariable follows the alias chain; later
    // reads must use the record.
    v->record = symbol > 0 ? VsdFindVariable(static_cast<std::uint32_t>(symbol)) : 0;
    if (v->record == 0) {
        RtSetError(kErrNoData);
        return false;
    }
    v->type = VarTypeCode(v->record);
    v->offset = VsdElementOffset(v->record, set, &v->stride);
    return Rt().error == 0;
}

// The element of member m (from 1).
bool Read(const Variable& v, std::int32_t member, bool trimmed, Value* out) {
    // With offset 10 and stride 4, member 3 lies at word 18. The widening cast keeps the product
    // in 64 bits.
    const std::int64_t at = v.offset + (static_cast<std::int64_t>(member) - 1) * v.stride;
    if (VarReadElement(v.record, at, v.type) < 0) return false;
    // The element arrives in the accumulator area, which the next read overwrites, so it is copied
    // into `out` before returning.
    const std::int32_t raw = Rt().accum_area[0];
    if (v.type > 0) {
        // Only the words the text fills: a sort reads every key of every
        // member each time.
        std::size_t n = static_cast<std::size_t>(std::min<std::int32_t>(v.type, kAccumWords * 4));
        // Sized for the full accumulator area, because whole words are unpacked: a text of 10
        // bytes takes 3 words and fills 12 bytes.
        std::uint8_t bytes[kAccumWords * 4];
        for (std::size_t i = 0; i < (n + 3) / 4; ++i)
            le::Put32(bytes + 4 * i, static_cast<std::uint32_t>(Rt().accum_area[i]));
        const char* text = reinterpret_cast<const char*>(bytes);
        if (trimmed) {
            // Up to its first NUL, without blanks at either end.
            if (n >= kLongKey) n = kCutKey;
            // For "  ab " start becomes 2 and end 4, leaving "ab". A text of blanks alone ends
            // with start equal to end and becomes empty.
            std::size_t end = strnlen(text, n), start = 0;
            while (start < end && IsCharBlank(text[start]))
                ++start;
            while (end > start && IsCharBlank(text[end - 1]))
                --end;
            out->text.assign(text + start, end - start);
        } else {
            // Filters keep the bytes as stored, so blanks and NULs inside the text's length take
            // part in the comparison.
            out->text.assign(text, n);
        }
    } else if (v.type == 0) {
        // The word carries the bits of a float, so they are copied over and not converted as an
        // integer.
        float f;
        std::memcpy(&f, &raw, sizeof f);
        out->number = f;
    } else {
        out->number = raw;
    }
    return true;
}

// -1, 0 or 1: a against b. Texts over at most n bytes, unsigned (trimmed
// keys compare as strings: up to a NUL).
int Compare(const Value& a, const Value& b, std::int32_t type, bool as_strings) {
    if (type > 0) {
        const std::size_t n = static_cast<std::size_t>(type);
        int c;
        if (as_strings)
            c = std::strncmp(a.text.c_str(), b.text.c_str(), n);
        else
            c = std::memcmp(a.text.data(), b.text.data(),
                            std::min({n, a.text.size(), b.text.size()}));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // A NaN is neither less nor greater, so it comes out as 0, equal to whatever it is compared
    // with.
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

// `c` is the sign of compared against value: for 5 against 5 it is 0, which passes codes 1, 4 and
// 5. An unknown code passes nothing, so Filter then ends in its error.
bool Passes(std::int32_t code, int c) {
    switch (code) {
        case 1:
            return c == 0;
        case 2:
            return c != 0;
        case 3:
            return c > 0;
        case 4:
            return c >= 0;
        case 5:
            return c <= 0;
        case 6:
            return c < 0;
        default:
            return false;
    }
}

// Keeps the members that pass; error 2 (list unchanged) when none does.
template <class Test>
void Filter(std::uint32_t set, Test test) {
    Members members;
    if (!ReadMembers(set, &members)) return;
    std::vector<std::int32_t> kept;
    for (std::int32_t m : members.m) {
        bool pass = false;
        // A false return means the element could not be read, not that the member failed; the
        // filter stops before anything is written.
        if (!test(m, &pass)) return;
        if (pass) kept.push_back(m);
    }
    // Also reached when the list was empty to begin with.
    if (kept.empty()) {
        RtSetError(kErrNoneSelected);
        return;
    }
    members.m = kept;
    WriteMembers(members, kept.size());
}

void FilterCompare(std::uint32_t set, std::int32_t value_symbol, std::int32_t code,
                   std::int32_t compared_symbol) {
    Variable value, compared;
    if (!Resolve(value_symbol, set, &value) || !Resolve(compared_symbol, set, &compared)) return;
    // The codes must match exactly, so texts of 8 and 10 bytes count as different types.
    if (value.type != compared.type) {
        RtSetError(kErrTypesDiffer);
        return;
    }
    Value fixed;
    // With stride 0 the member number drops out of the address, so reading member 1 once serves
    // the whole list.
    if (value.stride == 0 && !Read(value, 1, false, &fixed)) return;
    Filter(set, [&](std::int32_t m, bool* pass) {
        Value a, b = fixed;
        if (!Read(compared, m, false, &a) || (value.stride != 0 && !Read(value, m, false, &b)))
            return false;
        *pass = Passes(code, Compare(a, b, compared.type, false));
        return true;
    });
}

void FilterRange(std::int32_t compared_symbol, std::int32_t code, std::int32_t low_symbol,
                 std::int32_t high_symbol, std::uint32_t set) {
    Variable compared, low, high;
    if (!Resolve(compared_symbol, set, &compared) || !Resolve(low_symbol, set, &low) ||
        !Resolve(high_symbol, set, &high))
        return;
    if (compared.type != low.type || compared.type != high.type) {
        RtSetError(kErrTypesDiffer);
        return;
    }
    Filter(set, [&](std::int32_t m, bool* pass) {
        Value c, lo, hi;
        if (!Read(compared, m, false, &c) || !Read(low, m, false, &lo) ||
            !Read(high, m, false, &hi))
            return false;
        // Both limits belong to the range: with 10 and 20, the values 10 and 20 are inside, 9 and
        // 21 outside. The limits are read per member and may vary. Where low exceeds high nothing
        // is inside, so code 8 keeps the member.
        const bool inside =
            Compare(lo, c, compared.type, false) <= 0 && Compare(c, hi, compared.type, false) <= 0;
        *pass = code == kInside ? inside : code == kOutside ? !inside : false;
        return true;
    });
}

void Sort(std::int32_t order, const std::int32_t* key_symbols, std::uint32_t set) {
    Members members;
    if (key_symbols[0] == 0 || !ReadMembers(set, &members)) return;
    const std::size_t n = members.m.size();
    // Returns before the keys are resolved, so a bad key symbol raises no error for a list this
    // short.
    if (n < 2) return;
    std::vector<Variable> keys;
    // The first 0 ends the keys: a third key after an empty second one is not used.
    for (int k = 0; k < 3 && key_symbols[k] != 0; ++k) {
        // A key given again orders nothing the first did not (three keys
        // must be named, and code repeats one to sort by fewer).
        if (std::find(key_symbols, key_symbols + k, key_symbols[k]) != key_symbols + k) continue;
        Variable v;
        if (!Resolve(key_symbols[k], set, &v)) return;
        keys.push_back(v);
    }
    // Every key of every member, read once: values[k][position].
    std::vector<std::vector<Value>> values(keys.size(), std::vector<Value>(n));
    for (std::size_t k = 0; k < keys.size(); ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (!Read(keys[k], members.m[i], true, &values[k][i])) return;
    // A permutation: at[place] is the original position of the member now in that place. The sort
    // swaps these indices, and the values stay where they were read.
    std::vector<std::size_t> at(n);
    for (std::size_t i = 0; i < n; ++i)
        at[i] = i;
    auto out_of_order = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int c = Compare(values[k][at[a]], values[k][at[b]], keys[k].type, true);
            // The first key that differs decides, and a full tie is not out of order; without
            // that, equal members would be swapped needlessly.
            if (c != 0) return order == kDescending ? c < 0 : c > 0;
        }
        return false;
    };
    // A Shell sort, with gaps 5, 2, 1 for ten members. It is not stable: keys 2, 2, 1, 3 swap
    // first and third at gap 2, which puts the first 2 behind the second. Testing i >= gap first
    // keeps the unsigned i - gap from wrapping.
    for (std::size_t gap = n / 2; gap > 0; gap /= 2)
        for (std::size_t j = gap; j < n; ++j)
            for (std::size_t i = j; i >= gap && out_of_order(i - gap, i); i -= gap)
                std::swap(at[i - gap], at[i]);
    std::vector<std::int32_t> sorted(n);
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = members.m[at[i]];
    members.m = sorted;
    WriteMembers(members, n);
}

}  // namespace

std::uint32_t VsdFindVariable(std::uint32_t symbol) {
    const std::uint32_t s = VarChainRecord(symbol);
    if (s == 0) {
        RtSetError(kErrNoData);
        return 0;
    }
    // Paging in is tried only when the record has no data address yet; a nonzero answer from it
    // counts as failure.
    if (VarDataAddress(s) == 0 && VarDiskOp(kDiskPageIn, s) != 0) return 0;
    return Rt().error == 0 ? s : 0;
}

std::int64_t VsdElementOffset(std::uint32_t variable, std::uint32_t set, std::int64_t* stride) {
    const int dims = VarDims(variable);
    // The first dimension varies fastest: `step` starts as the words of one element and grows by
    // each dimension's size. With one-word elements, another set of 5 elements whose first member
    // is 3, then `set`, the offset is 2 and the stride 5.
    std::int64_t step = ValueWords(VarTypeCode(variable));
    std::int64_t offset = 0;
    *stride = 0;
    for (int d = 0; d < dims && Rt().error == 0; ++d) {
        const std::int32_t dim = VarDimension(variable, d);
        std::int64_t size;
        if (dim > 0) {
            const auto s = static_cast<std::uint32_t>(dim);
            size = SetElements(s);
            if (s == set) {
                // If `set` occurs in two dimensions, the first gives the stride and the later one
                // stays at index 1.
                if (*stride == 0) *stride = step;
            } else {
                // A set without a list, or with an empty one, counts as index 1 and adds nothing
                // to the offset.
                const std::int32_t list = SetMemberList(s);
                const std::int32_t first =
                    list > 0 && SymWord(static_cast<std::uint32_t>(list), 0) > 0
                        ? SymWord(static_cast<std::uint32_t>(list), 1)
                        : 1;
                offset += (static_cast<std::int64_t>(first) - 1) * step;
            }
        } else {
            // A fixed dimension is stored as its negated size, so -3 means 3 elements.
            size = -static_cast<std::int64_t>(dim);
        }
        step *= std::max<std::int64_t>(size, 0);
    }
    return offset;
}

std::uint32_t EngVsd(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kSort) return sp;
    OperandReader in(sp);
    std::int32_t w[5] = {};
    const int count = operation == kFilter ? 4 : 5;
    for (int i = 0; i < count; ++i)
        in.Word(&w[i]);
    if (!in.ok()) return in.position();
    if (operation == kFilter) {
        // The set comes first among this operation's words but last in the other two.
        FilterCompare(static_cast<std::uint32_t>(w[0]), w[1], w[2], w[3]);
    } else if (operation == kRange) {
        FilterRange(w[0], w[1], w[2], w[3], static_cast<std::uint32_t>(w[4]));
    } else {
        // The words hold the keys from third to first, so they are turned round to put the leading
        // key at index 0, where Sort expects it.
        const std::int32_t keys[3] = {w[3], w[2], w[1]};
        Sort(w[0], keys, static_cast<std::uint32_t>(w[4]));
    }
    return in.position();
}

void InstallEngVsd() {
    InstallEngine(kEngVsd, EngVsd);
}
