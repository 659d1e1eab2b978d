// The fuzz input is a byte that picks an entry of the shipped statement
// syntax table, then the rest of a statement line, walked from the scan
// position as the command loop hands it over, into a small code buffer
// whose end the walk meets. Nothing may be written outside the buffer, the
// emit index stays inside it, and a walk that waits goes on with the same
// line once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/fuzz/fuzz_description.h"
#include "compiler/statements/statement_syntax.h"
#include "runtime/core/packed_name.h"

namespace {

// A symbol of chain `kind` (0: of none) named `name` with `words` record
// words.
std::uint32_t Symbol(Runtime& rt, int kind, const char* name, std::vector<std::int32_t> words) {
    const std::uint32_t at = rt.symbols.used + 2;
    std::uint32_t old = 0;
    if (kind != 0) rt.arena.Get32(rt.code.Offset(9 + kind), &old);
    words[0] = static_cast<std::int32_t>(old);
    rt.arena.Put32(rt.symbols.Offset(at - 1),
                   PackName(name, static_cast<int>(std::strlen(name)), nullptr));
    for (std::size_t i = 0; i < words.size(); ++i)
        rt.arena.Put32(rt.symbols.Offset(at + i), static_cast<std::uint32_t>(words[i]));
    rt.symbols.used = at + static_cast<std::uint32_t>(words.size());
    if (kind != 0) rt.arena.Put32(rt.code.Offset(9 + kind), at);
    return at;
}

// The shipped entries and numbers around them.
constexpr int kEntries[] = {0, 1, 2, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 63, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDescription();
    if (size < 1 || size > kLineBytes + 1) return 0;
    constexpr std::uint32_t kCode = 48;
    Runtime rt(1 << 14);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, 256, &rt.symbols) || !MakeWordArea(rt.arena, kCode, &rt.code))
        std::abort();
    rt.symbols.used = 24;
    Symbol(rt, 2, "total", {0, 0, 0, 0, 0, 0, 0, 0, 0});
    Symbol(rt, 1, "rows", {0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::uint32_t p = Symbol(rt, 0, "p", {0, 0, 0, 0, 0, 0, 0, 0, 0});
    Symbol(rt, 5, "report", {0, 0, -3, 0, static_cast<std::int32_t>(p), 0, 0, 0, 0});
    // An array of three and a procedure whose parameter is one.
    Symbol(rt, 2, "arr", {0, 3, 0, 0, 0, 0, 1, -3, 0});
    const std::uint32_t q = Symbol(rt, 0, "q", {0, 3, 0, 0, 0, 0, 1, -3, 0});
    Symbol(rt, 5, "two", {0, 0, -3, 0, static_cast<std::int32_t>(q), 0, 0, 0, 0});
    const int entry = kEntries[data[0] % (sizeof kEntries / sizeof kEntries[0])];
    std::memcpy(rt.line, data + 1, size - 1);
    rt.line_length = static_cast<int>(size - 1);
    for (int pass = 0; pass < 2; ++pass) {
        rt.scan_position = 0;
        rt.error = 0;
        if (pass == 0) {
            rt.emit_index = 21;
            Cs().ws.statement_start = 20;
            AreaPut(rt.code, 20, 57);
            CompileStatementBySyntax(entry);
        } else {
            rt.suspend_code = 0;
            CompileStatementBySyntax(Cs().command.line_kind);
        }
        FuzzCheck(rt.emit_index <= kCode);
        FuzzCheck(rt.scan_position >= 0);
        if (rt.suspend_code != kSuspendWalk) break;
    }
    RtSetCurrent(previous);
    return 0;
}
