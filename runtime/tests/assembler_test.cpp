// The test assembler lays programs out as the compiler and the interpreter
// do; later runtime tests rely on these layouts, so they are pinned here
// against words written by hand.
#include "runtime/tests/assembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::int32_t> CodeWords(std::uint32_t from, std::uint32_t to) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = from; i < to; ++i)
        out.push_back(CodeWord(i));
    return out;
}

TEST(Assembler, StatementsTextsAndByteCodeAreTheCompilersWords) {
    rtasm::TestRuntime rt;
    rtasm::Code code;
    const std::uint32_t start = rt->code.used;
    code.Statement("READ DISK", {40, 0, 52});
    code.Text("abcde");
    code.Statement(rtasm::ByteCode().Op("push word").Word(0x04030201).Op("EngMth").Byte(41));
    code.Word(rtasm::StatementCodeOf("END"));
    // The byte code: 25, the word's four bytes, 202 and its operation 41, and
    // the closing 120, from the first byte of word 1.
    EXPECT_EQ(CodeWords(start, rt->code.used),
              (std::vector<std::int32_t>{12, 3, 40, 0, 52,            // READ DISK (x, *, y)
                                         5, 0x64636261, 0x65,         // a counted text of 5 bytes
                                         11, 0x03020119, 0x7829CA04,  // byte code
                                         50}));
}

TEST(Assembler, OperandBlocksAreTheOperandAccessWords) {
    rtasm::TestRuntime rt;
    rtasm::Code code;
    const std::uint32_t start = rt->code.used;
    code.Literal(1.5f);
    code.TextLiteral("");
    code.TextLiteral("abcde");
    code.Cell(2, 17);
    code.Variable(40, 3, {1, -(12 + 2 * 262144)});
    EXPECT_EQ(CodeWords(start, rt->code.used),
              (std::vector<std::int32_t>{0, 0x3FC00000,                   // a single literal
                                         5, 0, 0,                         // the empty text
                                         5, 5, 0x64636261, 0x65,          // a text literal
                                         2, 17,                           // a cell
                                         40, 3, 1, -(12 + 524288), 0}));  // a variable
}

TEST(Assembler, OperandsLieInReadingOrderBelowTheStackEnd) {
    rtasm::TestRuntime rt;
    const std::uint32_t sp = rtasm::Operands({rtasm::Word(-2), rtasm::Text("ab")});
    EXPECT_EQ(sp + 4 + 7, rt->stack_end);
    EXPECT_EQ(rt->stack_end, rt->values.Offset(rt->values.used) + 1000);
    std::uint32_t w;
    ASSERT_TRUE(rt->arena.Get32(sp, &w));
    EXPECT_EQ(static_cast<std::int32_t>(w), -2);
    ASSERT_TRUE(rt->arena.Get32(sp + 4, &w));
    EXPECT_EQ(w, 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(rt->arena.At(sp + 8, 3)), "ab");
}

TEST(Assembler, SymbolRecordsCarryTheirNameBeforeThem) {
    rtasm::TestRuntime rt;
    rtasm::Symbols syms;
    const std::uint32_t set = syms.Set("DAYS", 3);
    const std::uint32_t v =
        syms.Variable("X", {.size = 3, .type = -1, .dims = {static_cast<std::int32_t>(set)}});
    EXPECT_EQ(SymName(v), rtasm::Name("X"));
    EXPECT_EQ(VarDims(v), 1);
    EXPECT_EQ(VarDimension(v, 0), static_cast<std::int32_t>(set));
    EXPECT_EQ(VarTypeCode(v), -1);
    const auto list = static_cast<std::uint32_t>(SetMemberList(set));
    EXPECT_EQ(SymWord(list, 0), 3);
    EXPECT_EQ(SymWord(list, 2), 2);
}

}  // namespace
