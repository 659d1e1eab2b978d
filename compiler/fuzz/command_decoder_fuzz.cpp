// The fuzz input is a line typed into the command session. It is decoded
// through the shipped description's decision table from its start, as a
// fresh line is, and then statement after statement from wherever decoding
// left the scan. A word is 0, an error or a command word whose class the
// table can hold; the scan never moves back, and nothing is read outside
// the line or the table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/command/command_decode.h"
#include "compiler/core/compile_state.h"
#include "compiler/fuzz/fuzz_description.h"
#include "runtime/startup/lang_description.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDescription();
    if (size > kLineBytes) return 0;
    Runtime rt(1 << 14);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, 256, &rt.symbols) || !MakeWordArea(rt.arena, 256, &rt.code))
        std::abort();
    std::memcpy(rt.line, data, size);
    rt.line_length = static_cast<int>(size);
    rt.scan_position = 0;
    for (int statements = 0; statements < kLineBytes; ++statements) {
        const int at = rt.scan_position;
        rt.error = 0;
        const std::int32_t word = CpDecodeCommand();
        Check(rt.error == 0 || word == 0);
        Check(word >= 0 && word < 32 * 4096);
        Check(rt.scan_position >= at);
        if (rt.error != 0 || word == 0 || rt.scan_position == at) break;
    }
    RtSetCurrent(previous);
    return 0;
}
