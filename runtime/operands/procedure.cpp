// Procedure calls and returns: the target, the options, and the arguments
// copied into the callee's parameters and back.
#include <algorithm>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/operands/operand_ref.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kProcedureKind = 5;
constexpr std::int32_t kTextOption = -1;
// Option words run from -1 to -19; a word below is a negative argument count
// (the negation of a statement index, and statements lie above the 20
// reserved code words).
constexpr std::int32_t kLowestOption = -20;
constexpr int kProcSavedRecord = 3;
constexpr int kProcSavedCaller = 5;
constexpr int kProcReturn = 6;
constexpr std::int32_t kSolvedKind = kProcEquations;

// The call statement's parts.
struct Call {
    std::uint32_t target_word = 0;
    std::int32_t count = 0;                // the argument count word
    std::vector<std::uint32_t> arguments;  // code index of each argument
    std::uint32_t end = 0;                 // index after the last argument
};

// Steps over the call at `at` (fetching option operands when asked). Each
// argument's subscript words are one a dimension of its parameter.
bool ReadCall(std::uint32_t at, bool fetch_options, const std::vector<std::uint32_t>& parameters,
              Call* call) {
    Runtime& rt = Rt();
    call->target_word = at + 1;
    std::uint32_t p = at + 2;
    for (std::int32_t w = CodeWord(p); rt.error == 0 && w < 0 && w > kLowestOption;
         w = CodeWord(p)) {
        if (w == kTextOption) {
            const std::int32_t n = CodeWord(p + 1);
            if (n < 0) {
                RtSetError(kErrBadAddress);
                return false;
            }
            p += 2 + static_cast<std::uint32_t>(n > 0 ? (n - 1) / 4 + 1 : 0);
        } else if (fetch_options) {
            p = ExecutorCalls.FetchOperandAt(p + 1);
            rt.option_value = AccumReal();
        } else {
            p = OpndSkip(p + 1);
        }
    }
    call->count = CodeWord(p++);
    const Odometer saved = rt.odometer;
    for (std::int32_t i = 0; rt.error == 0 && i < call->count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        rt.odometer.dims = k < parameters.size() ? std::max(VarDims(parameters[k]), 0) : 0;
        call->arguments.push_back(p);
        p = OpndSkip(p);
    }
    rt.odometer = saved;
    call->end = p;
    return rt.error == 0;
}

// The parameters of a procedure, in chain order.
std::vector<std::uint32_t> Parameters(std::uint32_t procedure) {
    std::vector<std::uint32_t> out;
    std::int32_t p = SymWord(procedure, symw::kProcParameterChain);
    while (p > 0 && out.size() <= Rt().symbols.capacity && Rt().error == 0) {
        out.push_back(static_cast<std::uint32_t>(p));
        p = SymChainNext(static_cast<std::uint32_t>(p));
    }
    return out;
}

// Copies every element between an argument and a parameter over the
// parameter's dimensions (each a bare count of its size), converting to the
// target's type. The parameter's element words are laid out at the emit
// index.
void CopyElements(std::uint32_t parameter, std::uint32_t argument, bool into_parameter) {
    Runtime& rt = Rt();
    const Odometer saved = rt.odometer;
    Odometer& o = rt.odometer;
    o = Odometer{};
    o.dims = -1;  // the parameter's sets become the odometer's
    const std::uint32_t element = rt.emit_index;
    const int words = OpndDescribe(static_cast<std::int32_t>(parameter));
    for (int d = 0; d < o.dims && words > 0; ++d) {
        const std::int32_t set = o.dim[d].set;
        o.dim[d].set = set > 0 ? -SetElements(static_cast<std::uint32_t>(set)) : set;
    }
    if (words > 0) {
        OperandRef to_ref;
        OpndStepSubscripts();
        const bool any = o.dims == 0 || o.state != 0;
        for (bool more = any; more && rt.error == 0;) {
            const std::uint32_t from = into_parameter ? argument : element;
            const std::uint32_t to = into_parameter ? element : argument;
            rt.operand_pointer = from;
            const std::int32_t from_type = OpndAddress(kOpndFetch);
            if (rt.error > 0 && rt.error < 5) rt.error = 0;  // missing-value codes
            ParseOperand(to, false, &to_ref);
            std::int32_t to_type, size, decimals;
            OpndTypeSize(to, &to_type, &size, &decimals);
            if (rt.error != 0) break;
            OpndConvertAccum(from_type, to_type);
            rt.operand_pointer = to;
            if (!to_ref.in_place) OpndAddress(kOpndStore);
            if (o.dims == 0) break;
            OpndStepSubscripts();
            more = o.state != 0;
        }
    }
    rt.odometer = saved;
}

}  // namespace

