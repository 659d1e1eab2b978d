// The expression compiler on the shipped language description: the bytes
// it writes for the forms whose code is fixed, and what the interpreter
// computes from what it writes for every operator, function and
// conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/tests/expr_fixture.h"

namespace {

using exprtest::Bytes;

// Bytes of an opcode followed by its 32-bit word.
Bytes Op(int op, std::uint32_t word) {
    // Low byte first, whatever the host's own byte order. Op(26, 300) gives 26, 44, 1, 0, 0, since
    // 300 = 1 * 256 + 44.
    return {op, static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
            static_cast<int>((word >> 16) & 0xFF), static_cast<int>(word >> 24)};
}
Bytes Word(std::uint32_t word) {
    // Built through Op with a dummy opcode that is then dropped, so bare words and operands cannot
    // differ in byte order.
    const Bytes b = Op(0, word);
    return Bytes(b.begin() + 1, b.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
// Opcode 164 carries this data address, while 29 and 163 carry the symbol itself. An expected
// record that mixes the two up compares a different number.
std::uint32_t Addr(std::uint32_t var) {
    return static_cast<std::uint32_t>(VarDataAddress(var));
}

// Three integer variables with different values, so that the result shows which operands were
// combined and in what order: 10 - 4 - 3 is 3, but 10 - (4 - 3) is 9. Many expected values further
// down rest on 10, 4 and 3.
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
    // Operators come behind their operands, so the place of the two 42s shows the grouping. Here
    // the first stands before c is loaded; in the parenthesized form both wait until c is on the
    // stack. The closing 120 ends both records.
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
    // The target's address goes out before any of the value and waits on the stack until the store
    // at the end. The literal 2 is compiled as an integer and gets its 6 at once, because it is
    // multiplied by a real. The value is 1.5 + 2 * 4.25 = 10.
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

namespace {

struct Case {
    const char* line;
    // The type asked of the expression. With -1 it keeps the type it computes, which is why a / b
    // on two integers may leave 2.5; the conversion rows name a type instead.
    int wanted;
    const char* value;  // what the interpreter leaves, or "error N" of the compiler
};

// Adds a real, two texts, a negative integer and a set to a, b and c. The table's rows refer to
// these by name, so changing a value here changes the expected column there. The blanks around Xy
// in u are what the trim functions are tested on.
class ExpressionRuns : public Expression, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        Expression::SetUp();
        SetReal(Var("r", 0), 2.5f);
        SetText(Var("t", 8), "abc");
        SetText(Var("u", 8), "  Xy ");
        Cell(Var("n", -1)) = -7;
        Set("rows", 3);
    }
};

TEST_P(ExpressionRuns, ValueOrError) {
    const Case& c = GetParam();
    // A refused line ends the test before anything is run. The comparison holds in both
    // directions: a row that wants a value fails on the text "error N", and a row that wants an
    // error fails on the value if the line compiles.
    const int error = Expr(c.line, c.wanted);
    if (error != 0) {
        EXPECT_EQ("error " + std::to_string(error), c.value) << c.line;
        return;
    }
    EXPECT_EQ(Value(), c.value) << c.line;
}

// One line per operator for each pair of types it takes, per function and
// per conversion, and the refused forms.
const Case kCases[] = {
    // Operators on integers, reals and texts, and mixed.
    {"a or 0", -1, "10"},
    {"0 or 0", -1, "0"},
    {"a and 6", -1, "2"},
    {"not 0", -1, "1"},
    {"not a", -1, "0"},
    {"a <> b", -1, "1"},
    {"a <> 10", -1, "0"},
    {"a <= 10", -1, "1"},
    {"a >= 11", -1, "0"},
    {"a < 11", -1, "1"},
    {"a > 11", -1, "0"},
    {"a = 10", -1, "1"},
    {"r = 2.5", -1, "1"},
    {"r < a", -1, "1"},
    {"a > r", -1, "1"},
    {"r >= 2.5", -1, "1"},
    {"t = 'abc'", -1, "1"},
    {"t < 'abd'", -1, "1"},
    {"t > 'abd'", -1, "0"},
    {"t <> 'abc'", -1, "0"},
    {"a + b", -1, "14"},
    {"a + r", -1, "12.5"},
    {"r + r", -1, "5"},
    {"t + 'de'", -1, "'abcde'"},
    {"a - b", -1, "6"},
    {"r - a", -1, "-7.5"},
    {"a * b", -1, "40"},
    {"a * r", -1, "25"},
    {"a / b", -1, "2.5"},
    {"r / 2", -1, "1.25"},
    {"2 ** 10", -1, "1024"},
    {"r ** 2", -1, "6.25"},
    {"-a", -1, "-10"},
    {"-r", -1, "-2.5"},
    {"-n", -1, "7"},
    // Precedence, grouping and prefix operators inside a level.
    {"a + b * c", -1, "22"},
    {"(a + b) * c", -1, "42"},
    {"a - b - c", -1, "3"},
    {"a * -b", -1, "-40"},
    {"-a * b", -1, "-40"},
    {"a - -b", -1, "14"},
    {"1 and not 0", -1, "1"},
    {"a > 5 and not b > 5", -1, "1"},
    {"a > 5 and b > 5 or c = 3", -1, "1"},
    {"not a = 10", -1, "0"},
    {"2 * 3 ** 2", -1, "36"},  // one level: left to right
    // Functions.
    {"abs(n)", -1, "7"},
    {"ln(1)", -1, "0"},
    {"log(1000)", -1, "3"},
    {"exp(0)", -1, "1"},
    {"floor(r)", -1, "2"},
    {"sqrt(16)", -1, "4"},
    {"cos(0)", -1, "1"},
    {"sin(0)", -1, "0"},
    {"tan(0)", -1, "0"},
    {"cot(1)", -1, "0.642093"},
    {"atan(0)", -1, "0"},
    {"asin(0)", -1, "0"},
    {"acos(1)", -1, "0"},
    {"round(r)", -1, "3"},
    {"min(r, 7, 1.5)", -1, "1.5"},
    {"max(r, 7, a)", -1, "10"},
    {"len(t)", -1, "3"},
    {"asc('A')", -1, "65"},
    {"chr(66)", -1, "'B'"},
    {"str(a)", -1, "'10'"},
    {"upper(t)", -1, "'ABC'"},
    {"lower('AbC')", -1, "'abc'"},
    {"ltrim(u)", -1, "'Xy '"},
    {"rtrim(u)", -1, "'  Xy'"},
    {"trim(u)", -1, "'Xy'"},
    {"substr('abcdef', 2, 3)", -1, "'bcd'"},
    {"index('abcabc', 'c')", -1, "3"},
    {"rindex('abcabc', 'c')", -1, "6"},
    {"val('2.25')", -1, "2.25"},
    {"date('1/31/2024')", -1, "20240131"},
    {"bool(1)", -1, "'TRUE'"},
    {"bool(0)", -1, "'FALSE'"},
    {"exists('')", -1, "0"},
    {"erase('')", -1, "0"},
    // The path parts wait for the file-name services (DefSplitPath).
    {"fname('d/x.txt')", -1, "error 533"},
    {"fext('d/x.txt')", -1, "error 533"},
    {"huge", -1, "1e+300"},
    {"size(rows)", -1, "3"},
    {"nameno('ab')", -1, "39"},
    {"datestr(20240131)", -1, "'01/31/24'"},
    // Conversions to the wanted type.
    {"a", kTypeReal, "10"},
    {"a", kTypeText, "'10'"},
    {"r", kTypeInt, "2"},
    {"r * 4", kTypeText, "'10'"},
    {"'2.75'", kTypeReal, "2.75"},
    {"'42'", kTypeInt, "42"},
    {"t", kTypeText, "'abc'"},
    {"40000", kTypeShort, "40000"},
    {"sqrt(a + 6)", kTypeInt, "4"},
    // Refused forms.
    {"t + 1", -1, "error 246"},
    {"a + 'x'", -1, "error 246"},
    {"t * t", -1, "error 246"},
    {"-t", -1, "error 245"},
    {"not r", -1, "error 245"},
    {"a +", -1, "error 249"},
    {"(a + b", -1, "error 146"},
    {"sqrt 4", -1, "error 257"},
    {"sqrt(4", -1, "error 146"},
    {"substr('ab' 1, 1)", -1, "error 252"},
    {"min(1, 2", -1, "error 252"},
    {"size 4", -1, "error 253"},
    {"size(4)", -1, "error 254"},
    {"size(a)", -1, "error 255"},
    {"zz + 1", -1, "error 259"},
};

// Each row becomes a test of its own, numbered by its position, so a row inserted in the middle
// renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionRuns, ::testing::ValuesIn(kCases));

}  // namespace

namespace {

TEST_F(Expression, IntegerLiteralsAreShortOnlyInShortContextAndRange) {
    // The type reported is short, yet the literal still takes a full 32-bit word behind opcode 26.
    ASSERT_EQ(Expr("300", kTypeShort), 0);
    EXPECT_EQ(type_, kTypeShort);
    EXPECT_EQ(RecordBytes(), Cat({Op(26, 300), {120}}));
    // Too large for a short: an integer, the same 32-bit word.
    ASSERT_EQ(Expr("40000 + 300", -1), 0);
    EXPECT_EQ(type_, kTypeInt);
    // 40000 is above 32767, the largest signed 16-bit value. Although a short is wanted, the
    // record is the plain literal with no conversion byte behind it.
    ASSERT_EQ(Expr("40000", kTypeShort), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(26, 40000), {120}}));
    // The minus in front applies to 300 alone, and the subtraction follows: -300 - 2 = -302.
    ASSERT_EQ(Expr("-300 - 2", kTypeShort), 0);
    EXPECT_EQ(Value(), "-302");
}

