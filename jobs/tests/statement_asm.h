// A statement assembler for the dispatcher's tests: block statements laid
// out and linked as the compiler links them, from the layouts and link words
// of runtime/vm/job_codes.h, with byte-code statements over integer cells of
// the value area (runtime/tests/assembler.h writes the words).
//
//   jasm::Program p;
//   p.If(p.Less(x, 3)); p.Set(y, 1);
//   p.ElseIf(p.Less(x, 7)); p.Set(y, 2);
//   p.Else(); p.Set(y, 3);
//   p.End();
//   p.Finish();                      // the closing END
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/tests/assembler.h"
#include "runtime/vm/job_codes.h"

namespace jasm {

// Opcodes of the byte code these statements use (runtime/vm/opcodes.h).
inline constexpr std::uint8_t kPushConstant = 26;
inline constexpr std::uint8_t kPushCell = 164;  // a value-area index
inline constexpr std::uint8_t kValueWord = 59;
inline constexpr std::uint8_t kAdd = 39;
inline constexpr std::uint8_t kMultiply = 35;
inline constexpr std::uint8_t kCompare = 49;
inline constexpr std::uint8_t kBelowZero = 56;
inline constexpr std::uint8_t kNotAboveZero = 55;
inline constexpr std::uint8_t kStoreWord = 102;
inline constexpr std::uint8_t kToAccumulator = 121;
inline constexpr std::uint8_t kInvalid = 210;

class Program {
  public:
    rtasm::Code code;

    // ---- Byte code ----
    // The accumulator gets `value`.
    static rtasm::ByteCode Constant(std::int32_t value) {
        return rtasm::ByteCode().Byte(kPushConstant).Word(value).Byte(kToAccumulator);
    }
    // The accumulator gets 1 when cell < value, else 0.
    static rtasm::ByteCode Less(std::uint32_t cell, std::int32_t value) {
        return Value(cell)
            .Byte(kPushConstant)
            .Word(value)
            .Byte(kCompare)
            .Byte(kBelowZero)
            .Byte(kToAccumulator);
    }
    // 1 when cell >= value.
    static rtasm::ByteCode AtLeast(std::uint32_t cell, std::int32_t value) {
        return rtasm::ByteCode()
            .Byte(kPushConstant)
            .Word(value)
            .Byte(kPushCell)
            .Word(static_cast<std::int32_t>(cell))
            .Byte(kValueWord)
            .Byte(kCompare)
            .Byte(kNotAboveZero)
            .Byte(kToAccumulator);
    }

    // ---- Statements; each gives the index of its code word ----
    std::uint32_t Statement(const rtasm::ByteCode& bytes) { return code.Statement(bytes); }
    // cell = value
    std::uint32_t Set(std::uint32_t cell, std::int32_t value) {
        return Statement(rtasm::ByteCode()
                             .Byte(kPushCell)
                             .Word(static_cast<std::int32_t>(cell))
                             .Byte(kPushConstant)
                             .Word(value)
                             .Byte(kStoreWord));
    }
    // cell = cell + value
    std::uint32_t Add(std::uint32_t cell, std::int32_t value) {
        return Statement(
            Value(rtasm::ByteCode().Byte(kPushCell).Word(static_cast<std::int32_t>(cell)), cell)
                .Byte(kPushConstant)
                .Word(value)
                .Byte(kAdd)
                .Byte(kStoreWord));
    }
    // cell = cell * 10 + digit: the order statements ran in.
    std::uint32_t Visit(std::uint32_t cell, std::int32_t digit) {
        return Statement(
            Value(rtasm::ByteCode().Byte(kPushCell).Word(static_cast<std::int32_t>(cell)), cell)
                .Byte(kPushConstant)
                .Word(10)
                .Byte(kMultiply)
                .Byte(kPushConstant)
                .Word(digit)
                .Byte(kAdd)
                .Byte(kStoreWord));
    }
    // A statement of `code` with its operand words.
    std::uint32_t Raw(std::int32_t statement, std::initializer_list<std::int32_t> operands = {}) {
        const std::uint32_t at = code.Word(statement);
        for (std::int32_t w : operands)
            code.Word(w);
        return at;
    }

