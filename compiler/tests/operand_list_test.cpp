// Operand lists compiled into a real runtime's code buffer: numbers with
// repeats, names, references of the program and of interface segments,
// counts, "*", optional lists taken back, and the code buffer's limits.
#include "compiler/operands/operand_list.h"

#include <cstring>

#include "compiler/names/names.h"
#include "compiler/tests/names_fixture.h"
#include "runtime/hooks/hook.h"

namespace {

using namestest::Member;
using namestest::ObjectRecord;
using namestest::Pn;

// Gives the bit pattern of a float as a code word. Code words are 32-bit integers, so expected
// numbers are compared bit for bit; F(1) is 0x3F800000, not 1. The copy by memcpy avoids reading a
// float through an integer pointer.
std::int32_t F(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

class OperandList : public namestest::NamesFixture {
  protected:
    // Compiles the line as a list; gives the words written.
    std::vector<std::int32_t> Compile(const std::string& text, int kind, int count) {
        Line(text);
        // The list is compiled at word 20 and the loop below reads back from word 20, so the two
        // numbers must change together. A list that writes nothing gives an empty vector.
        Rt().emit_index = 20;
        CmpOperandList(kind, count);
        std::vector<std::int32_t> out;
        for (std::uint32_t i = 20; i < Rt().emit_index; ++i)
            out.push_back(CodeAt(i));
        return out;
    }
    using Words = std::vector<std::int32_t>;
};

TEST_F(OperandList, NumbersNamesAndCounts) {
    // With count -1 the first word written is the number of items: "(1, 2.5, 3)" gives 3 and then
    // three floats. With a positive count the items stand alone, so "3*2.5" for count 3 gives 2.5
    // three times. Kind -3 writes hundredths (2.5 becomes 250), and kind -4 writes a date as year
    // * 10000 + month * 100 + day.
    const struct {
        const char* line;
        int kind, count;
        Words words;
    } cases[] = {
        {"(1, 2.5, 3)", 0, -1, {3, F(1), F(2.5f), F(3)}},
        {"= (1 2)", 0, -1, {2, F(1), F(2)}},
        {"*", 0, -1, {-1}},
        {"3*2.5", 0, 3, {F(2.5f), F(2.5f), F(2.5f)}},
        {"(2*1, 4)", 0, -1, {3, F(1), F(1), F(4)}},
        {"7", 0, 1, {F(7)}},
        {"4 5 6", 0, -1, {3, F(4), F(5), F(6)}},
        {"(alpha, -beta, 12x)", -2, -1, {3, Pn("alpha"), -Pn("beta"), Pn("12x")}},
        {"(3, 2.5)", -3, -1, {2, 300, 250}},
        {"(5, -)", -1, -1, {}},
        {"(12/25/2024)", -4, -1, {1, 20241225}},
        {"", 1, 0, {0}},
    };
    for (const auto& c : cases) {
        const Words w = Compile(c.line, c.kind, c.count);
        // A case without words stands for a refused line. It checks that some error is set, not
        // which one, and compares no words.
        if (c.words.empty()) {
            EXPECT_NE(Rt().error, 0) << c.line;
            continue;
        }
        EXPECT_EQ(Rt().error, 0) << c.line;
        EXPECT_EQ(w, c.words) << c.line;
    }
}

TEST_F(OperandList, Errors) {
    Symbol(2, "v");
    Symbol(5, "proc");
    // The same text can fail differently by kind: "(2.5)" gives 271, 273 or 274 for kinds -1, 2
    // and 1. The symbols v and proc are of types 2 and 5, so each is refused where the other's
    // type is wanted.
    const struct {
        const char* line;
        int kind, count, error;
    } cases[] = {
        {"(1, 2)", 0, 3, 285},
        {"3*2.5", 0, 2, 285},
        {"(1, x)", 0, -1, 272},
        {"", -2, -1, 270},
        {"(2.5)", -1, -1, 271},
        {"(2.5)", 2, -1, 273},
        {"(2.5)", 1, -1, 274},
        {"(+)", 2, -1, 275},
        {"(v)", 5, -1, 276},
        {"(proc)", 2, -1, 277},
        {"(proc)", 11, -1, 278},
        {"(1 + 2)", 14, -1, kErrNotAvailable},
        // A repeat bounded by the code buffer, not by the count asked for.
        {"99999999*1", 0, -1, 562},
        {"(300*1)", 0, -1, 562},
    };
    for (const auto& c : cases) {
        Compile(c.line, c.kind, c.count);
        EXPECT_EQ(Rt().error, c.error) << c.line;
        // Holds for the huge repeats too: 99999999 items must stop with an error before the emit
        // index passes the end of the buffer.
        EXPECT_LE(Rt().emit_index, Rt().code.capacity) << c.line;
    }
}

TEST_F(OperandList, AnOptionalListThatFailsIsTakenBack) {
    // Count 0 makes the list optional. The 1 has been read by the time x fails, yet the result is
    // a single 0, no error, and the scan back at position 0, where another reader can take the
    // same text.
    const Words w = Compile("(1, x) rest", 0, 0);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(w, Words{0});
    EXPECT_EQ(Rt().scan_position, 0);
    // Error 30 stays.
    Line("(1, 2)");
    // Set after the line and before the call, so the list compiler starts with this error pending.
    // Unlike the 272 of "(1, x)", it must still be there afterwards.
    Rt().error = kErrListKept;
    CmpOperandList(0, 0);
    EXPECT_EQ(Rt().error, kErrListKept);
    // A list that is there counts its items.
    EXPECT_EQ(Compile("(1, 2)", 0, 0), (Words{2, F(1), F(2)}));
}

TEST_F(OperandList, TheCodeBufferEnds) {
    Line("(1, 2, 3)");
    // Room for two words, while the list needs four: its count and three numbers. The emit index
    // must end exactly at the capacity, and the error is 563, not the 562 of a repeat that is too
    // long.
    Rt().emit_index = Rt().code.capacity - 2;
    CmpOperandList(0, -1);
    EXPECT_EQ(Rt().error, 563);
    EXPECT_EQ(Rt().emit_index, Rt().code.capacity);
}

TEST_F(OperandList, ReferencesOfTheProgramAndOfSegments) {
    const auto v = static_cast<std::int32_t>(Symbol(2, "v"));
    const auto s = static_cast<std::int32_t>(Symbol(1, "s"));
    const auto p = static_cast<std::int32_t>(Symbol(5, "proc"));
    const auto fn = static_cast<std::int32_t>(Symbol(4, "fn"));
    const auto h = Objects(1, {{"panel", ObjectRecord({{"width", 0, 31}, {"draw", 1, 32}})}});
    const auto handle = static_cast<std::int32_t>(h[0]);
    // Resolving each member first yields the member number the compiler gives it. It is read from
    // names.member at once, because the next name resolved puts its own number there.
    Line("panel.width");
    LexNextToken();
    CmpResolveName();
    const std::int32_t width = Cs().names.member;
    Line("panel.draw");
    LexNextToken();
    CmpResolveName();
    const std::int32_t draw = Cs().names.member;
    // A symbol of type 1 is written negative, as -s, and "*" as 0. A member of a segment becomes
    // handle * 65536 + member in one word. In the last case the leading 5 counts items, not words:
    // the five items take six words.
    const struct {
        const char* line;
        int kind;
        Words words;
    } cases[] = {
        {"(v, s, *)", 2, {3, v, -s, 0}},
        {"(v, 4)", 1, {2, v, -4}},
        {"proc", 5, {1, p}},
        {"(panel.width)", 2, {1, handle * 65536 + width}},
        {"(panel.draw)", 5, {1, handle * 65536 + draw}},
        {"(date, v, fn, 7, panel.width)", 11, {5, 1, v, fn, 0, 7, -(handle * 65536 + width)}},
    };
    for (const auto& c : cases) {
        const Words w = Compile(c.line, c.kind, -1);
        EXPECT_EQ(Rt().error, 0) << c.line;
        EXPECT_EQ(w, c.words) << c.line;
    }
}

TEST_F(OperandList, SetRelations) {
    // The records differ from a good pair in one respect each. Against big, flat has 0 in words 6
    // and 7 (279), and lost has 5000 in word 7 where big names the set (280). Against half, odd
    // has 3 instead of 2 in word 1 (284).
    const auto set = static_cast<std::int32_t>(Symbol(1, "s", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto big = static_cast<std::int32_t>(Symbol(2, "big", {0, 8, 0, 0, 0, 0, 1, set}));
    const auto half = static_cast<std::int32_t>(Symbol(2, "half", {0, 2, 0, 0, 0, 0, 0, 0}));
    Symbol(2, "odd", {0, 3, 0, 0, 0, 0, 0, 0});
    Symbol(2, "flat", {0, 8, 0, 0, 0, 0, 0, 0});
    Symbol(2, "lost", {0, 8, 0, 0, 0, 0, 1, 5000});
    Symbol(5, "proc");
    // A relation counts as one item although it takes two words, the symbols on both sides of the
    // "=".
    EXPECT_EQ(Compile("(big = half)", 13, -1), (Words{1, big, half}));
    EXPECT_EQ(Rt().error, 0);
    const struct {
        const char* line;
        int error;
    } cases[] = {
        {"(flat = half)", 279}, {"(lost = half)", 280}, {"(big half)", 281}, {"(big = 3)", 282},
        {"(big = proc)", 283},  {"(big = odd)", 284},   {"(proc)", 278},
    };
    for (const auto& c : cases) {
        Compile(c.line, 13, -1);
        EXPECT_EQ(Rt().error, c.error) << c.line;
    }
}

}  // namespace
