// The fuzz input is the word stream of a block-file unit of named objects,
// its last eight words names to try. The objects are looked up, made into SymbolRecords through a
// FILE symbol, paged in and out, and record cursors walk the unit; a damaged
// file must give error codes, never a crash, a hang or a write outside the
// runtime's memory.
#include <cstdint>
#include <cstring>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/files/symbol_loader.h"
#include "runtime/fuzz/fuzz_unit.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kUnit = 2;

// Lays out `words` at the symbol table's top; the index of the first.
std::uint32_t Put(std::initializer_list<std::int32_t> words) {
    return FuzzPut(Rt().symbols, words);
}

void Clear() {
    Rt().error = 0;
    Rt().io_status = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzUnit fu(kUnit, data, size, 1 << 16);
    if (!fu.ok()) return 0;
    Runtime& rt = fu.rt();
    MakeWordArea(rt.arena, 4096, &rt.symbols);
    MakeWordArea(rt.arena, 4096, &rt.values);
    rt.symbols.used = 24;
    rt.values.used = 11;
    // The names to try are the unit's last eight words.
    std::int32_t names[8] = {};
    const std::int64_t words = UnitWordLength(kUnit);
    UnitReadWords(kUnit, names, 8, static_cast<std::uint32_t>(words > 8 ? words - 8 : 0));
    Clear();

    // Every name the header words could be, as a name and as a number.
    std::int32_t record[kObjectWords];
    for (std::int32_t name : names) {
        UnitFindObject(kUnit, name, record);
        Clear();
        UnitFindObject(kUnit, -(name & 0xFFFF), record);
        Clear();
    }

    // A FILE symbol on the unit, its sets and variables loaded from it.
    const std::uint32_t file = Put({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kUnit}) + 2;
    for (std::int32_t name : names) {
        const std::uint32_t v = SymWalkMembers(file, name);
        Clear();
        SymWalkChain(file, name, 0);
        Clear();
        if (v != 0) {
            VarDiskOp(kDiskRead, v);
            Clear();
            VarDiskOp(kDiskPageIn, v);
            Clear();
            VarReadValues(VarStorage(v), VarDataAddress(v), 0, 5);
            Clear();
        }
    }
    // Variables paged through a file link naming each object.
    for (std::int32_t name : names) {
        const std::uint32_t link = Put({static_cast<std::int32_t>(file), name, 1});
        // number, name, then the record: chain, size, alias, data, file link
        const std::uint32_t v =
            Put({0, name, 0, 1 + (name & 0x3FF), 0, 0, static_cast<std::int32_t>(link), 0, 0}) + 2;
        VarDiskOp(kDiskPageIn, v);
        Clear();
        VarDiskOp(kDiskWrite, v);
        Clear();
    }
    VarDiskOp(kDiskRelease, 0);
    Clear();

    // Record cursors over the unit: fixed records and chains.
    const std::int32_t target = static_cast<std::int32_t>(rt.values.used);
    const std::uint32_t fixed =
        Put({1, 1 + (names[2] & 0xFF), 0, target, 0, kUnit, names[3] & 0xFFF, 0, 0, 0});
    const std::uint32_t chain =
        Put({3, 0, 2 + (names[4] & 0xF), target, 0, kUnit, names[5], 0, 0, 0});
    for (int i = 0; i < 300 && UnitCursorNext(fixed) == 1; ++i) {
    }
    Clear();
    for (int i = 0; i < 5000 && UnitCursorNext(chain) == 1; ++i) {
    }
    return 0;
}
