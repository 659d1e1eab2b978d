// Variables in expressions: their access forms, subscripts and the dummies
// of a scope.
#include "compiler/expr/expression.h"

#include <algorithm>

#include "compiler/expr/byte_code.h"
#include "compiler/expr/expr_internal.h"
#include "compiler/lexer/lexer.h"
#include "runtime/core/symbol_record.h"

namespace expr {
namespace {

constexpr std::uint8_t kOpVariable = 29;
constexpr std::uint8_t kOpSetElements = 149;  // word 1 of the set's record
constexpr std::uint8_t kOpValueIndex = 164;
constexpr std::uint8_t kOpDummy = 167;
constexpr std::uint8_t kOpPosition = 143;       // with subscripts
constexpr std::uint8_t kOpScopePosition = 168;  // over a scope's dummies
constexpr std::uint8_t kOpValueFetch = 58;      // + k
constexpr std::uint8_t kOpReadFetch = 66;       // + k
constexpr std::uint8_t kOpBeforeType13 = 173;
constexpr std::uint8_t kOpCheckSubscripts = 213;
constexpr int kShortSubscriptLimit = 30000;  // sets this large take integer subscripts
constexpr int kMaxDimensions = 16;

// Access forms by minus the type code.
constexpr int kAccessByType[15] = {3, 1, 4, 6, 5, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1};

bool Emit(std::uint8_t op) {
    CmpEmitByte(op);
    return Rt().error == 0;
}

bool EmitWord(std::uint8_t op, std::uint32_t w) {
    if (!CmpReserveBytes(5)) return false;
    CmpEmitByte(op);
    CmpEmitWord(w);
    return Rt().error == 0;
}

// The dummy of the open scope named by the name token just read and
// followed by ',' or ')': its position from 1; 0 when it is none.
int Dummy() {
    const ExprState& x = Ex();
    if (Cs().token_kind != kTokName) return 0;
    for (int d = 0; d < x.dummies; ++d)
        if (x.dummy_names[d] != 0 &&
            static_cast<std::uint32_t>(x.dummy_names[d]) == Cs().token_value)
            return d + 1;
    return 0;
}

// The dummy at `position` stands for `set`: its frame word gets the set on
// its first use.
void UseDummy(int position, std::int32_t set) {
    const std::uint32_t at = Ex().dummy_sets[position - 1];
    if (at != 0 && CmpRecordWord(at) == 0) CmpPatchWord(at, static_cast<std::uint32_t>(set));
}

// One subscript of dimension `dim`: a dummy of the scope (*computed
// unchanged), or an expression (*computed set).
bool Subscript(std::int32_t dim, bool* computed) {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    LexNextToken();
    const int dummy = Dummy();
    if (dummy != 0) {
        PeekToken();
        const bool alone = Cs().token_kind == kTokSpecial && (Cs().token_value == kCharCodeComma ||
                                                              Cs().token_value == kCharCodeClose);
        if (alone) {
            UseDummy(dummy, dim);
            return Room(4) && Emit(kOpDummy) && Emit(static_cast<std::uint8_t>(dummy));
        }
    }
    rt.scan_position = at;
    *computed = true;
    const int type = DimensionElements(dim) >= kShortSubscriptLimit ? kTypeInt : kTypeShort;
    Value v;
    return Expression(0, type, type, &v);
}

// The element offset from the subscripts on the stack: each dimension's
// size from the last, the element's width last (the layout the runtime's
// operand access uses: the first dimension varies fastest).
bool Strides(std::uint32_t sym, int dims, int words, std::uint8_t combine) {
    for (int i = dims - 1; i >= 1; --i) {
        const std::int32_t set = VarDimension(sym, i - 1);
        bool ok;
        if (set < 0) {
            ok = EmitWord(kOpPushWord, static_cast<std::uint32_t>(-set));
        } else {
            const std::int32_t capacity = SetCapacity(static_cast<std::uint32_t>(set));
            ok = capacity > 0 ? EmitWord(kOpPushWord, static_cast<std::uint32_t>(capacity))
                              : EmitWord(kOpSetElements, static_cast<std::uint32_t>(set));
        }
        if (!ok || !Emit(combine)) return false;
    }
    return EmitWord(kOpPushWord, static_cast<std::uint32_t>(words)) && Emit(combine);
}

}  // namespace

int AccessForm(std::uint32_t sym, int* words, int* type) {
    const std::int32_t code = VarTypeCode(sym);
    *words = 1;
    if (code > 0) {
        *words = (code - 1) / 4 + 1;
        *type = kTypeText;
        return 0;
    }
    const int k = code >= -14 ? kAccessByType[-code] : 1;
    *type = k == 3 ? kTypeReal : kTypeInt;
    return k;
}

bool Variable(std::uint32_t sym, bool reference, Value* v, int* access) {
    ExprState& x = Ex();
    const std::uint32_t start = Cs().record.offset;
    int words = 1, type = 0;
    const int k = AccessForm(sym, &words, &type);
    *access = k;
    if (words > 255) return Fail(kErrKindOrType);
    const int dims = VarDims(sym);
    if (dims < 0 || dims > kMaxDimensions) return Fail(kErrKindOrType);
    // Data that no file backs stays where it is: its value-area index is
    // fixed; other data is reached by reference, paged in as it is used.
    const bool fixed = VarSize(sym) != 0 && VarFileLink(sym) == 0 && VarDataAddress(sym) > 0;
    const int held = x.held_bytes;
    const int base = fixed ? 4 : 12;
    if (!Room(base) || !EmitWord(fixed ? kOpValueIndex : kOpVariable,
                                 fixed ? static_cast<std::uint32_t>(VarDataAddress(sym)) : sym))
        return false;
    {
        x.held_bytes += base;
        if (dims > 0 && NextIs(kCharCodeOpen)) {
            bool computed = false;
            for (int i = 0; i < dims; ++i) {
                if (i > 0 && !NextIs(kCharCodeComma))
                    return Fail(NextIs(kCharCodeClose) ? kErrOperandMissing : kErrMissingParen);
                if (!Subscript(VarDimension(sym, i), &computed)) return false;
                x.held_bytes += 4;
            }
            if (!NextIs(kCharCodeClose)) return Fail(kErrMissingParen);
            // A dummy lies inside its set; a computed subscript may not.
            if (computed && x.range_check && !EmitWord(kOpCheckSubscripts, sym)) return false;
            if (!Room(4) || !Strides(sym, dims, words, kOpPosition)) return false;
        } else if (dims > 0) {
            // Inside a scope: each dimension is the dummy over its set.
            for (int i = 0; i < dims; ++i) {
                const std::int32_t set = VarDimension(sym, i);
                auto over = [&](int d) {
                    return static_cast<std::int32_t>(CmpRecordWord(x.dummy_sets[d])) == set;
                };
                // The dummy in the same place first: a target's own dimensions.
                int d = i < x.dummies && over(i) ? i : 0;
                while (d < x.dummies && !over(d))
                    ++d;
                if (d == x.dummies) return Fail(kErrHasDimensions);
                if (!Room(4) || !Emit(kOpDummy) || !Emit(static_cast<std::uint8_t>(d + 1)))
                    return false;
                x.held_bytes += 4;
            }
            if (!Room(4) || !Strides(sym, dims, words, kOpScopePosition)) return false;
        }
        x.held_bytes = held;
    }
    x.operand_start = start;
    x.operand_is_variable = true;
    x.operand_by_reference = !fixed;
    if (reference) {
        *v = Value{type, base};
        return true;
    }
    if (VarTypeCode(sym) == -13 && !Emit(kOpBeforeType13)) return false;
    *v = Value{type, BytesOf(type, words * 4 + 5)};
    if (!Room(v->bytes) ||
        !Emit(static_cast<std::uint8_t>((fixed ? kOpValueFetch : kOpReadFetch) + k)))
        return false;
    return k != 0 || Emit(static_cast<std::uint8_t>(words));
}

}  // namespace expr