TEST_F(Expression, PrefixOperatorsInsideAPrecedenceLevel) {
    // The prefix operator is written directly behind its own operand and before the binary
    // operator: 30 acts on b, and only then does 45 join the result with a.
    ASSERT_EQ(Expr("a and not b"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)), {59}, Op(164, Addr(b_)), {59, 30, 45, 120}}));
    ASSERT_EQ(Expr("a * -b"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)), {59}, Op(164, Addr(b_)), {59, 31, 35, 120}}));
    EXPECT_EQ(Value(), "-40");
}

// Both orders need the integer a widened by a 6, but at different places. In a + r the need shows
// only once r is known to be real, yet the 6 must stand before r's code, while a is still on top
// of the stack. In r + a it simply follows a's own fetch.
TEST_F(Expression, MixedIntegerAndRealWidenTheLeftBehindItsCode) {
    const std::uint32_t r = Var("r", 0);
    SetReal(r, 0.5f);
    ASSERT_EQ(Expr("a + r"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)), {59, 6}, Op(164, Addr(r)), {61, 41, 120}}));
    EXPECT_EQ(Value(), "10.5");
    ASSERT_EQ(Expr("r + a"), 0);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(r)), {61}, Op(164, Addr(a_)), {59, 6, 41, 120}}));
}

