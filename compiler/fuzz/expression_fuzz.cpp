// The fuzz input is a byte that picks the compiler's entry (an assignment
// or block statement by its code, DO's handler form, an expression of a
// wanted type, or an operand of a syntax descriptor) and a source line, compiled against a
// program of integer, real and text variables, dimensioned ones, and sets.
// Nothing may be read or written outside its area, and what compiles must
// run: the interpreter must never find its operand stack too small or an
// opcode it does not know (a subscript beyond the data may be refused).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/expr/expression.h"
#include "compiler/fuzz/fuzz_description.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/startup/lang_description.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace {

constexpr int kErrStackTooSmall = 530;
constexpr std::uint32_t kStart = 40;

std::uint32_t Put(const std::vector<std::int32_t>& words) {
    Runtime& rt = Rt();
    const std::uint32_t at = rt.symbols.used;
    for (std::size_t i = 0; i < words.size(); ++i)
        rt.arena.Put32(rt.symbols.Offset(at + i), static_cast<std::uint32_t>(words[i]));
    rt.symbols.used = at + static_cast<std::uint32_t>(words.size());
    return at;
}

// A symbol of chain `kind` named `name` with record `words` (word 0 set
// to the chain's old head).
std::uint32_t Symbol(int kind, const char* name, std::vector<std::int32_t> words) {
    Runtime& rt = Rt();
    const std::uint32_t head = rt.code.Offset(9 + static_cast<std::uint32_t>(kind));
    std::uint32_t old = 0;
    rt.arena.Get32(head, &old);
    Put({static_cast<std::int32_t>(NameToSymbol(name, static_cast<int>(std::strlen(name))))});
    words[0] = static_cast<std::int32_t>(old);
    const std::uint32_t at = Put(words);
    rt.arena.Put32(head, at);
    return at;
}

std::uint32_t Set(const char* name, int n) {
    std::vector<std::int32_t> members{n};
    for (int i = 1; i <= n; ++i)
        members.push_back(i);
    const auto list = static_cast<std::int32_t>(Put(members));
    return Symbol(1, name, {0, n, 0, list, 0, 0, 0, 0, 0, 0});
}

std::uint32_t Var(const char* name, std::int32_t type, std::vector<std::int32_t> dims) {
    Runtime& rt = Rt();
    const std::int32_t width = type > 0 ? (type - 1) / 4 + 1 : 1;
    std::int32_t count = width;
    for (std::int32_t d : dims)
        count *= d < 0 ? -d : SetElements(static_cast<std::uint32_t>(d));
    const std::uint32_t data = rt.values.used;
    rt.values.used += static_cast<std::uint32_t>(count);
    // Texts full to their length, so that they take all their room when run.
    for (std::int32_t i = 0; type > 0 && i < count; ++i)
        SetValueWord(data + static_cast<std::uint32_t>(i), 0x78787878);
    const auto type_record = static_cast<std::int32_t>(Put({type, 4, 0}));
    std::vector<std::int32_t> w{0,
                                count,
                                0,
                                static_cast<std::int32_t>(data),
                                0,
                                type_record,
                                static_cast<std::int32_t>(dims.size())};
    w.insert(w.end(), dims.begin(), dims.end());
    w.push_back(0);
    return Symbol(2, name, w);
}

// The program every input is compiled against.
void Program() {
    const auto rows = static_cast<std::int32_t>(Set("rows", 3));
    const auto cols = static_cast<std::int32_t>(Set("cols", 2));
    Var("a", -1, {});
    Var("b", -1, {});
    Var("r", 0, {});
    Var("t", 12, {});
    Var("w", 252, {});
    Var("x", 0, {rows});
    Var("y", 0, {rows});
    Var("m", -1, {rows, cols});
    Var("s", 8, {cols});
    const std::uint32_t labels = Var("lab", 0, {rows});
    SetSymWord(static_cast<std::uint32_t>(rows), symw::kSetValueVariable,
               static_cast<std::int32_t>(labels));
}

const int kCodes[] = {30, kJobDoIf, kJobDoUntil, kJobDoWhile, 24, 25, kJobSelectIf};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDescription();
    if (size < 1 || size > kLineBytes + 1) return 0;
    Runtime rt(1 << 16);
    Runtime* previous = RtSetCurrent(&rt);
    FuzzCheck(MakeWordArea(rt.arena, 2048, &rt.symbols) && MakeWordArea(rt.arena, 512, &rt.code) &&
              MakeWordArea(rt.arena, 2048, &rt.values));
    rt.symbols.used = 24;
    rt.values.used = 11;
    Program();
    std::memcpy(rt.line, data + 1, size - 1);
    rt.line_length = static_cast<int>(size - 1);
    rt.scan_position = 0;
    rt.emit_index = kStart;
    CompileState& cs = Cs();
    cs.ws.statement_start = kStart;
    const std::uint8_t pick = data[0];
    bool record = true;
    if (pick < 64) {
        cs.command.statement_code = kCodes[pick % std::size(kCodes)];
        cs.command.command_class = 12;
        // DO's handler form, inside a procedure's definition.
        cs.command.syntax = (pick / 8) & 1;
        cs.ws.definition = cs.command.syntax;
        CmpAssignment();
        record = cs.command.statement_code != 25;
        if (!record && rt.error == 0 && CodeWord(kStart + 3) <= 0) {
            // A handler catches an error the dispatcher can route to it.
            const std::int32_t caught = -CodeWord(kStart + 3);
            FuzzCheck(caught <= 32767 && (caught < 71 || caught > 75));
            FuzzCheck(CodeWord(kStart + 4) == 0 || CodeWord(kStart + 4) == -1);
        }
    } else {
        AreaPut(rt.code, kStart, kJobExpression);
        ++rt.emit_index;
        CmpBeginByteCode();
        if (pick < 128) {
            CmpExpressionCore(0, pick % 5 - 1);
        } else {
            CmpExpression(pick % 13, (pick >> 4) % 7);
        }
        if (rt.error == 0) CmpEndByteCode();
    }
    FuzzCheck(rt.emit_index <= rt.code.capacity);
    if (rt.error == 0 && record && CodeWord(kStart) == kJobExpression) {
        // What compiled runs within the interpreter's stack.
        rt.statement_pointer = static_cast<std::int32_t>(kStart);
        rt.suspend_code = 0;
        VmRun();
        FuzzCheck(rt.error != kErrStackTooSmall && rt.error != kErrBadOpcode);
    }
    RtSetCurrent(previous);
    return 0;
}
