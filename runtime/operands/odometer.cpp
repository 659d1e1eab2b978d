// The subscript odometer and the operand words that name a variable's
// element for it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kDescriptorKind = 4;
constexpr int kCellKind = 1;

// Member `position` (from 1) of a set's member list; 0 for position 0.
std::int32_t Member(std::int32_t set, std::int32_t position) {
    if (position < 1) return 0;
    const std::int32_t list = SetMemberList(static_cast<std::uint32_t>(set));
    return list > 0 ? SymWord(static_cast<std::uint32_t>(list), position) : 0;
}

// Word 0 of a member list is its count, which is why members are numbered from 1.
std::int32_t MemberCount(std::int32_t set) {
    const std::int32_t list = SetMemberList(static_cast<std::uint32_t>(set));
    return list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
}

// Turns the 1-based position into a 0-based element. For a set this goes through the member list:
// if its second member is element 5, position 2 gives 4. A bare count needs no list, and an
// unbound dimension stays at 0.
void ComputeElement(OdometerDim& d) {
    if (d.set > 0)
        d.element = d.current == 0 ? -1 : Member(d.set, d.current) - 1;
    else if (d.set < 0)
        d.element = d.current - 1;
    else
        d.element = 0;
}

// A dimension's size as a stride factor: a set's capacity (its number of
// elements when it has none), or a bare count.
std::int64_t DimensionSize(std::int32_t set) {
    // Widened before negation, so that a count of -2^31 does not overflow.
    if (set < 0) return -static_cast<std::int64_t>(set);
    const std::int32_t capacity = SetCapacity(static_cast<std::uint32_t>(set));
    return capacity > 0 ? capacity : SetElements(static_cast<std::uint32_t>(set));
}

}  // namespace

// State 0 means not started or finished; otherwise it is the number of leading dimensions that may
// have changed in this step. The dimension at `first` moves fastest. Two dimensions with limits 2
// and 3 visit (1,1), (2,1), (1,2), (2,2), (1,3), (2,3) with states 2, 1, 2, 1, 2, 1, and the
// seventh call gives 0.
void OpndStepSubscripts() {
    Odometer& o = Rt().odometer;
    const int dims = std::clamp(o.dims, 0, kMaxOdometerDims);
    const int first = std::clamp(o.first, 1, std::max(dims, 1)) - 1;
    if (dims == 0) {
        o.state = 0;
        return;
    }
    if (o.state == 0) {
        for (int d = first; d < dims; ++d) {
            OdometerDim& x = o.dim[d];
            x.current = 1;
            x.start = 1;
            // A bare count past the widest (a damaged -2^31) counts as none.
            x.limit = x.set > 0            ? MemberCount(x.set)
                      : x.set == INT32_MIN ? 0
                      : x.set < 0          ? -x.set
                                           : 1;
            if (x.limit < 1) {  // an empty dimension: nothing to visit
                o.state = 0;
                return;
            }
        }
        o.state = dims;
    } else {
        int d = first;
        // Carry: each dimension that is at its limit goes back to its start and the next one is
        // tried. Running out of dimensions ends the walk with all of them reset.
        while (d < dims && !(o.dim[d].set != 0 && o.dim[d].current < o.dim[d].limit)) {
            o.dim[d].current = o.dim[d].start;
            ++d;
        }
        if (d == dims) {
            o.state = 0;
            return;
        }
        ++o.dim[d].current;
        o.state = d + 1;
    }
    // Dimensions from `state` up did not move, so their elements still hold.
    for (int d = 0; d < o.state; ++d)
        ComputeElement(o.dim[d]);
}

// Writes the operand's leading words, one stride per odometer dimension, pairs for the sets left
// over, and a closing 0. Cell 7 under a two-dimensional odometer gives 1, 7, 0, 0, 0. Returns the
// word count, or 0 on error; the emit index is not advanced here.
int OpndDescribe(std::int32_t reference) {
    Runtime& rt = Rt();
    Odometer& o = rt.odometer;
    std::vector<std::int32_t> words;
    std::uint32_t variable = 0;
    if (reference < 0) {
        const auto r = static_cast<std::uint32_t>(-static_cast<std::int64_t>(reference));
        variable = static_cast<std::uint32_t>(SymWord(r, 1));
        const auto second = static_cast<std::uint32_t>(SymWord(r, 2));
        words = {kDescriptorKind, VarTypeCode(variable), VarDataAddress(variable),
                 VarDataAddress(second) + VarSize(second)};
    } else if (reference >= 10) {
        variable = static_cast<std::uint32_t>(reference);
        words = {reference, 0};
    } else {
        words = {kCellKind, reference};
    }
    const int sets = variable ? std::max(VarDims(variable), 0) : 0;
    if (rt.error != 0) return 0;
    // A dimension count of -1 asks for the odometer to take its shape from this variable; state 0
    // makes the next step start from the beginning.
    if (o.dims == -1) {
        if (sets > kMaxOdometerDims) {
            RtSetError(kErrTooManySubscripts);
            return 0;
        }
        o.dims = sets;
        o.first = 1;
        o.state = 0;
        for (int d = 0; d < sets; ++d)
            o.dim[d] = OdometerDim{0, 0, 0, VarDimension(variable, d), 0};
    }
    const int dims = std::clamp(o.dims, 0, kMaxOdometerDims);
    std::vector<std::int32_t> subscripts(static_cast<std::size_t>(dims), 0);
    std::vector<bool> used(static_cast<std::size_t>(dims), false);
    std::vector<std::int32_t> pairs;
    // The first subscript is the closest packed: a one-word variable over sets of 3 and 4 elements
    // has strides 1 and 3. If the odometer holds those sets in the opposite order, the subscript
    // words are 3, 1.
    std::int64_t stride = variable ? ValueWords(VarTypeCode(variable)) : 1;
    for (int i = 0; i < sets; ++i) {
        const std::int32_t set = VarDimension(variable, i);
        int d = 0;
        // A dimension over the same set is preferred; failing that, a free one with no set is
        // bound to this set. `used` keeps a variable with the same set twice from claiming one
        // dimension for both. Dimensions that find no match keep stride 0, so stepping them does
        // not move the operand.
        while (d < dims && (used[d] || o.dim[d].set != set))
            ++d;
        if (d == dims) {
            d = 0;
            while (d < dims && (used[d] || o.dim[d].set != 0))
                ++d;
            if (d < dims) o.dim[d].set = set;
        }
        const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(stride, 0x7FFFFFFF));
        if (d < dims) {
            subscripts[d] = step;
            used[d] = true;
        } else if (set >= 10) {
            pairs.push_back(-set);
            pairs.push_back(step);
        }
        stride *= DimensionSize(set);
    }
    words.insert(words.end(), subscripts.begin(), subscripts.end());
    words.insert(words.end(), pairs.begin(), pairs.end());
    words.push_back(0);
    if (rt.error != 0) return 0;
    // Room for the whole record is checked first, so a record that does not fit leaves the code
    // buffer untouched.
    if (rt.code.Offset(rt.emit_index, words.size()) == 0) {
        RtSetError(kErrBadAddress);
        return 0;
    }
    for (std::size_t i = 0; i < words.size(); ++i)
        AreaPut(rt.code, rt.emit_index + i, words[i]);
    return static_cast<int>(words.size());
}