TEST_F(Expression, ARecordThatPassesTheCodeBufferWritesNothing) {
    Runtime& rt = Rt();
    // The word at this index takes the code word, which leaves two words, or 8 bytes, for the
    // record. The text alone has 12 characters, so it cannot fit. The pattern put into both words
    // beforehand makes a stray write visible.
    const std::uint32_t last = rt.code.capacity - 3;  // two words of room
    AreaPut(rt.code, last + 1, 0x5A5A5A5A);
    AreaPut(rt.code, last + 2, 0x5A5A5A5A);
    Line("'twelve chars'");
    rt.emit_index = last;
    AreaPut(rt.code, last, kJobExpression);
    ++rt.emit_index;
    // The record's bytes begin behind the code word, so the emit index has to be moved past it
    // before this call.
    CmpBeginByteCode();
    CmpExpressionCore(0, -1);
    EXPECT_EQ(rt.error, 562);
    // A refused record leaves the index where the record began, so the second half of the test can
    // start again from the same place.
    EXPECT_EQ(rt.emit_index, last + 1);
    EXPECT_EQ(CodeAt(last + 1), 0x5A5A5A5A);
    EXPECT_EQ(CodeAt(last + 2), 0x5A5A5A5A);
    // One byte fits exactly at the end, the next does not.
    rt.error = 0;
    // Eight bytes fill the two words exactly and raise no error. The ninth is refused, and the
    // index then stands at the capacity, which is last + 3.
    CmpBeginByteCode();
    for (int i = 0; i < 8; ++i)
        CmpEmitByte(7);
    EXPECT_EQ(rt.error, 0);
    CmpEmitByte(9);
    EXPECT_EQ(rt.error, 562);
    EXPECT_EQ(rt.emit_index, last + 3);
}

// Puts two real variables over a set of three rows; x holds 1.5, 2.5 and 3.5. The tests below
// compute from these, and y is the usual target.
class Scopes : public Expression {
  protected:
    void SetUp() override {
        Expression::SetUp();
        rows_ = Set("rows", 3);
        // The order of these two declarations matters: with the range check off, one test stores
        // through x(4) and expects to find the value in y(1).
        x_ = Var("x", 0, {static_cast<std::int32_t>(rows_)});
        y_ = Var("y", 0, {static_cast<std::int32_t>(rows_)});
        for (int i = 0; i < 3; ++i)
            SetReal(x_, 1.5f + static_cast<float>(i), i);
    }
    std::uint32_t rows_ = 0, x_ = 0, y_ = 0;
};

// File-backed variables are reached through their symbols with 29 instead of through an address
// with 164. The fetch and the store differ accordingly: 69 and 112 here, against 61 and 104 in the
// next test, whose data has a fixed place.
TEST_F(Scopes, AssignmentOverTheDummiesOfItsTarget) {
    FileBacked(x_);
    FileBacked(y_);
    ASSERT_EQ(Statement("y(i) = x(i) * 2"), 0);
    // The 26 with word 1 is the stride of the only dimension. Target and operand use the same i,
    // so their subscripts compile to the same bytes.
    const Bytes element = {167, 1, 26, 1, 0, 0, 0, 143};
    const Bytes body =
        Cat({Op(29, y_), element, Op(29, x_), element, {69}, Op(26, 2), {6, 37, 112}});
    // The body has 35 bytes and the closing 99 with its word has 5, so the distance is 40. The
    // same number stands in the loop's head and in the jump at its end, so both have to change
    // together when the body grows.
    const auto loop = static_cast<std::uint32_t>(body.size() + 5);
    EXPECT_EQ(RecordBytes(), Cat({{100, 1}, Word(rows_), Word(loop), body, Op(99, loop), {120}}));
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_FLOAT_EQ(Real(y_, 0), 3.0f);
    EXPECT_FLOAT_EQ(Real(y_, 1), 5.0f);
    EXPECT_FLOAT_EQ(Real(y_, 2), 7.0f);
}

// Without a list the target's own sets supply the subscripts, and x, which has the same set, is
// subscripted by them too. A plain variable as target opens no such scope, which is why a = x is
// refused with 215 in the table below.
TEST_F(Scopes, ATargetWithoutListLoopsOverItsOwnSets) {
    ASSERT_EQ(Statement("y = x + 1"), 0);
    // Data at a fixed place: value-area indices, 58 + k and 101 + k.
    const Bytes element = {167, 1, 26, 1, 0, 0, 0, 168};
    // For a real k is 3, so the fetch is 58 + 3 = 61 and the store 101 + 3 = 104. An integer has k
    // = 1, which gives the 59 and 102 seen in other tests.
    const Bytes body = Cat(
        {Op(164, Addr(y_)), element, Op(164, Addr(x_)), element, {61}, Op(26, 1), {6, 41, 104}});
    const auto loop = static_cast<std::uint32_t>(body.size() + 5);
    EXPECT_EQ(RecordBytes(), Cat({{100, 1}, Word(rows_), Word(loop), body, Op(99, loop), {120}}));
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_FLOAT_EQ(Real(y_, 0), 2.5f);
    EXPECT_FLOAT_EQ(Real(y_, 2), 4.5f);
}

TEST_F(Scopes, SubscriptsAndStridesOfTwoDimensions) {
    // The room differs from both element counts, so a mix-up of the dimensions shows. m(2, 2) is
    // cell 1 + 1 * 3 = 4, counted from 0; with the dimensions swapped and the room as stride it
    // would be 1 + 1 * 4 = 5.
    const std::uint32_t cols = Set("cols", 2, 4);  // room for 4: the stride
    const std::uint32_t m =
        Var("m", -1, {static_cast<std::int32_t>(rows_), static_cast<std::int32_t>(cols)});
    // The second subscript is an expression, 3 - 1, so the target's place is computed when the
    // record runs.
    ASSERT_EQ(Statement("m(2, 3 - 1) = 7"), 0);
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(m, 1 + 1 * 3), 7) << "the first dimension varies fastest";
    ASSERT_EQ(Expr("m(2, 2) + 1"), 0);
    EXPECT_EQ(Value(), "8");
}

