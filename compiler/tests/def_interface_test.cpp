// Interfaces typed into the real command loop: their objects against bytes
// written from the layout, templates found by the command decoder and their
// statements compiled by the syntax-string parser and run by the real
// interpreter, and every refusal with its error.
#include "compiler/defs/def_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/command/command_decode.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/def_level_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins byte runs in the order given, so an expected object can be written section by section and
// each section's size checked by itself.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The base fixture hooks only the DEFINE compiler into the command loop. These tests also type
// statements that a template defines, so the decoder's template search and the statement compiler
// are hooked in as well, after the base has set up level 0.
class DefInterfaceTest : public deftest::DefLevelFixture {
  protected:
    void SetUp() override {
        DefLevelFixture::SetUp();
        CommandCalls.CpMatchTemplateCommand = CpMatchTemplateCommand;
        CommandCalls.CmpStatement = CmpStatement;
    }
};

// Compares the whole object with bytes laid out by hand. The offsets and length bytes depend on
// the sizes of the sections before or inside them, so a change to one section's size also shifts
// the numbers that point past it.
TEST_F(DefInterfaceTest, AnInterfaceCompilesToItsExactBytes) {
    // The source mixes letter case and closes its blocks as "END OPERATIONS", "END Tessaform" and
    // plain "end". Operation and statement words come out in lower case, so Flash is stored as
    // "flash" and "Show" as "show".
    ASSERT_EQ(Typed({"define interface Ops",
                     "define operations cnv",
                     "  beep \"makes a sound\"",
                     "  Flash",
                     "END OPERATIONS",
                     "DEFINE SHAPE Tessaform",
                     "  flash, 7, \"Flash()\"",
                     "END Tessaform",
                     "define shape c",
                     "  BEEP 2",
                     "end",
                     "define statements",
                     "\"Show\" \"value\" x [\"twice\"]",
                     "where:",
                     "  x := integer",
                     "emissions:",
                     "  emit (1 x 5L dc(A) byte(9) jobcode listcount flash string)",
                     "  if (x & !x) emit (2)",
                     "  else",
                     "  endif",
                     "end",
                     "errors:",
                     "  x (1 2) \"bad\"",
                     "end",
                     "END STATEMENTS",
                     "end Ops"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    // Texts: "Ops" 2 (1 word), "makes a sound" 3 (4 words), "Flash()" 7.
    const Bytes head = {2, 11, 0, 45, 0, 186, 0, 0, 0, 0, 0};
    // A count, then one record per operation whose first byte is the record's length including
    // itself: 16 for beep, 17 for flash. After the zero-ended name comes the operation's number, 0
    // or 1. Further on are the help text (3 for beep, 0 for none), the Tessaform number and text
    // (7 and 7 for flash) and the number in shape c (2 for beep).
    const Bytes operations = {2,  16,  'b', 'e', 'e', 'p', 0, 0, 1, 3, 0, 0, 0, 0, 2, 0, 0,
                              17, 'f', 'l', 'a', 's', 'h', 0, 1, 1, 0, 0, 7, 7, 0, 0, 0, 0};
    // The leading word counts itself: 2 + 2 for x + 1 to open the group + 7 for the literal + 1 to
    // close it + 1 for the end = 14. The literal's length byte counts itself too, hence 6 for the
    // five letters of "twice".
    const Bytes pattern = {14, 0, 2, 1, 5, 1, 6, 't', 'w', 'i', 'c', 'e', 6, 0};
    // A count of parameters, then three bytes for each; 5, 2, 0 is what "integer" gives.
    const Bytes descriptors = {1, 5, 2, 0};
    // Unlike the pattern's, this length word leaves itself out: 26 + 13 + 3 = 42. An emit's second
    // byte does count itself, so 25 covers all but the leading 1. Inside, a non-zero byte is the
    // length of a run of constants and a 0 introduces some other element: 2, 1, 0 is the word 1;
    // 0, 1, 1 is parameter x; 7 covers 5L in four bytes, 'A' as a word and the single byte 9.
    const Bytes emissions = {42, 0,
                             // emit: [1][25] run (1), x, run (5L, 'A', 9), jobcode,
                             // listcount, operation 1, run (string)
                             1, 25, 2, 1, 0, 0, 1, 1, 7, 5, 0, 0, 0, 'A', 0, 9, 0, 4, 0, 5, 0, 6, 1,
                             2, 1, 0,
                             // if (x & !x) emit (2)
                             2, 7, 0, 1, 2, 1, 0, 1, 1, 4, 2, 2, 0,
                             // else, endif, end
                             4, 5, 0};
    const Bytes errors = {1, 1, 2, 3, 'b', 'a', 'd', 0};
    const Bytes body = Cat({pattern, descriptors, emissions, errors, {0, 0}});
    // 14 for the pattern, 4 for the descriptors, 2 + 42 for the emissions, 8 for the errors and 2
    // zeros. The offset 91 below relies on this sum, so it is checked first.
    ASSERT_EQ(body.size(), 72u);
    // Offsets count from the start of this section. The body begins at 19, after 8 fixed bytes and
    // the 11 bytes of "show" and "value" with their zeros; the parameter names begin at 19 + 72 =
    // 91.
    const Bytes statements = Cat({{1, 0, 0, 91, 0, 19, 0, 2},
                                  {'s', 'h', 'o', 'w', 0, 'v', 'a', 'l', 'u', 'e', 0},
                                  body,
                                  {1, 4, 'x', 0, 1}});
    // The head's 11 and 45 are the places of the operations and the statements: 11 bytes of head,
    // then 34 bytes of operations.
    EXPECT_EQ(Object(kSelInterfaces, "ops"), Cat({head, operations, statements}));
    EXPECT_FALSE(DefBlockOpen());
}

// Pattern codes: nested and repeated groups, alternatives, a parameter
// named twice numbered once, 'name' as literal and parameter.
TEST_F(DefInterfaceTest, PatternsCompileToParseElements) {
    // 2 and a number stand for a parameter, numbered by first appearance, so the second "a" is 1
    // again. 5 opens a group of either kind and 4 separates alternatives. The closing code tells
    // the groups apart: 7 for [..]... and also for {..}, 8 for (..), 9 for (..)..., with 6 for a
    // plain [..] as in the test above. A 0 ends the list, and is all that an empty pattern leaves.
    const struct {
        const char* pattern;
        Bytes codes;  // between the u16 length and the descriptors
    } cases[] = {
        {"a [b | c]... a", {2, 1, 5, 2, 2, 4, 2, 3, 7, 2, 1, 0}},
        {"{x} (y)... (z) 'file'",
         {5, 2, 1, 7, 5, 2, 2, 9, 5, 2, 3, 8, 1, 5, 'f', 'i', 'l', 'e', 2, 4, 0}},
        // After the first word that is not quoted, a quoted text is a literal.
        {"x \"A\\\"b\" * .", {2, 1, 1, 4, 'a', '"', 'b', 3, 7, 'd', 0}},
        {"", {0}},
    };
    for (const auto& c : cases) {
        // Every case defines the same name "i", so each needs a level of its own.
        NewLevel();
        ASSERT_EQ(Typed({"define interface i", "define statements",
                         std::string("\"go\" ") + c.pattern, "end", "end"})
                      .find("rror"),
                  std::string::npos)
            << c.pattern << "\n"
            << Screen();
        const Bytes o = Object(kSelInterfaces, "i");
        // Without operations the statements follow the 11-byte head directly. Their 8 fixed bytes
        // and "go" with its zero take 11 more, so the body can start no earlier than 22 and the
        // reads below need a longer object.
        ASSERT_GT(o.size(), 11u + 11u) << c.pattern;
        // The body's offset sits 4 bytes into the first template's record, which follows the count
        // byte, and is relative to the start of the statements, hence the 11 added.
        const std::size_t body = 11 + le::Get16(&o[11 + 1 + 4]);
        const std::size_t length = le::Get16(&o[body]);
        // The stored length includes its own two bytes, which the expected codes leave out.
        EXPECT_EQ(length, c.codes.size() + 2) << c.pattern;
        EXPECT_EQ(Bytes(o.begin() + static_cast<long>(body) + 2,
                        o.begin() + static_cast<long>(body + length)),
                  c.codes)
            << c.pattern;
    }
}

TEST_F(DefInterfaceTest, RefusalsGiveTheirErrorAndAbandonTheBlock) {
    // Nine groups nested in one another, which is deep enough to be refused with 482.
    std::string deep = "\"go\"";
    for (int i = 0; i < 9; ++i)
        deep += " [";
    deep += " x";
    for (int i = 0; i < 9; ++i)
        deep += " ]";
    const std::vector<std::string> head = {"define interface i", "define statements", "\"go\" x"};
    // Puts the tail behind a valid template whose only parameter is x. The refusal then comes from
    // the tail, and a name such as y is unknown there.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> l = head;
        l.insert(l.end(), tail.begin(), tail.end());
        return l;
    };
    // The same mistake can give another error by its place: "shout (1)" is 479 as a line of its
    // own but 480 behind "if (x)". A plain number is emitted as a word, so 70000 does not fit and
    // is refused.
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define interface"}, "Compile error 149"},
        {{"define interface i j"}, "Compile error 234"},
        {{"define interface i", "operations"}, "Compile error 104"},
        {{"define interface i", "define things"}, "Compile error 208"},
        {{"define interface i", "define shape pascal"}, "Compile error 135"},
        {{"define interface i", "define operations none"}, "Compile error 248"},
        {{"define interface i", "define operations mth", "beep more"}, "Compile error 167"},
        {{"define interface i", "define operations mth", "beep", "beep"}, "Compile error 150"},
        {{"define interface i", "define shape c", "beep 1"}, "Compile error 206"},
        {{"define interface i", "define operations mth", "beep", "end", "define shape c", "beep x"},
         "Compile error 229"},
        {{"define interface i", "define statements", "go x"}, "Compile error 190"},
        {{"define interface i", "define statements", deep}, "Compile error 482"},
        {{"define interface i", "define statements", "\"go\" [x"}, "Compile error 481"},
        {{"define interface i", "define statements", "\"go\" x ]"}, "Compile error 483"},
        {{"define interface i", "define statements", "\"go\" x ?"}, "Compile error 484"},
        {with({"where:", "x := number"}), "Compile error 469"},
        {with({"where:", "x = integer"}), "Compile error 486"},
        {with({"where:", "x := set(1"}), "Compile error 477"},
        {with({"loops:"}), "Compile error 485"},
        {with({"emissions:", "emit 1"}), "Compile error 470"},
        {with({"emissions:", "emit (dc())"}), "Compile error 471"},
        {with({"emissions:", "emit (dc(a b))"}), "Compile error 472"},
        {with({"emissions:", "emit (byte 3)"}), "Compile error 473"},
        {with({"emissions:", "emit (byte(x))"}), "Compile error 474"},
        {with({"emissions:", "emit (byte(3)"}), "Compile error 480"},
        {with({"emissions:", "emit (byte(3 4))"}), "Compile error 475"},
        {with({"emissions:", "emit (whatever)"}), "Compile error 476"},
        {with({"emissions:", "if x"}), "Compile error 477"},
        {with({"emissions:", "if (y)"}), "Compile error 478"},
        {with({"emissions:", "shout (1)"}), "Compile error 479"},
        {with({"emissions:", "if (x) shout (1)"}), "Compile error 480"},
        {with({"emissions:", "emit (70000)"}), "Compile error 480"},
        {with({"errors:", "y \"no\""}), "Compile error 499"},
        {with({"errors:", "x 1 \"no\""}), "Compile error 496"},
        {with({"errors:", "x (1) \"no\""}), "Compile error 497"},
        {with({"errors:", "x (1 2 \"no\""}), "Compile error 498"},
    };
    // ExpectRefused starts each case on a fresh level, so an object found here could only have
    // been left by the refused lines themselves.
    for (const auto& c : cases) {
        ExpectRefused(c.lines, c.heading);
        EXPECT_TRUE(Object(kSelInterfaces, "i").empty()) << c.lines.back();
    }
}

// The decoder finds a template by its words, on the highest level first,
// and leaves the scan behind them; other lines are left alone.
TEST_F(DefInterfaceTest, TheDecoderFindsATemplateByItsWords) {
    // Two templates with one and two words, so that the number reported by the decoder tells them
    // apart.
    ASSERT_EQ(Typed({"define interface i", "define statements", "\"first\" x", "emissions:",
                     "emit (1)", "end", "\"Put\" \"it\" x", "where:", "x := integer", "end", "end"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    const Bytes o = Object(kSelInterfaces, "i");
    ASSERT_FALSE(o.empty());
    int syntax = 0;
    Line("  PUT   it 5");
    EXPECT_EQ(CpMatchTemplateCommand(&syntax), kTemplateCommand);
    // Templates are numbered from 0 in the order of their definition, so "put it" is 1.
    EXPECT_EQ(syntax, 1);
    // The scan stops right behind "it", at the blank before the 5: two blanks, PUT, three blanks
    // and "it" make 10 characters.
    EXPECT_EQ(Rt().scan_position, 10);
    // The decoder hands the matched template's body over in this string, which is how the
    // statement compiler gets its pattern and emissions.
    const Bytes& body = Cs().syntax.override_string;
    ASSERT_GE(body.size(), 5u);
    // The second template's body: pattern [2][1][0], one descriptor {5, 2, 0}.
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 9), (Bytes{5, 0, 2, 1, 0, 1, 5, 2, 0}));
    // Words must match whole and in full number: "putit" and "itself" only begin like the
    // template's words, and "put" lacks the second one. "first" is accepted though its x is
    // missing, because the decoder looks at the words alone and leaves the pattern to the parser.
    for (const char* other : {"putit 5", "put", "put itself", "x = 1", "", "first"}) {
        Line(other);
        // Emptied before each line, or the string left by the earlier match would hide whether
        // this line set it.
        Cs().syntax.override_string.clear();
        if (std::string(other) == "first") {
            EXPECT_EQ(CpMatchTemplateCommand(&syntax), kTemplateCommand);
            continue;
        }
        EXPECT_EQ(CpMatchTemplateCommand(&syntax), 0) << other;
        EXPECT_EQ(Rt().scan_position, 0) << other;
        EXPECT_TRUE(Cs().syntax.override_string.empty());
    }
}

// A template adds a statement: typed, it is decoded by its words, its
// pattern parses the line, its emissions assemble the byte code, and the
// interpreter runs it. "put <integer>" stores into "total" as an
// assignment does: push its value-area index (164 and a word, the "L"
// constant), the value, then "store word" (102).
TEST_F(DefInterfaceTest, ATemplateStatementCompilesAndRuns) {
    // The variable has to exist before the template is typed, since its index is written into the
    // emissions as a constant.
    const std::uint32_t total = Var("total", -1);
    // The "L" makes the constant four bytes wide; without it the number would be emitted as a
    // two-byte word.
    const std::string index = std::to_string(VarDataAddress(total)) + "L";
    // The part under "if (t)" is emitted only when the optional "plus" group was typed. "PUT 5
    // plus 4" pushes 5, then 4, and byte 39 adds them to 9 before 102 stores; "put 7 + 1" skips
    // that part, as x takes the whole expression.
    Type({"define interface store", "define statements", "\"put\" x [\"plus\" t]", "where:",
          "x := integer", "t := integer", "emissions:", "emit (byte(164) " + index + " x)",
          "if (t) emit (t byte(39))", "endif", "emit (byte(102))", "end", "end", "end"});
    const struct {
        const char* line;
        std::int32_t value;
    } cases[] = {{"put 7 + 1", 8}, {"PUT 5 plus 4", 9}, {"  put 2*3 PLUS 1", 7}};
    for (const auto& c : cases) {
        ClearScreen();
        Enter(c.line);
        ASSERT_EQ(Screen().find("rror"), std::string::npos) << c.line << "\n" << Screen();
        // Checked before running, so that the interpreter is started only on a compiled expression
        // statement.
        ASSERT_EQ(CodeWord(static_cast<std::uint32_t>(Cs().ws.execution_index)), kJobExpression);
        Run(static_cast<std::uint32_t>(Cs().ws.execution_index));
        EXPECT_EQ(Rt().error, 0) << c.line;
        EXPECT_EQ(Cell(total), c.value) << c.line;
        EXPECT_TRUE(Cs().syntax.override_string.empty()) << "the template's string is let go";
    }
    // A line the pattern does not take is refused as a statement.
    ClearScreen();
    // The word "put" still selects the template and x takes 7, but "minus" is neither the optional
    // "plus" nor the end of the line.
    Enter("put 7 minus 1");
    EXPECT_NE(Screen().find("rror 221"), std::string::npos) << Screen();
}

}  // namespace