void OpndResolveTarget(int flag) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(rt.statement_pointer);
    std::int32_t callee = CodeWord(at + 1);
    if (rt.error != 0) return;
    if (flag) {
        // The target's value is the procedure's name.
        const std::uint32_t s = callee > 0 ? VarResolve(static_cast<std::uint32_t>(callee)) : 0;
        std::int32_t name = 0;
        if (s != 0 && VarReadElement(s, 0, kTypeName) >= 0) name = rt.accum_area[0];
        if (rt.error != 0) return;
        callee = static_cast<std::int32_t>(CompilerCalls.CmpLookupName(name, kProcedureKind));
    }
    if (callee < 10) {
        RtSetError(kErrNoData);
        return;
    }
    const auto procedure = static_cast<std::uint32_t>(callee);
    const std::vector<std::uint32_t> parameters = Parameters(procedure);
    Call call;
    if (!ReadCall(at, true, parameters, &call)) return;
    const std::size_t n = std::min(call.arguments.size(), parameters.size());
    for (std::size_t i = 0; i < n && rt.error == 0; ++i)
        CopyElements(parameters[i], call.arguments[i], true);
    if (rt.error != 0) return;
    const std::int32_t kind = SymWord(procedure, symw::kProcKind);
    // A procedure owned by an interface object runs nothing here: the
    // caller stays current and goes on behind the call.
    if (kind < kSolvedKind) {
        rt.statement_pointer = static_cast<std::int32_t>(call.end) - 1;
        return;
    }
    if (procedure != rt.current_procedure) {
        SetSymWord(procedure, kProcSavedRecord, rt.current_record);
        SetSymWord(procedure, kProcSavedCaller, static_cast<std::int32_t>(rt.current_procedure));
        SetSymWord(procedure, kProcReturn, rt.statement_pointer);
        rt.current_procedure = procedure;
        // The callee opens its own blocks: its END must not close the caller's.
        rt.current_record = 0;
    }
    rt.statement_pointer = SymWord(procedure, symw::kProcEntry) - 1;
    if (kind == kSolvedKind) ExecutorCalls.SolveEquations();
}

void RtReturnFromProcedure() {
    Runtime& rt = Rt();
    const std::uint32_t procedure = rt.current_procedure;
    if (procedure == 0) return;
    const std::int32_t call_at = SymWord(procedure, kProcReturn);
    rt.current_record = SymWord(procedure, kProcSavedRecord);
    rt.current_procedure = static_cast<std::uint32_t>(SymWord(procedure, kProcSavedCaller));
    if (rt.error != 0 || call_at <= 0) return;
    const std::vector<std::uint32_t> parameters = Parameters(procedure);
    Call call;
    if (!ReadCall(static_cast<std::uint32_t>(call_at), false, parameters, &call)) return;
    if (call.count < 0) {
        rt.statement_pointer = -call.count - 1;
        return;
    }
    const std::size_t n = std::min(call.arguments.size(), parameters.size());
    for (std::size_t i = 0; i < n && rt.error == 0; ++i)
        CopyElements(parameters[i], call.arguments[i], false);
    rt.statement_pointer = static_cast<std::int32_t>(call.end) - 1;
}
