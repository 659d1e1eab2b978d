// The expression compiler on the shipped language description: the bytes
// it writes for the forms whose code is fixed, and what the interpreter
// computes from what it writes for every operator, function and
// conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tests/expr_fixture.h"

namespace {

using exprtest::Bytes;

// Bytes of an opcode followed by its 32-bit word.
Bytes Op(int op, std::uint32_t word) {
    return {op, static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
            static_cast<int>((word >> 16) & 0xFF), static_cast<int>(word >> 24)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
std::uint32_t Addr(std::uint32_t var) {
    return static_cast<std::uint32_t>(VarDataAddress(var));
}

class Expression : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        a_ = Var("a", -1);
        b_ = Var("b", -1);
        c_ = Var("c", -1);
        Cell(a_) = 10;
        Cell(b_) = 4;
        Cell(c_) = 3;
    }
    std::uint32_t a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(Expression, SubtractionGroupsLeftAndParenthesesRegroup) {
    ASSERT_EQ(Expr("a-b-c"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)),
                                  {59},
                                  Op(164, Addr(b_)),
                                  {59, 42},
                                  Op(164, Addr(c_)),
                                  {59, 42, 120}}));
    EXPECT_EQ(Value(), "3");
    ASSERT_EQ(Expr("a-(b-c)"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)),
                                  {59},
                                  Op(164, Addr(b_)),
                                  {59},
                                  Op(164, Addr(c_)),
                                  {59, 42, 42, 120}}));
    EXPECT_EQ(Value(), "9");
}

TEST_F(Expression, RealAssignmentConvertsTheIntegerBehindItself) {
    const std::uint32_t x = Var("x", 0), ra = Var("ra", 0), rb = Var("rb", 0);
    SetReal(ra, 1.5f);
    SetReal(rb, 4.25f);
    ASSERT_EQ(Statement("x = ra + 2 * rb"), 0);
    EXPECT_EQ(CodeAt(kStart), kJobExpression);
    const Bytes want = Cat({Op(164, Addr(x)),
                            Op(164, Addr(ra)),
                            {61},
                            Op(26, 2),
                            {6},
                            Op(164, Addr(rb)),
                            {61, 37, 41, 104, 120}});
    EXPECT_EQ(want.size(), 27u);
    EXPECT_EQ(RecordBytes(), want);
    EXPECT_EQ(Rt().emit_index, kStart + 1 + 7) << "27 bytes take 7 words behind the code word";
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_FLOAT_EQ(Real(x), 10.0f);
}

}  // namespace