// Computed subscripts are checked as they run (213 and the variable, before
// the strides): one outside its set is error 558 and stores nothing. With
// the check off, x(4) is the next variable's first cell.
TEST_F(Scopes, ASubscriptOutsideItsSetIsRefusedAsItRuns) {
    struct Case {
        const char* line;
        bool check;
        int error;
        float x3, y1;  // x(3) and y(1) afterwards
    };
    // Both sides of an assignment are covered: x(0) and x(4) fail on the store, x(5 - 1) on the
    // fetch, and then y(1) keeps its 0. x(2 + 1) comes to 3, the last valid element, and must be
    // accepted.
    const Case cases[] = {
        {"x(4) = 9", true, 558, 3.5f, 0.0f},   {"x(0) = 9", true, 558, 3.5f, 0.0f},
        {"x(2 + 1) = 9", true, 0, 9.0f, 0.0f}, {"y(1) = x(5 - 1)", true, 558, 3.5f, 0.0f},
        {"x(4) = 9", false, 0, 3.5f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Rows of the table overwrite x(3) or y(1), so both are put back before each one.
        SetReal(x_, 3.5f, 2);
        SetReal(y_, 0.0f, 0);
        // The switch has to be set before the statement is compiled, because the check is code in
        // the record: byte 213 is there or it is not, and running the record does not consult the
        // switch in this test.
        Cs().expr.range_check = c.check;
        ASSERT_EQ(Statement(c.line), 0);
        const Bytes bytes = RecordBytes();
        EXPECT_EQ(std::find(bytes.begin(), bytes.end(), 213) != bytes.end(), c.check);
        Run();
        EXPECT_EQ(Rt().error, c.error);
        // Cleared by hand so that the next row starts without the 558 of this one.
        Rt().error = 0;
        EXPECT_FLOAT_EQ(Real(x_, 2), c.x3);
        EXPECT_FLOAT_EQ(Real(y_, 0), c.y1);
    }
}

struct Refusal {
    const char* line;
    int error;
};

class ScopeRefusals : public Scopes, public ::testing::WithParamInterface<Refusal> {};

// Nothing is run here: these errors come from compiling, unlike the 558 above, which a record
// raises only as it runs.
TEST_P(ScopeRefusals, Error) {
    EXPECT_EQ(Statement(GetParam().line, 30, 12), GetParam().error) << GetParam().line;
}

// The first item decides how a list is read. After the name i the list is one of dummies, so a 2
// behind it is refused with 242. After the number 1 it is one of subscripts; y has a single
// dimension, so ')' is expected where the comma stands, and the error is 146.
const Refusal kScopeRefusals[] = {
    {"y(i, j) = 1", 243},  // more dummies than dimensions
    {"y(i, j = 1", 243},   // the list is not closed
    {"y(i, a) = 1", 244},  // a variable cannot be a dummy
    {"y(i, 2) = 1", 242},  // a dummy must be a name
    {"y(i) 1", 267},       // '=' missing
    {"y(1) = 2 3", 268},   // words left
    {"y(1 = 2", 146},      // ')' missing
    {"y(1, 2) = 2", 146},  // more subscripts than dimensions
    {"a = x", 215},        // dimensions outside a scope
    {"rows = 1", 265},     // not a variable
    {"= 1", 263},          // no name
};

INSTANTIATE_TEST_SUITE_P(Table, ScopeRefusals, ::testing::ValuesIn(kScopeRefusals));

}  // namespace

namespace {

TEST_F(Expression, ConditionRecordOfABlock) {
    // The record has 5 + 1 + 5 + 4 = 15 bytes, which take 4 words behind the code word. Running it
    // leaves 1 or 0 in the accumulator as a real.
    ASSERT_EQ(Statement("a > 0", kJobDoIf, 12), 0);
    EXPECT_EQ(CodeAt(kStart), kJobExpression);
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)), {59}, Op(26, 0), {49, 53, 121, 120}}));
    EXPECT_EQ(Rt().emit_index, kStart + 1 + 4) << "the command loop writes the header behind it";
    Run();
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(AccumReal(), 1.0);
    // Both halves are false, as 10 is not below 0 and 4 is not 3, so the 1.0 of the first
    // condition must have been replaced.
    ASSERT_EQ(Statement("a < 0 or b = c", kJobDoWhile, 12), 0);
    Run();
    EXPECT_EQ(AccumReal(), 0.0);
}

TEST_F(Expression, ReturnLeavesItsValueInTheAccumulatorThenCode8) {
    ASSERT_EQ(Statement("a + 1", 24, 12), 0);
    // The sum is computed on integers by 39 and converted by 6 afterwards, so the accumulator
    // holds a real 11.
    EXPECT_EQ(RecordBytes(), Cat({Op(164, Addr(a_)), {59}, Op(26, 1), {39, 6, 147, 120}}));
    const std::uint32_t end = Rt().emit_index;
    EXPECT_EQ(CodeAt(end - 1), kJobReturn);
    Run();
    EXPECT_EQ(AccumReal(), 11.0);
    // With no value there is no expression record at all, only the return code in the first word.
    ASSERT_EQ(Statement("", 24, 12), 0);
    EXPECT_EQ(CodeAt(kStart), kJobReturn);
    EXPECT_EQ(Rt().emit_index, kStart + 1);
}

