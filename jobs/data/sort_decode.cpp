/*
 * Sorts a set by the values of a key variable and decodes a text variable through the value-list
 * reader. The sort rewrites the order of the set's member list and never moves the key's data:
 * KeyPlacement finds where the keys lie, JobSort copies them out, sorts member numbers against the
 * copies and writes the list back. Decoding puts the text into the runtime's line buffer, where
 * JobValueList reads it. Both statements share the runtime's error word, its statement pointer and
 * accum_area, from which each value is taken after VarReadElement.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "jobs/core/jobs_state.h"
#include "jobs/data/data_statements.h"
#include "jobs/output/value_list.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace sort_decode {
namespace {

// Where the key's values along the sorted set lie: word `base` + (member -
// 1) x `stride` of its data; the other dimensions stay at their current
// element. false when the set is none of the key's dimensions.
bool KeyPlacement(std::uint32_t key, std::uint32_t set, std::int64_t words, std::int64_t* base,
                  std::int64_t* stride) {
    const std::int32_t dims = std::clamp(VarDims(key), 0, kMaxOdometerDims);
    // The first dimension varies fastest. For one-word values, a first dimension of 3 elements
    // standing at 2 and the set second, base is 1 and stride 3, so member 4 lies at word 1 + 3 x 3
    // = 10.
    std::int64_t running = words;
    bool found = false;
    *base = 0;
    for (int i = 0; i < dims; ++i) {
        const std::int32_t d = VarDimension(key, i);
        // Only the first dimension that matches becomes the sorted one; if the set occurs again,
        // that dimension stays at its current element.
        if (!found && d == static_cast<std::int32_t>(set)) {
            *stride = running;
            found = true;
        } else {
            const std::int32_t current =
                d > 0 ? CurrentSetElement(static_cast<std::uint32_t>(d)) : 1;
            *base += std::max<std::int64_t>(current - 1, 0) * running;
        }
        // A dimension without elements counts as one, so later strides do not become 0.
        running *= std::max<std::int64_t>(DimensionElements(d), 1);
    }
    return found;
}

}  // namespace
}  // namespace sort_decode

void JobSort(int) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    const bool descending = CodeWord(at + 1) != 0;
    const auto set = static_cast<std::uint32_t>(CodeWord(at + 2));
    const auto key = static_cast<std::uint32_t>(CodeWord(at + 3));
    // The pointer goes to the statement's last word before the checks, so early returns leave it
    // there too.
    rt.statement_pointer = static_cast<std::int32_t>(at + 3);
    if (rt.error != 0) return;
    const std::uint32_t s = key >= 10 ? VarChainRecord(key) : 0;
    if (s == 0) return RtSetError(kErrSortNoData);
    const std::int32_t type = VarTypeCode(s);
    const std::int64_t words = ValueWords(type);
    std::int64_t base = 0, stride = 0;
    // If the set is not a dimension of the key, the member order stays as it is.
    if (!sort_decode::KeyPlacement(s, set, words, &base, &stride) || rt.error != 0) return;
    const std::int32_t list = SetMemberList(set);
    const std::int32_t count = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 0) : 0;
    if (rt.error != 0 || count < 2) return;
    // Data that lives in a file comes into memory for the sort only.
    const bool paged_in = VarDataAddress(s) == 0 || VarStorage(s) != kStorageValueArea;
    if (paged_in && VarDiskOp(kDiskRead, s) != 0) return;
    std::vector<std::int32_t> members(static_cast<std::size_t>(count));
    const std::int32_t elements = SetElements(set);
    const auto width = static_cast<std::size_t>(words) * 4;
    // Keys are stored by member number, not by list position, so exchanging members moves no key.
    std::vector<unsigned char> keys(static_cast<std::size_t>(std::max(elements, 0)) * width);
    for (std::int32_t i = 0; i < count && rt.error == 0; ++i) {
        const std::int32_t m = SymWord(static_cast<std::uint32_t>(list), 1 + i);
        // A member number outside 1 to elements would index beyond the key copies.
        if (m < 1 || m > elements) {
            RtSetError(kErrBadAddress);
            break;
        }
        members[static_cast<std::size_t>(i)] = m;
        if (VarReadElement(s, base + (m - 1) * stride, type) < 0) break;
        std::memcpy(&keys[static_cast<std::size_t>(m - 1) * width], rt.accum_area, width);
    }
    // Paged-in data is released even after a failed key read; the loop's error is set aside
    // meanwhile and then restored.
    if (paged_in) {
        const int error = rt.error;
        rt.error = 0;
        VarDiskOp(kDiskRelease, s);
        rt.error = error;
    }
    if (rt.error != 0) return;
    const auto key_of = [&](std::int32_t m) {
        return &keys[static_cast<std::size_t>(m - 1) * width];
    };
    const auto compare = [&](std::int32_t a, std::int32_t b) -> int {
        const unsigned char* x = key_of(a);
        const unsigned char* y = key_of(b);
        // A positive type is the text's width in bytes, compared as unsigned bytes; type 0
        // compares as float, a negative type as a signed word.
        if (type > 0) return std::memcmp(x, y, static_cast<std::size_t>(type));
        std::int32_t wx, wy;
        std::memcpy(&wx, x, 4);
        std::memcpy(&wy, y, 4);
        if (type == 0) {
            const double dx = std::bit_cast<float>(wx), dy = std::bit_cast<float>(wy);
            return dx < dy ? -1 : dx > dy ? 1 : 0;
        }
        return wx < wy ? -1 : wx > wy ? 1 : 0;
    };
    ShellSortMembers(members, [&](std::int32_t a, std::int32_t b) {
        const int c = compare(a, b);
        return descending ? c < 0 : c > 0;
    });
    // The list is written only here, so an error while reading keys leaves the old order whole.
    for (std::int32_t i = 0; i < count; ++i)
        SetSymWord(static_cast<std::uint32_t>(list), 1 + i, members[static_cast<std::size_t>(i)]);
}

void DecodeText(const char* text, int length) {
    Runtime& rt = Rt();
    // At the full kLineBytes the closing NUL lands at index kLineBytes, so the line buffer needs
    // one byte more than that.
    length = std::clamp(length, 0, kLineBytes);
    std::memcpy(rt.line, text, static_cast<std::size_t>(length));
    rt.line[length] = 0;
    rt.line_length = length;
    rt.read_limit = length;
    rt.scan_position = 0;
    JobValueList(kListDecode);
}

void JobDecodeRecord(int) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    const auto variable = static_cast<std::uint32_t>(CodeWord(at + 2));
    rt.statement_pointer = static_cast<std::int32_t>(at + 2);
    if (rt.error != 0) return;
    const std::uint32_t s = variable >= 10 ? VarResolve(variable) : 0;
    if (s == 0) return RtSetError(kErrSortNoData);
    const std::int32_t type = VarTypeCode(s);
    if (type <= 0) return RtSetError(kErrNotText);
    if (VarReadElement(s, 0, type) < 0) return;
    // The text ends at its first NUL or fills its width; every byte of it
    // is read (a width never exceeds the line buffer).
    const auto* bytes = reinterpret_cast<const char*>(rt.accum_area);
    const int length =
        static_cast<int>(strnlen(bytes, static_cast<std::size_t>(std::min(type, kLineBytes))));
    DecodeText(bytes, length);
    // The list leaves the pointer after its 0 word; the statement ends on it.
    if (rt.statement_pointer > static_cast<std::int32_t>(at + 2)) --rt.statement_pointer;
}
