// The fuzz input is a byte that picks the kind of an open DEFINE block (and
// whether a procedure is being defined), then a definition line, stored into
// small areas the line can exhaust. A refused line leaves the symbol table,
// the value area and the chains exactly as they were; a stored one stays
// inside both areas, and a stored function's two arrays lie inside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/fuzz/fuzz_description.h"
#include "compiler/statements/definition_store.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"

namespace {

std::vector<std::int32_t> Words(const WordArea& area) {
    std::vector<std::int32_t> w(area.capacity);
    for (std::uint32_t i = 0; i < area.capacity; ++i)
        AreaGet(area, i, &w[i]);
    return w;
}

// The array that word `word` of function `f` names: its record inside the
// symbol table, its cells inside the value area.
bool ArrayInside(std::uint32_t f, int word) {
    const Runtime& rt = Rt();
    const std::int32_t a = SymWord(f, word);
    if (a <= 0 || static_cast<std::uint32_t>(a) + symw::kVarFirstDimension >= rt.symbols.used)
        return false;
    const auto array = static_cast<std::uint32_t>(a);
    const std::int64_t first = VarDataAddress(array);
    return first > 0 && first + VarSize(array) <= rt.values.used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDescription();
    if (size < 1 || size > kLineBytes + 1) return 0;
    Runtime rt(1 << 15);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, 400, &rt.symbols) || !MakeWordArea(rt.arena, 300, &rt.values) ||
        !MakeWordArea(rt.arena, 64, &rt.code))
        std::abort();
    rt.symbols.used = 24;
    rt.values.used = 11;
    rt.emit_index = 20;
    // A set "rows" of 4 for dimensions, stored the way a user would.
    std::strcpy(rt.line, "rows(4)");
    rt.line_length = 7;
    Cs().define.kind = 1;
    Cs().define.awaiting = true;
    StoreCompiledDefinition();
    FuzzCheck(rt.error == 0);
    const int kind = 1 + data[0] % 8;
    if (data[0] & 0x80) Cs().ws.definition = 30;  // inside a procedure
    std::memcpy(rt.line, data + 1, size - 1);
    rt.line_length = static_cast<int>(size - 1);
    rt.scan_position = 0;
    Cs().define.kind = kind;
    Cs().define.awaiting = true;
    const std::vector<std::int32_t> symbols = Words(rt.symbols), values = Words(rt.values),
                                    code = Words(rt.code);
    const std::uint32_t symbols_used = rt.symbols.used, values_used = rt.values.used;
    StoreCompiledDefinition();
    FuzzCheck(rt.symbols.used <= rt.symbols.capacity && rt.values.used <= rt.values.capacity);
    if (rt.error != 0) {
        FuzzCheck(rt.symbols.used == symbols_used && rt.values.used == values_used);
        FuzzCheck(Words(rt.symbols) == symbols && Words(rt.values) == values &&
                  Words(rt.code) == code);
    } else if (kind == 4 && rt.symbols.used != symbols_used) {
        std::int32_t f = 0;
        AreaGet(rt.code, 9 + kind, &f);
        FuzzCheck(f > 0 && ArrayInside(static_cast<std::uint32_t>(f), symw::kFuncArguments) &&
                  ArrayInside(static_cast<std::uint32_t>(f), symw::kFuncValues));
    }
    RtSetCurrent(previous);
    return 0;
}