TEST_F(Expression, BlocksOverASet) {
    const std::uint32_t rows = Set("rows", 3);
    const auto set = static_cast<std::int32_t>(rows);
    Cs().ws.block_chain = 0;
    ASSERT_EQ(Statement("rows", 25, 12), 0);
    // The header takes seven words and names its set in word 3. Words 1 and 2 are still 0, because
    // the block is open and its end is not known yet.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CodeAt(kStart + i), (std::vector<std::int32_t>{29, 0, 0, set, 0, 0, 0}[i]));
    EXPECT_EQ(Cs().ws.block_chain, kStart);
    EXPECT_EQ(Rt().emit_index, kStart + 7);
    // The open block above left its start in the chain. Clearing it keeps the next statement from
    // being linked to that block and makes the later check for 0 meaningful.
    Cs().ws.block_chain = 0;
    // The condition's record starts right behind the seven header words. This form is complete in
    // one statement, so its end is filled in at once: word 2 leads to the word behind the loop
    // step.
    ASSERT_EQ(Statement("rows if a > 2", kJobSelectIf, 12), 0);
    EXPECT_EQ(CodeAt(kStart), kJobSelectIf);
    EXPECT_EQ(CodeAt(kStart + 3), set);
    EXPECT_EQ(CodeAt(kStart + 7), kJobExpression);
    EXPECT_EQ(CodeAt(Rt().emit_index - 1), kJobLoopStep);
    EXPECT_EQ(CodeAt(kStart + 2), static_cast<std::int32_t>(Rt().emit_index))
        << "the loop ends at its code 35";
    EXPECT_EQ(Cs().ws.block_chain, 0u) << "no END closes it";
    Cs().ws.block_chain = 0;
    // The error tells what stood in place of the set: 264 for a variable, 263 for something that
    // is no name and 265 for an unknown name. Words behind a valid set give 266.
    EXPECT_EQ(Statement("a", 25, 12), 264);
    EXPECT_EQ(Statement("1", 25, 12), 263);
    EXPECT_EQ(Statement("rows 1", 25, 12), 266);
    EXPECT_EQ(Statement("rows when a", kJobSelectIf, 12), 146) << "no IF: a selection list";
    EXPECT_EQ(Statement("zz", 25, 12), 265);
}

TEST_F(Expression, BodyOfThreeLinesIsThreeLinkedRecords) {
    Runtime& rt = Rt();
    Cs().ws.statement_start = kStart;
    rt.emit_index = kStart + 5;  // the definition's statement, taken back
    // The first call compiles no expression. It moves the emit index back to the statement's
    // start, keeps one word there for the first link and asks for the next line through the
    // suspend code.
    CompileBodyExpression();
    EXPECT_EQ(rt.suspend_code, 46);
    EXPECT_EQ(rt.emit_index, kStart + 1);
    const char* lines[] = {"a + 1", "b * 2.5", "(c)"};
    for (const char* line : lines) {
        // The test plays the command loop here. Clearing the code first proves that the 46 seen
        // afterwards was set by this call and not left from the one before.
        rt.suspend_code = 0;
        Line(line);
        CompileBodyExpression();
        ASSERT_EQ(rt.error, 0) << line;
        EXPECT_EQ(rt.suspend_code, 46);
    }
    rt.suspend_code = 0;
    Line("end");
    // The line "end" closes the body: no further line is asked for, and the pending link is
    // cleared.
    CompileBodyExpression();
    EXPECT_EQ(rt.suspend_code, 0);
    EXPECT_EQ(Cs().expr.body_link, 0u);
    // Link words from the statement start: each leads to the next, behind
    // its record; the last is 0.
    std::vector<double> values;
    std::uint32_t link = kStart;
    // A link of 0 ends the walk. The guard stops it after five steps, so a chain that runs in a
    // circle fails the comparison below instead of hanging the test.
    for (int guard = 0; CodeAt(link) != 0 && guard < 5; ++guard) {
        const auto next = static_cast<std::uint32_t>(CodeAt(link));
        EXPECT_EQ(CodeAt(link + 1), kJobExpression);
        Run(link + 1);
        EXPECT_EQ(rt.error, 0);
        values.push_back(AccumReal());
        EXPECT_GT(next, link + 1);
        link = next;
    }
    EXPECT_EQ(values, (std::vector<double>{11.0, 10.0, 3.0}));
    // Words left on a line.
    CompileBodyExpression();
    // The call before this line opened a new body. The record for a is complete when b follows,
    // which is error 278 in a body, where an assignment reports 268.
    Line("a b");
    rt.suspend_code = 0;
    CompileBodyExpression();
    EXPECT_EQ(rt.error, 278);
}

TEST_F(Expression, DepthIsBoundBeforeTheOperandStackCouldOverflow) {
    // Nesting: the deepest accepted expression runs; one more is refused.
    std::string accepted;
    // Grows the nesting by one pair of parentheses at a time until the compiler refuses. With n
    // pairs the line is a sum of n + 1 ones, so its value tells how deep it was.
    for (int n = 1;; ++n) {
        std::string line = "1";
        for (int i = 0; i < n; ++i)
            line = "1 + (" + line + ")";
        const int error = Expr(line);
        if (error != 0) {
            EXPECT_EQ(error, 268);
            EXPECT_GE(n, 20);
            break;
        }
        accepted = line;
        // Ends the test if no limit shows up by 200 levels; otherwise the loop would go on without
        // end.
        ASSERT_LT(n, 200);
    }
    // The last line compiled was the refused one, so the accepted line is compiled again before it
    // runs. A value above 20 means at least 20 levels of nesting were really computed.
    ASSERT_EQ(Expr(accepted), 0);
    EXPECT_GT(std::stoi(Value()), 20);
    // Bytes: texts of 252 characters, three held at once fit, four do not.
    SetText(Var("w", 252), "ab");
    // The parentheses keep every left operand waiting on the stack until the innermost one is
    // loaded. The space counted is the declared 252 characters, not the two that w holds, so a
    // fourth w is refused although the result would be short.
    ASSERT_EQ(Expr("w + (w + (w))"), 0);
    EXPECT_EQ(Value(), "'ababab'");
    EXPECT_EQ(Expr("w + (w + (w + (w)))"), 268);
    // No operator leaves a left operand waiting here, and the depth of the calls is refused all
    // the same.
    EXPECT_EQ(Expr("sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt("
                   "sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt("
                   "sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt(sqrt("
                   "sqrt(sqrt(sqrt(sqrt(1)))))))))))))))))))))))))))))))))))))))))))))))))"),
              268);
}

}  // namespace

