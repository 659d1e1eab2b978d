/*
 * Routes an engine opcode to the procedure installed for it and gives engines checked access to
 * operands and results. EngineCall finds the opcode's slot, swaps in the text rooms noted for this
 * call, runs the procedure and returns its stack pointer. The engine reads operands through an
 * OperandReader and stores results with the EngPut functions. Bad addresses and overruns go to the
 * runtime's error word and a false return. Slots must be filled before language code runs, since
 * the table has no lock.
 */
#include "runtime/engines/engine_table.h"

#include <cassert>
#include <cstring>

#include "host/base/byte_order.h"
#include "platform/canvas/canvas.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr int kStopSeverity = 2;

// Written only at start-up, before language code runs; read by the
// interpreter on the one runtime thread.
EngineTable g_engines;

}  // namespace

void InstallEngine(int slot, EngineProc proc) {
    assert(slot >= 0 && slot < kEngineSlots);
    g_engines.slots[slot] = proc;
}

EngineProc InstalledEngine(int slot) {
    // Unlike InstallEngine, accepts a slot number out of range and answers it like an empty slot.
    return slot >= 0 && slot < kEngineSlots ? g_engines.slots[slot] : nullptr;
}

bool IsEngineOpcode(int opcode) {
    return (opcode >= 185 && opcode <= 206) || opcode == 225;
}

void EngNotInitialized(const char* engine) {
    CnvMessageBox(engine, kEngineNotInitialized, kStopSeverity);
}

std::uint32_t EngineCall(int opcode, std::uint8_t operation, std::uint32_t sp) {
    assert(IsEngineOpcode(opcode));
    for (int slot = 0; slot < kEngineSlots; ++slot) {
        if (kEngineSlotNames[slot].opcode != opcode) continue;
        if (EngineProc proc = g_engines.slots[slot]) {
            // The call takes the rooms its operands noted; one nested in it
            // (an engine running language code) gives them back.
            VmState& vm = Rt().vm;
            const TextRooms outer = vm.engine_call;
            // The count goes to zero so that operands noted while the engine runs start a fresh
            // list.
            vm.engine_call = vm.noted;
            vm.noted.count = 0;
            const std::uint32_t after = proc(operation, sp);
            vm.engine_call = outer;
            return after;
        }
        EngNotInitialized(kEngineSlotNames[slot].name);
        return sp;
    }
    for (const EngineName& e : kEnginesNotOperational) {
        if (e.opcode != opcode) continue;
        CnvMessageBox(e.name, kEngineNotOperational, kStopSeverity);
        return sp;
    }
    // The two name tables cover 185 to 206 and 225 completely, so an opcode gets here only by
    // failing the assertion above.
    return sp;
}

OperandReader::OperandReader(std::uint32_t sp) : pos_(sp), end_(Rt().stack_end) {}

bool OperandReader::Fail(int error) {
    // The first error is the one reported; later failures would hide the operand that caused it.
    if (ok_) RtSetError(error);
    ok_ = false;
    return false;
}

bool OperandReader::Word(std::int32_t* value) {
    *value = 0;
    if (!ok_) return false;
    // Added in 64 bits, because near the top of the range pos_ + 4 would wrap to a small number
    // and pass.
    if (static_cast<std::uint64_t>(pos_) + 4 > end_) return Fail(kErrStackOverrun);
    const std::uint8_t* p = Rt().arena.At(pos_, 4);
    if (!p) return Fail(kErrBadAddress);
    *value = le::GetS32(p);
    pos_ += 4;
    return true;
}

bool OperandReader::String(StringOperand* out) {
    *out = StringOperand{};
    out->text = "";
    if (!ok_) return false;
    if (static_cast<std::uint64_t>(pos_) + 4 > end_) return Fail(kErrStackOverrun);
    const std::uint8_t* p = Rt().arena.At(pos_, 4);
    if (!p) return Fail(kErrBadAddress);
    const std::uint32_t n = le::Get32(p);
    // At position 100 a length of 3 puts the characters at 104 to 106, the NUL at 107 and the next
    // operand at 108. Once this passes the check against end_, n + 1 cannot wrap either.
    const std::uint64_t next = static_cast<std::uint64_t>(pos_) + 4 + n + 1;
    if (next > end_) return Fail(kErrStackOverrun);
    const std::uint8_t* chars = Rt().arena.At(pos_ + 4, n + 1);
    if (!chars) return Fail(kErrBadAddress);
    if (chars[n] != 0) return Fail(kErrStackOverrun);
    out->at = pos_ + 4;
    out->length = n;
    out->text = reinterpret_cast<const char*>(chars);
    pos_ = static_cast<std::uint32_t>(next);
    return true;
}

bool EngPutWord(std::uint32_t address, std::int32_t value) {
    if (Rt().arena.Put32(address, static_cast<std::uint32_t>(value))) return true;
    RtSetError(kErrBadAddress);
    return false;
}

bool EngPutSingle(std::uint32_t address, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return EngPutWord(address, static_cast<std::int32_t>(bits));
}

bool EngPutText(std::uint32_t address, const char* text, std::uint32_t n) {
    // A length of 0xFFFFFFFF would make n + 1 wrap to 0, so it is refused before the arena is
    // asked.
    std::uint8_t* p = n < 0xFFFFFFFFu ? Rt().arena.At(address, n + 1) : nullptr;
    if (!p) {
        RtSetError(kErrBadAddress);
        return false;
    }
    std::memcpy(p, text, n);
    p[n] = 0;
    return true;
}
