// DO's block headers typed into the real command loop with the shipped
// language description: the handler forms (DO ON condition [CONTINUE]) and
// the set loop give their exact header words, and each malformed form is
// refused with its error, leaving no block open and no code kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tests/typed_lines.h"

namespace {

class BlockHeader : public exprtest::TypedLines {
  protected:
    void SetUp() override {
        TypedLines::SetUp();
        rows_ = Set("rows", 3);
        x_ = Var("x", -1);
        // Inside a procedure's definition, where a handler may stand.
        Cs().ws.definition = Symbol(kRefProcedure, "proc", {0, 0, -1, 0, 0, 0, 0, 0, 0});
    }
    std::uint32_t rows_ = 0, x_ = 0;
};

struct HeaderCase {
    const char* line;
    std::int32_t control;  // word 3; kSet: the set rows
    std::int32_t flag;     // word 4
};
constexpr std::int32_t kSet = 1;

TEST_F(BlockHeader, EachFormGivesItsHeaderWordsAndItsEndLinksTheExit) {
    const HeaderCase cases[] = {
        {"do on error", 0, 0},           {"do on error 555", -555, 0},
        {"DO ON Error 1", -1, 0},        {"do on error 32767 continue", -32767, -1},
        {"do on help", -31, 0},          {"do on escape", -30, 0},
        {"do on nochoice", -1, 0},       {"do on notfound", -2, 0},
        {"do on failure", -778, 0},      {"do on failure continue", -778, -1},
        {"do on error continue", 0, -1}, {"do rows", kSet, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.line);
        Rt().emit_index = 20;
        Typed("x = 1");
        const std::uint32_t header = Rt().emit_index;
        Typed(c.line);
        ASSERT_EQ(Screen().find("rror"), std::string::npos) << Screen();
        const std::int32_t control =
            c.control == kSet ? static_cast<std::int32_t>(rows_) : c.control;
        const std::vector<std::int32_t> want = {kJobDoSet, 0, 0, control, c.flag, 0, 0};
        for (int w = 0; w < 7; ++w)
            EXPECT_EQ(CodeAt(header + static_cast<std::uint32_t>(w)),
                      want[static_cast<std::size_t>(w)])
                << "word " << w;
        EXPECT_EQ(Cs().ws.block_chain, header) << "the innermost open block";
        Typed("x = 2");
        Typed("end");
        ASSERT_EQ(Screen().find("rror"), std::string::npos) << Screen();
        EXPECT_EQ(CodeAt(header + 2), static_cast<std::int32_t>(Rt().emit_index))
            << "the exit: the word after the END";
        EXPECT_EQ(CodeAt(Rt().emit_index - 1), kJobEnd);
        EXPECT_EQ(Cs().ws.block_chain, 0u);
    }
}

// A handler inside another block chains to it.
TEST_F(BlockHeader, AHandlerInsideALoopChainsToIt) {
    Typed("do while x < 3");
    const std::uint32_t loop = Cs().ws.block_chain;
    Typed("x = x + 1");
    const std::uint32_t header = Rt().emit_index;
    Typed("do on error 555");
    ASSERT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(CodeAt(header + 1), static_cast<std::int32_t>(loop));
    Typed("end");
    EXPECT_EQ(Cs().ws.block_chain, loop);
    Typed("end do");
    EXPECT_EQ(Cs().ws.block_chain, 0u);
}

struct Refusal {
    const char* line;
    int error;
};

const Refusal kRefusals[] = {
    {"do on", 262},              // no condition
    {"do on sometimes", 262},    // no such condition
    {"do on errors", 262},       // a condition runs on into a word
    {"do on continue", 262},     // CONTINUE alone is no condition
    {"do on error 0", 262},      // 0 is no error
    {"do on error -3", 262},     // nor a negative number
    {"do on error 1.5", 262},    // nor a fraction
    {"do on error 32768", 262},  // nor one beyond the errors' range
    {"do on error 72", 262},     // the events 71-75 never reach a handler
    {"do on help 5", 266},       // HELP takes no number
    {"do on error 555 x", 266},  // a word that is not CONTINUE
    {"do on error continue now", 266},
    {"do 12", 263},      // no name
    {"do x", 264},       // a variable is no set
    {"do nosuch", 265},  // a name not defined
    {"do rows 1", 266},
};

class BlockHeaderRefusals : public BlockHeader, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BlockHeaderRefusals, AreRefusedWithTheirErrorAndLeaveNothing) {
    const Refusal& r = GetParam();
    Typed(r.line);
    EXPECT_NE(Screen().find("error " + std::to_string(r.error)), std::string::npos) << Screen();
    EXPECT_EQ(Cs().ws.block_chain, 0u);
    EXPECT_EQ(Rt().emit_index, 20u) << "nothing kept";
}

INSTANTIATE_TEST_SUITE_P(Table, BlockHeaderRefusals, ::testing::ValuesIn(kRefusals));

// Only a procedure's errors reach a handler: outside a definition none can
// stand.
TEST_F(BlockHeader, AHandlerOutsideAProcedureIsRefused) {
    Cs().ws.definition = 0;
    Typed("do on error");
    EXPECT_NE(Screen().find("error 289"), std::string::npos) << Screen();
    EXPECT_EQ(Cs().ws.block_chain, 0u);
}

}  // namespace