namespace {

class Elements : public Expression {
  protected:
    // A set whose value variable, of `type`, holds the elements.
    std::uint32_t LabelledSet(const char* name, std::int32_t type, int n) {
        // The variable is declared over the set, so the set must exist first, and the link from
        // the set to the variable is written last. Without that link the elements would have no
        // values to be looked up by. The caller fills them in through var_.
        const std::uint32_t set = Set(name, n);
        const std::uint32_t var =
            Var((std::string(name) + "v").c_str(), type, {static_cast<std::int32_t>(set)});
        SetWord(set, symw::kSetValueVariable, static_cast<std::int32_t>(var));
        var_ = var;
        return set;
    }
    // Folds both outcomes into one number for the tables: a position counted from 1, or the error
    // code made negative.
    int Index(std::uint32_t set, const std::string& line, int raw = 0) {
        Line(line);
        const int p = CmpSetElementIndex(set, raw);
        return Rt().error != 0 ? -Rt().error : p;
    }
    std::uint32_t var_ = 0;
};

TEST_F(Elements, NumbersWithinAHalfHundredth) {
    const std::uint32_t s = LabelledSet("years", 0, 3);
    // 2.254 and 2.2451 lie less than 0.005 from 2.25 and match, while 2.256 is 0.006 away and does
    // not. A whole number that matches no value is taken as a position: 3 finds the third element,
    // whose value is 10, and 4 is past the end, hence 241.
    const float values[] = {1.5f, 2.25f, 10.0f};
    for (int i = 0; i < 3; ++i)
        SetReal(var_, values[i], i);
    const std::pair<const char*, int> cases[] = {
        {"2.25", 2}, {"2.254", 2}, {"2.2451", 2}, {"2.256", -237}, {"10", 3},
        {"3", 3},    {"4", -241},  {"x", -237},   {"'q'", -237},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(Index(s, line), want) << line;
}

TEST_F(Elements, NamesMayBeginWithADigit) {
    const std::uint32_t s = LabelledSet("dirs", -2, 3);
    const char* names[] = {"north", "south", "2nd"};
    for (int i = 0; i < 3; ++i)
        Cell(var_, i) = namestest::Pn(names[i]);
    // Upper and lower case are the same. "2nd" is read as one name and finds the third element,
    // while "2" matches no name and counts as a position. A position past the end gives 241, an
    // unknown name 238.
    const std::pair<const char*, int> cases[] = {
        {"south", 2}, {"SOUTH", 2}, {"2nd", 3}, {"east", -238}, {"2", 2}, {"9", -241},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(Index(s, line), want) << line;
}

TEST_F(Elements, TextsBlankPaddedQuotedUnquotedOrRaw) {
    const std::uint32_t s = LabelledSet("hues", 6, 2);
    // Six characters are padded to 8 bytes, so an element takes two cells and element i starts at
    // cell 2 * i.
    const char* texts[] = {"Blue  ", "Green "};
    for (int i = 0; i < 2; ++i)
        std::memcpy(&Cell(var_, 2 * i), (std::string(texts[i]) + "  ").data(), 8);
    EXPECT_EQ(Index(s, "Green"), 2);
    EXPECT_EQ(Index(s, "'Blue'"), 1);
    EXPECT_EQ(Index(s, "Blue-Green"), 1) << "an unquoted text ends at '-'";
    // Only the four characters of Blue are used up, and the '-' is left for whoever reads on.
    EXPECT_EQ(Rt().scan_position, 4);
    EXPECT_EQ(Index(s, "Green xyz", 1), 2) << "raw: six characters, trailing blanks cut";
    EXPECT_EQ(Index(s, "Red"), -239);
    EXPECT_EQ(Index(s, "2"), 2);
    // An empty set has an error of its own, 240, whatever the line asks for.
    EXPECT_EQ(Index(Set("none", 0), "1"), -240);
}

TEST_F(Elements, TextsPaddedWithNulsAreFoundByName) {
    const std::uint32_t s = LabelledSet("tints", 6, 3);
    // The initializer fills the rest of each row with NULs, so all 8 bytes copied below are
    // defined. "Re" must not match "Red": the whole label counts, not its beginning.
    const char labels[3][8] = {"Red", "Olive", "Teal"};  // NUL-padded to 8 bytes
    for (int i = 0; i < 3; ++i)
        std::memcpy(&Cell(var_, 2 * i), labels[i], 8);
    const std::pair<const char*, int> cases[] = {
        {"Olive", 2}, {"'Teal'", 3}, {"Red", 1}, {"Re", -239}, {"Olive ", 2},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(Index(s, line), want) << line;
}

TEST_F(Elements, SelectionListsMakeTheMemberList) {
    const std::uint32_t rows = Set("rows", 5);
    ASSERT_EQ(Statement("rows (2, 4-5)", kJobSelectIf, 12), 0);
    // The operand of opcode 27 is the bit pattern of a 32-bit float, so the expected word is
    // copied from the float's bytes and not converted to an integer.
    auto single = [](float f) {
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    // The single element 2 is followed by 119, whereas the range 4-5 puts down both of its ends
    // before the 122.
    EXPECT_EQ(RecordBytes(), Cat({Op(163, rows),
                                  {117, 118},
                                  Op(27, single(2)),
                                  {119},
                                  Op(27, single(4)),
                                  Op(27, single(5)),
                                  {122, 120}}));
    Run();
    ASSERT_EQ(Rt().error, 0);
    // Word 0 of the list is the count and the members follow as positions: 3, then 2, 4 and 5. The
    // address is read once and used again after later selections, which rewrite the same list.
    const auto list = static_cast<std::uint32_t>(SetMemberList(rows));
    EXPECT_EQ(SymWord(list, 0), 3);
    EXPECT_EQ(SymWord(list, 1), 2);
    EXPECT_EQ(SymWord(list, 2), 4);
    EXPECT_EQ(SymWord(list, 3), 5);
    ASSERT_EQ(Statement("rows all", kJobSelectIf, 12), 0);
    Run();
    EXPECT_EQ(SymWord(list, 0), 5);
    const std::uint32_t cols = Set("cols", 2);
    ASSERT_EQ(Statement("rows (1), cols (2)", kJobSelectIf, 12), 0);
    Run();
    EXPECT_EQ(SymWord(list, 0), 1);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(SetMemberList(cols)), 1), 2);
    // A comma with nothing behind it gives 260, a variable in place of a set 261, and an element
    // beyond the five rows 241.
    EXPECT_EQ(Statement("rows (1,)", kJobSelectIf, 12), 260);
    EXPECT_EQ(Statement("rows (1), a (1)", kJobSelectIf, 12), 261);
    EXPECT_EQ(Statement("rows (7)", kJobSelectIf, 12), 241);
}

// Argument and kind go to CmpExpression unchanged, and they decide how the same words compile. The
// line "a" is a fetched value in one row, an address in another (174 in place of the 59) and a
// bare symbol in a third.
struct OperandCase {
    int argument;
    int kind;
    const char* line;
    const char* code;  // the record's bytes as "op word ..." or "error N"
};

class Operands : public Expression, public ::testing::WithParamInterface<OperandCase> {};

// The record's bytes, opcodes with a word operand written as "op:word".
std::string Show(const Bytes& b) {
    // Turns bytes into text by walking from opcode to opcode. The ones tested for carry a 4-byte
    // word, 28 carries a length and that many characters, and anything else is printed as a single
    // number. An opcode with another kind of operand has to be added here before it can be used in
    // the table.
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (!s.empty()) s += ' ';
        s += std::to_string(b[i]);
        const int op = b[i];
        if ((op == 26 || op == 27 || op == 29 || op == 163 || op == 164 || op == 213) &&
            i + 4 < b.size()) {
            // Puts the word together low byte first, the reverse of Op.
            const std::uint32_t w = static_cast<std::uint32_t>(b[i + 1]) | b[i + 2] << 8 |
                                    b[i + 3] << 16 | static_cast<std::uint32_t>(b[i + 4]) << 24;
            s += ":" + std::to_string(w);
            i += 4;
        } else if (op == 28 && i + 1 < b.size()) {
            // Skips the length byte as well as the characters, so text bytes are not mistaken for
            // opcodes.
            const int n = b[i + 1];
            s += ":'" +
                 std::string(b.begin() + static_cast<long>(i) + 2,
                             b.begin() + static_cast<long>(i) + 2 + n) +
                 "'";
            i += 1 + static_cast<std::size_t>(n);
        }
    }
    return s;
}

TEST_P(Operands, Compile) {
    const OperandCase& c = GetParam();
    // A negative dimension is a fixed size, here 2 by 2, where a positive one would name a set.
    const std::uint32_t m = Var("m", -1, {-2, -2});
    FileBacked(Var("f", -1));
    Set("rows", 3);
    Runtime& rt = Rt();
    Line(c.line);
    // The record is opened by hand because CmpExpression compiles a single operand into a record
    // already begun. It is not closed either, so the codes in the table lack the final 120.
    rt.emit_index = kStart;
    AreaPut(rt.code, kStart, kJobExpression);
    ++rt.emit_index;
    CmpBeginByteCode();
    CmpExpression(c.argument, c.kind);
    if (rt.error != 0) {
        EXPECT_EQ("error " + std::to_string(rt.error), c.code) << c.line;
        return;
    }
    // Words that are symbols, addresses and names are shown by name.
    const std::pair<std::string, std::uint32_t> names[] = {
        {"A", Addr(a_)},
        {"a", a_},
        {"rows", CmpLookupName(namestest::Pn("rows"), kRefSet)},
        {"m", m},
        {"M", Addr(m)},
        {"foo", static_cast<std::uint32_t>(namestest::Pn("foo"))},
        {"newnam", static_cast<std::uint32_t>(namestest::Pn("newname"))},
    };
    std::string got;
    std::istringstream in(Show(RecordBytes()));
    // Tokens are split at blanks and joined again with one, so 'two words' passes through as two
    // pieces. The test for a quote keeps texts away from the number conversion.
    for (std::string token; in >> token;) {
        const std::size_t colon = token.find(':');
        if (colon != std::string::npos && token[colon + 1] != '\'') {
            const auto w = static_cast<std::uint32_t>(std::stoul(token.substr(colon + 1)));
            // Opcode 26 is left out here because its word is mostly a plain number: a literal 2
            // must stay 2 even if some symbol has that number. The step below replaces such words
            // only above 1000, where the coded names are expected.
            for (const auto& [n, v] : names)
                if (v == w && token.substr(0, colon) != "26")
                    token = token.substr(0, colon + 1) + n;
            if (token.substr(0, colon) == "26" && w > 1000)
                for (const auto& [n, v] : names)
                    if (v == w) token = token.substr(0, colon + 1) + n;
        }
        got += (got.empty() ? "" : " ") + token;
    }
    EXPECT_EQ(got, c.code) << c.line;
}

// In the m(2, 1) row both subscripts are put down first and checked together by 213. The strides
// follow from the last dimension to the first: 2 for the second, 1 for the first.
const OperandCase kOperandCases[] = {
    {2, 0, "a + 1", "164:A 59 26:1 39"},
    {4, 0, "a", "164:A 59 6"},
    {1, 0, "a", "164:A 59 157"},
    {0, 0, "'x'", "28:'x'"},
    {0, 2, "'two words'", "28:'two words'"},
    {0, 2, "bare words", "28:'bare'"},
    {2, 1, "a", "164:A 174"},
    {2, 1, "m(2, 1)", "164:M 26:2 26:1 213:m 26:2 143 26:1 143 174"},
    {2, 1, "f", "error 216"},  // a file's data has no fixed address
    {2, 1, "a + 1", "error 216"},
    {4, 1, "a", "error 216"},
    {2, 1, "1", "error 213"},
    {5, 5, "foo", "26:foo"},
    {5, 5, "1", "error 213"},
    {9, 5, "a * 2", "164:A 59 26:2 35"},
    {9, 6, "Hello", "28:'Hello'"},
    {11, 6, "a", "163:a"},
    {11, 6, "m", "error 215"},
    {11, 6, "rows", "error 214"},
    {0, 6, "newname", "26:newnam"},
    {0, 6, "a", "error 217"},
    {2, 6, "rows", "error 216"},
    {1, 6, "rows", "163:rows"},
    {1, 6, "1", "error 213"},
    {2, 4, "rows", "error 276"},
    {2, 0, "", "error 212"},
};

INSTANTIATE_TEST_SUITE_P(Table, Operands, ::testing::ValuesIn(kOperandCases));

}  // namespace

namespace {

TEST_F(Expression, OperandsOfOneRecordShareTheOperandStack) {
    // A statement's operands stay on the stack for its operation: four
    // texts of 252 characters do not fit together; a new record starts
    // empty.
    SetText(Var("w", 252), "ab");
    Runtime& rt = Rt();
    // Only blanks separate the operands. No operator follows a w, so each call stops behind its
    // own and the next one reads on from there.
    Line("w w w w");
    AreaPut(rt.code, kStart, kJobExpression);
    rt.emit_index = kStart + 1;
    CmpBeginByteCode();
    for (int i = 0; i < 3; ++i) {
        CmpExpression(1, 0);
        ASSERT_EQ(rt.error, 0) << i;
    }
    // Three texts of 252 characters take 756 bytes and were accepted; the fourth would bring them
    // to 1008.
    CmpExpression(1, 0);
    EXPECT_EQ(rt.error, 268);
    rt.error = 0;
    Line("w");
    rt.emit_index = kStart + 1;
    // Starting a record resets the count of what is held. Without it this w would be added to the
    // three from before and refused as well.
    CmpBeginByteCode();
    CmpExpression(1, 0);
    EXPECT_EQ(rt.error, 0);
}

}  // namespace

namespace {

TEST_F(Expression, AnElementsAddressIsItsValueAreaWord) {
    const std::uint32_t m = Var("m", -1, {-3, -2});
    Runtime& rt = Rt();
    // With fixed sizes 3 and 2, element (2, 2) is cell 1 + 1 * 3 = 4 behind the variable's first,
    // which is the sum in the expectation below.
    Line("m(2, 2)");
    AreaPut(rt.code, kStart, kJobExpression);
    rt.emit_index = kStart + 1;
    CmpBeginByteCode();
    CmpExpression(2, 1);
    ASSERT_EQ(rt.error, 0);
    CmpEndByteCode();
    const std::uint32_t sp = Run();
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(WordAt(sp)), rt.values.Offset(Addr(m) + 1 + 1 * 3));
    // The stack grows downwards from its end, so 4 bytes in use are one word: the subscripts have
    // been taken off again.
    EXPECT_EQ(rt.stack_end - sp, 4u) << "the address alone is left";
}

}  // namespace

