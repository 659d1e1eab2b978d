/*
 * Turns typed text into an element value in the runtime's shared accumulator, then writes it from
 * there into the variable's data. The accumulator's earlier content is lost even if the conversion
 * or the bounds check then fails.
 */
#include "jobs/browser/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_storage.h"

bool StoreTypedValue(std::uint32_t variable, std::int64_t offset, std::int32_t type,
                     std::string typed) {
    Runtime& rt = Rt();
    typed.erase(0, std::min(typed.find_first_not_of(' '), typed.size()));
    // For all-blank text both searches find nothing: the erase above removes everything, and npos
    // + 1 wraps to 0 here.
    typed.erase(typed.find_last_not_of(' ') + 1);
    if (type > 0) {
        std::memset(rt.accum_area, ' ', sizeof rt.accum_area);
        std::memcpy(rt.accum_area, typed.data(),
                    std::min({typed.size(), static_cast<std::size_t>(type), sizeof rt.accum_area}));
    } else {
        double value = 0.0;
        const char* first = typed.data();
        const char* last = first + typed.size();
        // from_chars takes no leading plus sign.
        if (first != last && *first == '+') ++first;
        const auto [end, ec] = std::from_chars(first, last, value);
        // Text left over after the number, as in 12x, refuses the whole entry.
        if (first == last || ec != std::errc() || end != last) return false;
        SetAccumReal(value);
        OpndConvertAccum(kTypeDouble, type);
        if (rt.error != 0) {
            rt.error = 0;
            return false;
        }
    }
    if (offset < 0 || offset + ValueWords(type) > VarSize(variable)) {
        RtSetError(kErrBeyondArea);
        return false;
    }
    VarWriteValues(VarStorage(variable), VarDataAddress(variable), offset, type);
    return rt.error == 0;
}
