// The fuzz input is the word stream of an inverted data set's unit: its
// header, keyed index and value lists; its last four words are keys to try.
// Each key is selected and its values read to the end, then a value is
// written under one; a damaged file must give error codes, never a crash, a
// hang or a write outside the runtime's memory.
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "jobs/core/jobs_state.h"
#include "jobs/data/data_sets.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/fuzz/fuzz_unit.h"
#include "runtime/vm/job_codes.h"

namespace {

constexpr int kUnit = 2;
constexpr int kMostReads = 64;

void Clear() {
    Rt().error = 0;
    Rt().io_status = 0;
}

// Runs statement 7 laid out at the code buffer's start; the error it gave.
int Run(std::initializer_list<std::int32_t> words) {
    Rt().code.used = 0;
    Js().statement_start = static_cast<std::int32_t>(FuzzPut(Rt().code, words));
    JobSetOperation(0);
    const int error = Rt().error;
    Clear();
    return error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzUnit fu(kUnit, data, size, 1 << 16);
    if (!fu.ok()) return 0;
    Runtime& rt = fu.rt();
    MakeWordArea(rt.arena, 1024, &rt.symbols);
    MakeWordArea(rt.arena, 256, &rt.values);
    MakeWordArea(rt.arena, 64, &rt.code);
    rt.symbols.used = 10;
    rt.values.used = 11;
    std::int32_t keys[4] = {};
    const std::int64_t words = UnitWordLength(kUnit);
    UnitReadWords(kUnit, keys, 4, static_cast<std::uint32_t>(words > 4 ? words - 4 : 0));
    // The chain period from the header's last word, 0 to 15.
    std::int32_t last_header = 0;
    UnitReadWords(kUnit, &last_header, 1, kBlockHeaderWords - 1);
    Clear();

    // The record: an integer variable of two cells; the FILE on the unit.
    const std::uint32_t type = FuzzPut(rt.symbols, {-1, 8, 0});
    const std::uint32_t pair =
        FuzzPut(rt.symbols, {0, 0, 0, 2, 0, 11, 0, static_cast<std::int32_t>(type), 0}) + 2;
    const std::uint32_t file =
        FuzzPut(rt.symbols, {0, 0, 0, static_cast<std::int32_t>(pair), 0, 0, filekind::kInverted, 8,
                             last_header & 15, 0, 0, 0, kUnit, 1, 0, 0}) +
        2;
    SetSymWord(file, symw::kFileCursor, static_cast<std::int32_t>(rt.symbols.used));
    rt.symbols.used += cursorw::kWords;
    const auto f = static_cast<std::int32_t>(file);

    for (std::int32_t key : keys) {
        Run({kJobSetOperation, f, setop::kSelect, 0,
             std::bit_cast<std::int32_t>(static_cast<float>(key))});
        for (int i = 0; i < kMostReads; ++i)
            if (Run({kJobSetOperation, f, setop::kRead, 0}) != 0) break;
    }
    // A value under the first key: its list is found and extended.
    SetValueWord(11, keys[0]);
    SetValueWord(12, 7);
    Run({kJobSetOperation, f, setop::kWrite, 0});
    return 0;
}