namespace {

TEST_F(Expression, TheStoreFollowsTheTargetNotTheValue) {
    const std::uint32_t f = Var("f", -1);
    FileBacked(f);
    Cell(f) = 5;
    ASSERT_EQ(Statement("a = f + 1"), 0);
    // The last byte is the closing 120, so the store is the one before it. For an integer k is 1:
    // 101 + 1 = 102 here, and 109 + 1 = 110 when the file-backed f is the target.
    EXPECT_EQ(RecordBytes().end()[-2], 102) << "a's value-area index: 101 + k";
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(a_), 6);
    // Uses the 6 just stored in a, so the expected 12 also depends on the first statement having
    // run.
    ASSERT_EQ(Statement("f = a * 2"), 0);
    EXPECT_EQ(RecordBytes().end()[-2], 110) << "f's reference: 109 + k";
    Run();
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(Cell(f), 12);
}

}  // namespace

namespace {

TEST_F(Expression, CommasStayTokensWhateverTheScannerWasSetTo) {
    // Both scanner settings are put to values that would disturb an expression, as other callers
    // of the scanner may leave them.
    Cs().comma_skip = true;
    Cs().name_threshold = kNameThresholdDigits;
    // The error is 246, for adding a text to a number, and not 252 for a bad argument list: the
    // commas were seen. Had this refused line left the settings changed, the next one would save
    // and restore the wrong values, and the checks at the end would show it.
    ASSERT_EQ(Expr("min(a, 2.5) + substr('abc', 2, 1) + 1", -1), 246);
    ASSERT_EQ(Expr("max(a, b, c) + index('abc', 'c')"), 0);
    EXPECT_EQ(Value(), "13");
    EXPECT_TRUE(Cs().comma_skip) << "put back as it was";
    EXPECT_EQ(Cs().name_threshold, kNameThresholdDigits);
}

}  // namespace
