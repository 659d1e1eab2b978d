// What the expression compiler's files share (compiler/expr/): the value
// model, the description's tables, the operand-stack bound and the pieces
// one file compiles for another.
#pragma once

#include <cstdint>
#include <span>

#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"

namespace expr {

// Errors and opcodes more than one file writes.
inline constexpr int kErrMissingParen = 146;
inline constexpr int kErrHasDimensions = 215;
inline constexpr int kErrKindOrType = 216;
inline constexpr int kErrOperandMissing = 249;
inline constexpr std::uint8_t kOpPushWord = 26;
inline constexpr std::uint8_t kOpPushSingle = 27;
inline constexpr std::uint8_t kOpPushName = 163;

inline bool Fail(int error) {
    RtSetError(error);
    return false;
}
inline bool Ok() {
    return Rt().error == 0;
}

// A compiled value: its type and the operand-stack bytes it takes.
struct Value {
    int type = 0;
    int bytes = 4;
};

inline ExprState& Ex() {
    return Cs().expr;
}

// The scanner's switches as an expression is read (a ',' is a token,
// names begin with letters), put back as they were when it is done.
class PlainScan {
  public:
    PlainScan() : comma_(Cs().comma_skip), threshold_(Cs().name_threshold) {
        Cs().comma_skip = false;
        Cs().name_threshold = kNameThreshold;
    }
    ~PlainScan() {
        Cs().comma_skip = comma_;
        Cs().name_threshold = threshold_;
    }
    PlainScan(const PlainScan&) = delete;
    PlainScan& operator=(const PlainScan&) = delete;

  private:
    bool comma_;
    int threshold_;
};

// Operand-stack bytes of a value of `type`; `text_bytes` for a text.
inline int BytesOf(int type, int text_bytes) {
    return type == 0 ? text_bytes : type == 3 ? 8 : 4;
}

// True when `bytes` more fit on the interpreter's operand stack beside
// what is held; else error 268.
bool Room(int bytes);

// The next token is the special character `code` (consumed); otherwise the
// scan position stays.
bool NextIs(int code);
// The next token without consuming it.
void PeekToken();

// Appends the conversion scratch's opcodes to the record.
void EmitScratch();
// Converts the value just compiled from its type to `to` (appending).
bool ConvertValue(Value* v, int to);

// The variable `sym` (a kind-2 symbol; the scan position behind its name)
// as a value: subscripts in parentheses, else its whole value (inside a
// scope, the scope's elements). `reference` leaves it as a reference for a
// store (no fetch opcode); `access` receives its access form.
bool Variable(std::uint32_t sym, bool reference, Value* v, int* access);
// The access form of a variable's type (text: 0, with its words in
// `words`) and the value type it reads as.
int AccessForm(std::uint32_t sym, int* words, int* type);

// The element of the expression compiler the others call: an expression
// of `wanted` type (none when negative), `hint` the type integer literals
// are typed for.
bool Expression(int context, int wanted, int hint, Value* v);

}  // namespace expr