    // A text operand: its length word, its text and the closing zero word
    // (TextOperandWords).
    std::uint32_t TextOperand(std::string_view text) {
        const std::uint32_t at = code.Text(text);
        if (text.empty()) code.Word(0);  // the symbol word of an empty operand
        code.Word(0);
        EXPECT_EQ(
            Rt().code.used - at,
            static_cast<std::uint32_t>(TextOperandWords(static_cast<std::int32_t>(text.size()))));
        return at;
    }
    // RUN with `mode` and its texts.
    std::uint32_t Run(std::int32_t mode, std::initializer_list<std::string_view> texts) {
        const std::uint32_t at = Raw(kJobRun, {mode});
        for (std::string_view t : texts)
            TextOperand(t);
        code.Word(0);
        return at;
    }

    // ---- Blocks, linked at their END as the compiler links them ----
    std::uint32_t If(const rtasm::ByteCode& condition) {
        const std::uint32_t c = Statement(condition);
        const std::uint32_t h = Raw(kJobDoIf, {0, 0});
        open_.push_back({kJobDoIf, {{c, h}}});
        return h;
    }
    std::uint32_t ElseIf(const rtasm::ByteCode& condition) {
        EXPECT_FALSE(open_.empty());
        Raw(kJobEnd);
        const std::uint32_t c = Statement(condition);
        const std::uint32_t h = Raw(kJobDoIf, {0, 0});
        open_.back().parts.push_back({c, h});
        return h;
    }
    // An unconditional ELSE: a part whose condition is the constant 1.
    std::uint32_t Else() { return ElseIf(Constant(1)); }
    std::uint32_t While(const rtasm::ByteCode& condition) { return Loop(kJobDoWhile, condition); }
    std::uint32_t Until(const rtasm::ByteCode& condition) { return Loop(kJobDoUntil, condition); }
    // A handler block for `error` (0: every error) with retry word `retry`.
    std::uint32_t Handler(std::int32_t error, std::int32_t retry = 0) {
        const std::uint32_t h = Raw(kJobDoSet, {0, 0, -error, retry, 0, 0});
        open_.push_back({kJobDoSet, {{0, h}}});
        return h;
    }
    std::uint32_t End() {
        EXPECT_FALSE(open_.empty());
        const std::uint32_t at = Raw(kJobEnd);
        const std::uint32_t end = at + 1;
        const Open o = open_.back();
        open_.pop_back();
        if (o.code == kJobDoIf) {
            for (std::size_t i = 0; i + 1 < o.parts.size(); ++i) {
                std::int32_t link = 0;
                EXPECT_TRUE(LinkPack(
                    static_cast<std::int32_t>(o.parts[i + 1].condition - o.parts[i].header), end,
                    &link));
                AreaPut(Rt().code, o.parts[i].header + 2, link);
            }
            AreaPut(Rt().code, o.parts.back().header + 2, static_cast<std::int32_t>(end));
        } else {
            AreaPut(Rt().code, o.parts[0].header + 2, static_cast<std::int32_t>(end));
        }
        return at;
    }
    // The END that closes a procedure's body or a top-level run.
    std::uint32_t Finish() {
        EXPECT_TRUE(open_.empty()) << "a block left open";
        return Raw(kJobEnd);
    }

  private:
    // The integer in `cell` pushed behind `bytes`.
    static rtasm::ByteCode Value(rtasm::ByteCode bytes, std::uint32_t cell) {
        return bytes.Byte(kPushCell).Word(static_cast<std::int32_t>(cell)).Byte(kValueWord);
    }
    static rtasm::ByteCode Value(std::uint32_t cell) { return Value(rtasm::ByteCode(), cell); }
    std::uint32_t Loop(std::int32_t statement, const rtasm::ByteCode& condition) {
        const std::uint32_t c = Statement(condition);
        const std::uint32_t h = Raw(statement, {0, 0, static_cast<std::int32_t>(c)});
        open_.push_back({statement, {{c, h}}});
        return h;
    }

    struct Part {
        std::uint32_t condition;
        std::uint32_t header;
    };
    struct Open {
        std::int32_t code;
        std::vector<Part> parts;
    };
    std::vector<Open> open_;
};

}  // namespace jasm
