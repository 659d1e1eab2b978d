// The fuzz input is a statement's byte code (after a first byte of options),
// also laid into the value area and the symbol table so that the words the
// code reads there are the input's too. Whatever the code, the interpreter
// gives an error or a result, never a crash, a hang or a write outside its
// areas. The harness turns the loop step (99) into a no-operation so that no
// program runs for long, and so the engine calls and the file tests, which
// would show boxes or delete files.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_table.h"
#include "runtime/session/session.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/tests/vm_doubles.h"
#include "runtime/vm/vm.h"

namespace {

constexpr std::size_t kMaxCode = 8192;
constexpr std::uint32_t kWords = 2048;

bool Harmless(std::uint8_t op) {
    return op != 99 && op != 94 && op != 95 && !IsEngineOpcode(op);
}

void Fill(Runtime& rt, const WordArea& area, const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, area.capacity * 4);
    if (n > 0) std::memcpy(rt.arena.At(area.base, static_cast<std::uint32_t>(n)), data, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxCode) return 0;
    rtdbl::Reset();
    vmdbl::g = vmdbl::Doubles{};
    sessdbl::Reset();
    // The code runs in a main session of its own: the session opcodes open,
    // address and type into real sessions.
    SessSetAreaSizes({nullptr, kWords * 4, kWords * 4, kWords * 8});
    if (SessCreateMain(0, 4096, 64, 256) == 0) {
        Runtime& rt = Rt();
        Fill(rt, rt.symbols, data + 1, size - 1);
        Fill(rt, rt.values, data + 1, size - 1);
        rt.symbols.used = kWords / 2;
        rt.values.used = kWords / 2;
        rt.math_error_option = (data[0] & 1) != 0;
        rt.missing_value_option = (data[0] & 2) != 0;
        std::uint8_t* code = rt.arena.At(rt.code.base, rt.code.capacity * 4);
        code[0] = 11;
        for (std::size_t i = 1; i < size; ++i)
            code[4 + i - 1] = Harmless(data[i]) ? data[i] : 0;
        rt.statement_pointer = 0;
        VmRun();
        for (int round = 0; round < 3 && rt.suspend_code != 0; ++round)
            VmRun();
    }
    SessShutdown();
    return 0;
}
