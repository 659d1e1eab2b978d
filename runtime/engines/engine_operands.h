// Operand helpers shared by the library engines: words read in push order,
// result addresses checked before anything is done, and texts copied into a
// language buffer never past the buffer's room.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_table.h"

namespace eng {

// Reads n words pushed in the order of out[0..n-1]: the last one lies at
// the stack pointer and is read first.
inline bool Pushed(OperandReader& r, std::int32_t* out, int n) {
    for (int i = n - 1; i >= 0; --i)
        r.Word(&out[i]);
    return r.ok();
}

// True when a result address names a word of runtime memory; otherwise
// error 529, and the operation is not done.
inline bool ResultAddress(std::int32_t address) {
    if (Rt().arena.Contains(static_cast<std::uint32_t>(address), 4)) return true;
    RtSetError(kErrBadAddress);
    return false;
}

// The same for an address that may be 0 (result not wanted).
inline bool OptionalAddress(std::int32_t address) {
    return address == 0 || ResultAddress(address);
}

inline void Put(std::int32_t address, std::int32_t value) {
    if (address != 0) EngPutWord(static_cast<std::uint32_t>(address), value);
}

// The room of the text variable at `address` when the running call's
// operands named one there (the newest note); 0 when they did not.
inline std::uint32_t VariableRoom(std::uint32_t address) {
    const TextRooms& call = Rt().vm.engine_call;
    for (int i = call.count; i-- > 0;)
        if (call.rooms[i].at == address) return call.rooms[i].bytes;
    return 0;
}

// The bytes of runtime memory from `address` to the end of its block, at
// most `cap` and never past a text variable the call names there; 0 when
// the address names no memory.
inline std::uint32_t BufferRoom(std::uint32_t address, std::uint32_t cap) {
    if (const std::uint32_t variable = VariableRoom(address)) cap = std::min(cap, variable);
    if (cap == 0 || !Rt().arena.Contains(address, 1)) return 0;
    std::uint32_t low = 1;  // fits
    std::uint32_t high = cap;
    if (Rt().arena.Contains(address, high)) return high;
    while (high - low > 1) {  // low fits, high does not
        const std::uint32_t mid = low + (high - low) / 2;
        (Rt().arena.Contains(address, mid) ? low : high) = mid;
    }
    return low;
}

// Copies `text` and a NUL into the buffer at `address`, cut to the buffer's
// room and to `cap` bytes with the NUL. A text variable the call names
// there takes the text cut to its room, with the NUL only when there is
// room for it, as a text assigned to it would be. false (error 529) when
// the address names no memory.
inline bool PutBoundedText(std::uint32_t address, const char* text, std::uint32_t cap) {
    const std::uint32_t room = BufferRoom(address, cap);
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return false;
    }
    const std::size_t length = std::strlen(text);
    if (room == VariableRoom(address) && length >= room) {
        std::memcpy(Rt().arena.At(address, room), text, room);
        return true;
    }
    return EngPutText(address, text,
                      static_cast<std::uint32_t>(length < room - 1 ? length : room - 1));
}

}  // namespace eng
