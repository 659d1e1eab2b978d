// Statements compiled by the statement syntax table: typed lines through the
// real command loop, on a runtime with the pakgen-made description, into the
// exact words of their layouts (runtime/vm/job_codes.h); refused lines with
// their errors; alternatives, the retry, a nested entry and a walk that waits
// for its next line, on entries added to the shipped text; and the table
// itself: every shipped entry disassembles to the lines it was written as,
// and pakgen names the line of a malformed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/console_fixture.h"
#include "compiler/tests/expr_fixture.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/session/session.h"
#include "runtime/startup/pak_builder.h"
#include "runtime/startup/pak_walk.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/vm.h"

namespace {

using namestest::Pn;
using Words = std::vector<std::int32_t>;

constexpr std::uint32_t kStart = 20;  // where each statement is compiled

std::string ShippedText() {
    return cmptest::ReadText(PEL_PAK_TEXT);
}

// The newline belongs to the search text: the position found plus this length is the first
// character of the section's body, where lines can be inserted.
constexpr char kSection[] = "[statement syntax]\n";

// The shipped text with `lines` put first in its statement syntax section
// (all of it, when `replace` is set, the entries shipped dropped).
std::string WithSection(const std::string& lines, bool replace) {
    std::string text = ShippedText();
    const std::size_t body = text.find(kSection) + std::strlen(kSection);
    // The section ends at the next line that begins with "[", or at the end of the text. The + 1
    // keeps the newline before that bracket on the section's side, so that after an erase the next
    // header still starts a line.
    std::size_t end = text.find("\n[", body);
    end = end == std::string::npos ? text.size() : end + 1;
    // The erase begins at body, so body remains the right place for the insert whether or not the
    // shipped entries are dropped.
    if (replace) text.erase(body, end - body);
    return text.insert(body, lines);
}
// The line number in WithSection's text of its line n (from 1) of `lines`.
int SectionLine(int n) {
    const std::string text = ShippedText();
    const std::size_t body = text.find(kSection) + std::strlen(kSection);
    return static_cast<int>(
               std::count(text.begin(), text.begin() + static_cast<long>(body), '\n')) +
           n;
}

// A text as the words of a text operand: [n][text][0].
Words TextOperand(const std::string& t) {
    Words w = {static_cast<std::int32_t>(t.size())};
    for (std::size_t i = 0; i < t.size(); i += 4) {
        std::uint32_t x = 0;
        // Four characters go into a word, the first in the lowest byte, and the last word is
        // filled up with zero bytes. "app.vxc" has 7 characters and so takes two text words. The
        // cast to unsigned char keeps a character above 127 from spreading its sign over the bytes
        // beside it.
        for (std::size_t k = 0; k < 4 && i + k < t.size(); ++k)
            x |= static_cast<std::uint32_t>(static_cast<unsigned char>(t[i + k])) << (8 * k);
        w.push_back(static_cast<std::int32_t>(x));
    }
    w.push_back(0);
    // Checks this helper against the runtime's own rule for the length of a text operand, so that
    // expected words built here cannot drift from what the runtime steps over.
    EXPECT_EQ(static_cast<std::int32_t>(w.size()), TextOperandWords(w[0])) << t;
    return w;
}
// Joins pieces of a statement, because the number of words a text takes depends on its length and
// the words behind it have no fixed index.
Words Cat(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::int32_t Single(float f) {
    return std::bit_cast<std::int32_t>(f);
}

// Sends typed lines through the command loop with the syntax walk hooked in. A line is judged by
// the error number left on the screen and by the words between kStart and the emit index. A test
// that needs entries of its own loads a variant description first, which then replaces the shipped
// one until TearDown.
class StatementSyntax : public cmptest::ConsoleFixture {
  protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // The command loop reaches the walk through this hook, which is set here and put back to
        // its default in TearDown.
        CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
        SessSetInterfaceMode(0);
        // Statements are kept in a procedure: their words stay to be read.
        Cs().ws.definition = Symbol(5, "proc", {0, 0, -1, 0, 0, 0, 0, 0, 0});
    }
    void TearDown() override {
        // The hook tables are global and outlive the test, so they are put back to their defaults
        // for whatever runs next.
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        // The loaded description may be variant_, a member of this fixture. It is unhooked here,
        // before the member and its file go away.
        LangSetLoaded(nullptr, nullptr);
        NamesFixture::TearDown();
    }

    // Compiles one statement line at kStart through the command loop; gives
    // the error it reported (0 none).
    int Compile(const std::string& text, int suspend = kSuspendNextStatement) {
        // ShownError searches the whole screen, so an error shown for an earlier line would
        // otherwise be taken for this one's.
        ClearScreen();
        // A line that continues a waiting walk must add to the words already written, so the emit
        // index goes back to kStart just for a new statement.
        if (suspend == kSuspendNextStatement) Rt().emit_index = kStart;
        Line(text);
        // Tells the loop how to take the line: as a new statement or, with kSuspendWalk, as the
        // next line of a walk that waits.
        Rt().suspend_code = suspend;
        CpCommandLoop();
        return ShownError();
    }
    int ShownError() {
        const std::string s = Screen();
        // Leaving out the first letter finds both "Error" and "error". The five characters matched
        // are skipped and atoi reads the digits behind them, so "Error 293" gives 293.
        const std::size_t at = s.find("rror ");
        return at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 5);
    }
    Words Compiled() {
        Words w;
        // A refused statement has its emit index put back to kStart, so this gives an empty list
        // for it.
        for (std::uint32_t i = kStart; i < Rt().emit_index; ++i)
            w.push_back(CodeAt(i));
        return w;
    }

    // The description made from the shipped text with `decisions` added to
    // its decision table and `entries` to its statement syntax table.
    void LoadVariant(const std::string& decisions, const std::string& entries) {
        std::string text = WithSection(entries, false);
        // Searched for after the entries have been inserted, so the position is right whichever of
        // the two sections comes first.
        const std::size_t at = text.find("[decisions]\n");
        ASSERT_NE(at, std::string::npos);
        // 12 is the length of the header with its newline. The added decisions thus stand before
        // the shipped ones.
        text.insert(at + 12, decisions);
        std::vector<std::uint8_t> bytes;
        std::string error;
        // An ASSERT in a helper leaves the helper, not the test that called it. The test then goes
        // on with the shipped description still loaded, and its own checks fail as well.
        ASSERT_TRUE(PakBuild(text, &bytes, &error)) << error;
        // The image lives in a temporary file without a name that stays open for the whole test,
        // because the file is handed over together with the description below.
        variant_file_ = std::tmpfile();
        ASSERT_NE(variant_file_, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), variant_file_), bytes.size());
        ASSERT_EQ(LangLoadFile(variant_file_, &variant_), LangLoad::kOk);
        LangSetLoaded(&variant_, variant_file_);
    }

    LangDescription variant_;
    std::FILE* variant_file_ = nullptr;

    // GoogleTest runs TearDown before it destroys the fixture, so the description is no longer
    // loaded when its file is closed. Tests that load no variant leave the pointer null.
    ~StatementSyntax() override {
        if (variant_file_ != nullptr) std::fclose(variant_file_);
    }
};

TEST_F(StatementSyntax, EachStatementCompilesToTheWordsOfItsLayout) {
    const std::uint32_t total = Symbol(2, "total");
    const std::uint32_t other = Symbol(2, "other");
    const std::uint32_t fname = Symbol(2, "fname");
    const std::uint32_t rows = Symbol(1, "rows");
    const std::uint32_t report = Symbol(5, "report");
    const std::uint32_t m = Symbol(9, "m");
    const std::uint32_t out = Symbol(6, "out");
    // A procedure of three parameters, chained from its word 4.
    const std::uint32_t a = Symbol(0, "a");
    const std::uint32_t b = Symbol(0, "b");
    const std::uint32_t c = Symbol(0, "c");
    // Word 0 of a parameter leads to the next one, a to b to c. The procedure's word 4 holds the
    // first, so the chain must be in place before a call is compiled.
    SetWord(a, 0, static_cast<std::int32_t>(b));
    SetWord(b, 0, static_cast<std::int32_t>(c));
    const std::uint32_t three =
        Symbol(5, "three", {0, 0, -3, 0, static_cast<std::int32_t>(a), 0, 0, 0, 0});
    // Symbols are unsigned numbers and code words signed ones; braces would refuse the narrowing
    // without the cast.
    const auto S = [](std::uint32_t s) { return static_cast<std::int32_t>(s); };
    // The first word is the statement's code, names are packed, and a symbol of type 1 is written
    // negative. Options of a table statement follow one another up to a closing 0: "change,
    // moving(3), growth(4), percent(2)" becomes 64 1 0, 64 3 3, 64 2 4, 64 4 2, then 0.
    const struct {
        const char* line;
        // A call has words for all the parameters, given or not: "three(-4)" writes the count 3,
        // then 0 and -4.0, then a pair of zeros for each of the two arguments left out.
        Words words;
    } cases[] = {
        {"stop", {kJobStop}},
        {"break", {kJobBreak}},
        {"ask continue", {kJobAskContinue}},
        {"tally", {kJobTally}},
        {"do decision", {kJobDoDecision}},
        {"do configure", {kJobDoConfigure}},
        {"stop vornate", {kJobStopVornate}},
        {"load", {kJobLoad, 0}},
        {"read segment lib", {kJobReadSegment, Pn("lib"), 0, 0}},
        {"READ SEGMENT lib, DO start", {kJobReadSegment, Pn("lib"), Pn("start"), 0}},
        {"read segment -total", {kJobReadSegment, -Pn("total"), 0, 0}},
        {"open segment \"app.vxc\", status=new",
         Cat({{kJobOpenSegment, -1}, TextOperand("app.vxc")})},
        {"open segment \"app.vxc\"", Cat({{kJobOpenSegment, 0}, TextOperand("app.vxc")})},
        {"open segment 'abcd', STATUS = OLD", Cat({{kJobOpenSegment, 0}, TextOperand("abcd")})},
        {"open segment =fname", {kJobOpenSegment, 0, 0, S(fname), 0}},
        {"clear", {kJobClear, 0}},
        {"clear *", {kJobClear, -1}},
        {"clear all", {kJobClear, -3}},
        {"clear (total, rows)", {kJobClear, 2, S(total), -S(rows)}},
        {"clear total", {kJobClear, 1, S(total)}},
        {"run \"job.tsf\"", Cat({{kJobRun, 0}, TextOperand("job.tsf"), {0}})},
        {"run echo \"a\" \"bc\"", Cat({{kJobRun, 2}, TextOperand("a"), TextOperand("bc"), {0}})},
        {"run program editor notes.txt",
         Cat({{kJobRun, 1}, TextOperand("editor"), TextOperand("notes.txt"), {0}})},
        {"run chain next.tsf", Cat({{kJobRun, 3}, TextOperand("next.tsf"), {0}})},
        {"run task units", Cat({{kJobRun, 4}, TextOperand("units"), {0}})},
        {"define decision \"yes\", \"no\"",
         Cat({{kJobDefineDecision}, TextOperand("yes"), TextOperand("no"), {0}})},
        {"read disk (total, *)", {kJobReadDisk, 2, S(total), 0}},
        {"write disk (other)", {kJobWriteDisk, 1, S(other)}},
        {"input disk total", {kJobInputDisk, 0, S(total), 0, 0}},
        {"input disk total, 1", {kJobInputDisk, 1, S(total), 0, 0}},
        {"write value lib", {kJobWriteValue, Pn("lib"), 0}},
        {"read value lib", {kJobReadValue, Pn("lib"), 0}},
        {"select indirect total = other", {kJobSelectIndirect, S(total), S(other)}},
        {"select indirect total other", {kJobSelectIndirect, S(total), S(other)}},
        {"browse total", {kJobTable, -1, S(total), 0, 0}},
        {"edit total", {kJobTable, 1, S(total), 0, 0}},
        {"edit total, value", {kJobTable, 2, S(total), 0, 0}},
        {"edit total row", {kJobTable, 3, S(total), 0, 0}},
        {"EDIT total, COLUMN", {kJobTable, 4, S(total), 0, 0}},
        {"write total", {kJobTable, 0, S(total), 0, 0}},
        {"write total, change, moving(3), growth(4), percent(2)",
         {kJobTable, 0, S(total), 0, 64, 1, 0, 64, 3, 3, 64, 2, 4, 64, 4, 2, 0}},
        {"write total, order(rows, other), display(rows) total(rows)",
         {kJobTable, 0, S(total), 0, 9, 2, -S(rows), S(other), 12, 1, -S(rows), 10, 1, -S(rows),
          0}},
        {"write total, title(\"ab\", other)",
         {kJobTable, 0, S(total), 0, 11, 2, -1, 2, 'a' | 'b' << 8, S(other), 0, 0, 0, 0}},
        {"show total", {kJobShowTable, -1, S(total), 0, 0}},
        {"SHOW total, CHANGE", {kJobShowTable, -1, S(total), 0, 64, 1, 0, 0}},
        {"select data (total, rows)", {kJobSelectData, 2, S(total), -S(rows)}},
        {"select data rows", {kJobSelectData, 1, -S(rows)}},
        {"dialog \"help.dlg\"", Cat({{kJobDialog, -1}, TextOperand("help.dlg")})},
        {"DIALOG 'help.dlg', TOPIC=3", Cat({{kJobDialog, 0}, TextOperand("help.dlg"), {3}})},
        {"menu 6, m, total, other", {kJobMenu, 6, 0, S(m), 2, S(total), S(other)}},
        {"MENU 1, m", {kJobMenu, 1, 0, S(m), 0}},
        {"menu 9, m, file=out", {kJobMenu, 9, S(out), S(m), 0}},
        {"report", {kJobItem, S(report), 0}},
        {"three(2.5, \"x\", total)",
         {kJobItem, S(three), 3, 0, Single(2.5f), 5, 1, 'x', S(total), 0, 0}},
        {"three(-4)", {kJobItem, S(three), 3, 0, Single(-4.0f), 0, 0, 0, 0}},
        {"three()", {kJobItem, S(three), 3, 0, 0, 0, 0, 0, 0}},
        {"open file \"cmds.tsf\"", Cat({{kJobOpenOffline, 0}, TextOperand("cmds.tsf"), {0}})},
        {"OPEN FILE 'a', OUTPUT=\"o.txt\", KEEP",
         Cat({{kJobOpenOffline, 1}, TextOperand("a"), TextOperand("o.txt")})},
        {"open file =fname, keep", {kJobOpenOffline, 1, 0, S(fname), 0, 0}},
        {"add total", {kJobAdd, S(total), 0}},
        {"write menu m", {kJobWriteMenu, S(m), 0}},
    };
    for (const auto& c : cases) {
        const Words& expected = c.words;
        EXPECT_EQ(Compile(c.line), 0) << c.line;
        EXPECT_EQ(Compiled(), expected) << c.line;
        const JobLayout& layout = JobLayoutOf(expected[0]);
        // Where the layout lets the runtime measure a statement, its length must equal the number
        // of words compiled. Statements laid out as kExecutor are left out of this check.
        if (layout.how != JobWords::kExecutor) {
            EXPECT_EQ(StatementWords(kStart), static_cast<std::int32_t>(expected.size())) << c.line;
        }
    }
}

TEST_F(StatementSyntax, RefusedLinesGiveTheirErrors) {
    Symbol(2, "total");
    Symbol(5, "report");
    const std::uint32_t p = Symbol(0, "p");
    // The procedure has a single parameter, so "one(1, 2)" is refused at its second argument, with
    // the same 131 as the call whose parenthesis is left open.
    Symbol(5, "one", {0, 0, -3, 0, static_cast<std::int32_t>(p), 0, 0, 0, 0});
    // The number tells how the line failed. For "read segment", a line that ends too early gives
    // 132 and a number in place of the name 142, while words left over at the end give 293.
    const struct {
        const char* line;
        int error;
    } cases[] = {
        {"stop now", 293},
        {"load 3", 293},
        {"read segment", 132},
        {"read segment 12", 142},
        {"read segment lib, do", 132},
        {"read segment lib, do 5", 142},
        {"read segment lib, to start", 293},  // no DO: the default alternative, words left
        {"open segment", 132},
        {"open segment \"a\", status=maybe", 143},
        {"open segment \"a\", status=5", 142},
        {"open segment =nosuch", 142},
        {"run", 132},
        {"run echo", 132},
        {"run (\"a\" \"b\"", 146},
        {"define decision", 132},
        {"read disk", 133},
        {"read disk *", 124},
        {"input disk", 142},
        {"input disk 5", 142},
        {"input disk nosuch", 143},
        {"select indirect total = 5", 142},
        {"select indirect total", 142},
        {"one 1", 130},
        {"one(1", 131},
        {"one(1, 2)", 131},
        {"one(nosuch)", 168},
        {"one(-x)", 168},
        {"open file", 132},
        {"open file \"a\", output =fname", 167},
        {"open file \"a\", keep, keep", 143},
        {"open file \"a\" later", 143},
        {"add", 142},
        {"add report", 143},
        {"write menu", 142},
        {"write menu total", 143},
    };
    // A refusal must leave nothing behind: no words in the code buffer, and a suspend code that
    // makes the loop take the next line as a new statement and not as a continuation.
    for (const auto& c : cases) {
        EXPECT_EQ(Compile(c.line), c.error) << c.line;
        EXPECT_EQ(Rt().emit_index, kStart) << c.line << ": the statement is dropped";
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << c.line;
    }
}

// Entries added to the shipped ones: a statement with two keyword
// alternatives and no default, the second entering a nested entry in
// parentheses whose own alternatives have a default.
constexpr char kProbeDecisions[] =
    "probe 2:57:55\n"
    "probe2 13:57:56\n"
    "probe3 2:57:57\n"
    "probe4 2:57:58\n"
    "probe5 2:57:59\n"
    "probe6 2:57:60\n"
    "probe7 2:57:61\n";
// A decision's third number plus 10 is its entry, so "probe 2:57:55" uses entry 65. The offsets
// behind @ count from the statement's first word, and a nest moves that base. In "probe green (a
// blue)" entry 2 starts at word 1, so a's name at +0 lands in word 1 and blue's value 2 at +1
// lands in word 2.
constexpr char kProbeEntries[] =
    "entry 65 probe\n"
    "alt red\n"
    "emit 1 @+1\n"
    "alt green\n"
    "nest ( 2 @+1\n"
    "entry 2 inner\n"
    "op -2 @+0\n"
    "alt blue\n"
    "emit 2 @+1\n"
    "default\n"
    "emit 3 @+1\n"
    "entry 66 waits\n"
    "text \"ab\" wait 3 @+1\n"
    "entry 3 second\n"
    "op -2 @+3\n"
    "entry 67 loops\n"
    "open\n"
    "emit 0\n"
    "rep 1\n"
    "entry 68 damaged\n"
    "=007110000\n"
    "entry 69 expression\n"
    "op 0 x9 @+1\n"
    "entry 70 restarts\n"
    "text \"ab\" @+1\n"
    "op -2 @+3\n"
    "entry 71 declares\n"
    "emit 4 @+1\n"
    "declare 1\n"
    "default entry 65\n";

TEST_F(StatementSyntax, AlternativesNestingAndTheRetry) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    // All the probes share the statement code 57, so the compiled words differ just by what the
    // entry wrote behind it.
    const struct {
        const char* line;
        int error;
        Words words;
    } cases[] = {
        {"probe red", 0, {57, 1}},
        {"probe RED", 0, {57, 1}},
        {"probe green (a blue)", 0, {57, Pn("a"), 2}},
        {"probe green (a)", 0, {57, Pn("a"), 3}},  // ")": the default alternative
        {"probe green (a 5)", 146, {}},            // 5: the default, then no ")"
        {"probe green (a blue", 146, {}},
        {"probe green a)", 145, {}},
        {"probe", 140, {}},         // no token, no default
        {"probe yellow", 140, {}},  // tried again, no default
        {"probe 5", 140, {}},
        {"probe3 x", 140, {}},  // a repeat that takes nothing from the line
        {"probe3 (", 146, {}},
        {"probe3", 0, {57, 0}},
        {"probe4", 136, {}},  // enters an entry that is not there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compile(c.line), c.error) << c.line;
        // Words are compared for accepted lines alone; a refused line has none to compare.
        if (c.error == 0) {
            EXPECT_EQ(Compiled(), c.words) << c.line;
        }
    }
    // Compile clears the screen first, so the text searched below is the report of this one line,
    // whichever case ran last in the loop.
    Compile("probe4");
    EXPECT_NE(Screen().find("The statement's entry in the language description is damaged."),
              std::string::npos)
        << Screen();
}

// Any other kind of operand is the expression compiler's, in a record that
// the interpreter runs.
TEST_F(StatementSyntax, AnExpressionOperandIsARecordTheInterpreterRuns) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    // The expression is not just compiled but run, and the interpreter leaves its result on this
    // stack.
    ASSERT_TRUE(MakeWordArea(Rt().arena, 2048, &Rt().values));  // the operand stack's
    Rt().values.used = 11;
    ASSERT_EQ(Compile("probe5 2 + 3 * 4"), 0);
    const Words words = Compiled();
    // The least a record can be here: the statement's code, the code of the expression record and
    // one word of content. The index used below relies on it.
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[1], kJobExpression);
    // The record starts at the statement's second word and must cover all the rest, hence the
    // total less one.
    EXPECT_EQ(StatementWords(kStart + 1), static_cast<std::int32_t>(words.size()) - 1);
    // Starts the interpreter at the expression record itself, stepping over the probe's own code
    // in the word before it.
    Rt().statement_pointer = static_cast<std::int32_t>(kStart + 1);
    Rt().suspend_code = 0;
    const std::uint32_t sp = VmRun();
    ASSERT_EQ(Rt().error, 0);
    std::uint32_t value = 0;
    Rt().arena.Get32(sp, &value);
    // The product binds first: 2 + 12 is 14, where reading from left to right would give 20. The
    // result is compared as an integer, not as the bits of a float.
    EXPECT_EQ(value, 14u);
    EXPECT_EQ(Compile("probe5"), 132) << "no operand: the walk's own error";
    EXPECT_EQ(Compile("probe5 (2 + 3"), 146) << "the expression compiler's";
}

// After a text element an error gives the walk a second try from behind it
// once the line has moved on; without one it ends the walk.
TEST_F(StatementSyntax, ATextElementIsWhereAnErrorGoesOn) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    // The text "ab" fills words 1 and 2. The 12 is no name and fails, but it has been read, so the
    // second try starts at "lib" and puts the name into word 3, as if the 12 had not been there.
    EXPECT_EQ(Compile("probe6 12 lib"), 0);
    EXPECT_EQ(Compiled(), (Words{57, 2, 'a' | 'b' << 8, Pn("lib")}));
    EXPECT_EQ(Compile("probe6 12"), 132) << "the second try finds the line at its end";
    EXPECT_EQ(Compile("read segment 12 lib"), 142) << "no text element: no second try";
}

// Definition lines are read by the definition store: an entry with a
// definition step is refused with a report, never walked past in silence.
TEST_F(StatementSyntax, ADefinitionStepIsRefusedNotSkipped) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    EXPECT_EQ(Compile("probe7"), 533) << "shown as a report";
    // The command loop has shown the error and cleared it. Tests that call the walk directly find
    // the number still in Rt().error.
    EXPECT_EQ(Rt().error, 0);
}

// Syntax number 1 is the entry the description names for it.
TEST_F(StatementSyntax, SyntaxOneIsTheDescriptionsDefaultEntry) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    // This test calls the walk without the command loop, so it sets up what the loop would have:
    // the statement starts at kStart and one word is already taken for its code.
    Rt().emit_index = kStart + 1;
    Cs().ws.statement_start = kStart;
    Line("red");
    CompileStatementBySyntax(1);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(CodeAt(kStart + 1), 1) << "entry 65's alternative RED";
    // The shipped description names none.
    LangSetLoaded(&lang_, file_);
    Line("red");
    CompileStatementBySyntax(1);
    // With no loop to report it, the error stays where the walk left it.
    EXPECT_EQ(Rt().error, 533);
}

TEST_F(StatementSyntax, AWalkThatWaitsGoesOnWithTheNextLine) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    // Entry 66 writes its text and then waits for entry 3. No error is reported, and the words
    // written so far stay in the buffer while the suspend code asks for another line.
    EXPECT_EQ(Compile("probe2"), 0);
    EXPECT_EQ(Rt().suspend_code, kSuspendWalk);
    EXPECT_EQ(ModeOfSuspend(kSuspendWalk), kModeNextLine);
    EXPECT_EQ(Compiled(), (Words{57, 2, 'a' | 'b' << 8}));
    // Passing kSuspendWalk keeps the emit index, so the name is added behind the text. Entry 3
    // writes at offset 3 from the start of the whole statement, not of the new line.
    EXPECT_EQ(Compile("lib", kSuspendWalk), 0);
    EXPECT_EQ(Compiled(), (Words{57, 2, 'a' | 'b' << 8, Pn("lib")}));
    EXPECT_FALSE(Cs().walk.waiting);
    // A fresh statement after a wait that was given up starts its own walk.
    EXPECT_EQ(Compile("probe2"), 0);
    EXPECT_EQ(Compile("probe red"), 0);
    EXPECT_EQ(Compiled(), (Words{57, 1}));
}

// A wait is the session's: another session that walks and waits in
// between leaves it as it was.
TEST_F(StatementSyntax, AWaitSurvivesAnotherSessionsWalk) {
    LoadVariant(kProbeDecisions, kProbeEntries);
    EXPECT_EQ(Compile("probe2"), 0);
    ASSERT_EQ(Rt().suspend_code, kSuspendWalk);
    {
        // Makes another runtime the current one until the end of the block; Rt() and Cs() then
        // mean the first session again.
        cmptest::CurrentRuntime other;
        Runtime& rt = other.rt();
        ASSERT_TRUE(MakeWordArea(rt.arena, 256, &rt.symbols));
        ASSERT_TRUE(MakeWordArea(rt.arena, 64, &rt.code));
        // Word 30 stands for the statement's code and the walk writes from 31. These places differ
        // from the first session's, which starts at kStart.
        rt.emit_index = 31;
        Cs().ws.statement_start = 30;
        Line("\"zz\"");
        // A quoted text is no name, so the entry fails with 142. The error is cleared by hand
        // below, because no command loop runs here to do it.
        CompileStatementBySyntax(3);  // entry 3 after a wait: a name wanted
        EXPECT_EQ(rt.error, 142);
        rt.error = 0;
        CompileStatementBySyntax(66);
        EXPECT_EQ(rt.suspend_code, kSuspendWalk);
        EXPECT_TRUE(Cs().walk.waiting);
    }
    // The first session goes on where it stopped, although the other one has failed in entry 3 and
    // started a wait of its own since.
    EXPECT_EQ(Compile("lib", kSuspendWalk), 0);
    EXPECT_EQ(Compiled(), (Words{57, 2, 'a' | 'b' << 8, Pn("lib")}));
}

// A call compiled by its entry is the call the runtime makes: each argument
// reaches its parameter, converted to the parameter's type.
class CallRun : public exprtest::ExprFixture {};

TEST_F(CallRun, TheArgumentsOfACallReachTheParameters) {
    // The parameters' chain runs through word 0, as the variables' chain
    // does: the argument variable is defined after it.
    const std::uint32_t a = Var("a", 0), b = Var("b", 8), c = Var("c", -1), d = Var("d", -1);
    // Relinks word 0 so that the chain holds the four parameters and nothing else: a, b, c, d, and
    // then 0 as its end.
    SetWord(a, 0, static_cast<std::int32_t>(b));
    SetWord(b, 0, static_cast<std::int32_t>(c));
    SetWord(c, 0, static_cast<std::int32_t>(d));
    SetWord(d, 0, 0);
    // Set to something other than 0, so that the 0 found after the call must have been written by
    // it. The call gives three arguments for four parameters.
    Cell(d) = 7;
    const std::uint32_t total = Var("total", -1);
    Cell(total) = 41;
    const std::uint32_t three =
        Symbol(5, "three", {0, 0, 0, 0, static_cast<std::int32_t>(a), 0, 0, 99, 0});
    Runtime& rt = Rt();
    Line("three(2.5, \"xyz\", total)");
    rt.emit_index = kStart + 1;
    // The loop would have written the statement's code, so the test puts it in by hand. The walk
    // is then entered at 14, the entry that compiles a call.
    AreaPut(rt.code, kStart, kJobItem);
    Cs().ws.statement_start = kStart;
    CompileStatementBySyntax(14);
    ASSERT_EQ(rt.error, 0);
    rt.statement_pointer = kStart;
    // This step makes the call. It takes the arguments from the compiled words, gives them to the
    // parameters and moves the statement pointer.
    OpndResolveTarget(0);
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(rt.current_procedure, three);
    // Word 7 of the procedure holds 99, its first statement. The pointer is left one before that.
    EXPECT_EQ(rt.statement_pointer, 98) << "before the procedure's first statement";
    EXPECT_FLOAT_EQ(Real(a), 2.5f);
    EXPECT_EQ(Text(b), "xyz");
    EXPECT_EQ(Cell(c), 41);
    EXPECT_EQ(Cell(d), 0) << "a parameter without its argument gets 0";
}

TEST_F(CallRun, AWholeArrayReachesAnArrayParameter) {
    // The set has 2 elements, so m and v are both 3 by 2. The variable flat has six elements as
    // well but a single dimension, and is refused: the shape must match, not just the size.
    const std::uint32_t rows = Set("rows", 2);
    const std::uint32_t m = Var("m", -1, {-3, static_cast<std::int32_t>(rows)});
    Symbol(5, "two", {0, 0, 0, 0, static_cast<std::int32_t>(m), 0, 0, 99, 0});
    const std::uint32_t v = Var("v", -1, {-3, static_cast<std::int32_t>(rows)});
    Var("flat", -1, {-6});
    for (int i = 0; i < 6; ++i)
        Cell(v, i) = 10 + i;
    Runtime& rt = Rt();
    const struct {
        const char* line;
        int error;
    } cases[] = {{"two(v)", 0}, {"two(flat)", 168}, {"two(3)", 168}};
    for (const auto& c : cases) {
        Line(c.line);
        // An error left by the case before would be taken for this one's, since no command loop
        // clears it in between.
        rt.error = 0;
        rt.emit_index = kStart + 1;
        AreaPut(rt.code, kStart, kJobItem);
        Cs().ws.statement_start = kStart;
        CompileStatementBySyntax(14);
        EXPECT_EQ(rt.error, c.error) << c.line;
    }
    // The last good one again, and run.
    Line("two(v)");
    rt.error = 0;
    // The call's code at kStart and the statement's start are still in place from the loop, so
    // just the emit index is put back.
    rt.emit_index = kStart + 1;
    CompileStatementBySyntax(14);
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(CodeAt(kStart + 2), 1);
    EXPECT_EQ(CodeAt(kStart + 3), static_cast<std::int32_t>(v));
    // The elements of the first dimension lie side by side, and a step in the second passes over
    // three of them. Element 3, with the value 13, is thus the first one of the second group.
    EXPECT_EQ(CodeAt(kStart + 5), 1) << "the first dimension's stride";
    EXPECT_EQ(CodeAt(kStart + 6), 3) << "the second's: three elements of the first";
    rt.statement_pointer = kStart;
    OpndResolveTarget(0);
    ASSERT_EQ(rt.error, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Cell(m, i), 10 + i) << "element " << i;
}

// ---- The table ----

// The element lines of the shipped sections, entry by entry, blanks single.
std::map<int, std::vector<std::string>> SectionLines(const std::string& text) {
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    int entry = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header is compared without a newline, which getline has removed. Any other
            // header switches the collecting off until this one comes again.
            inside = line == "[statement syntax]";
            continue;
        }
        if (!inside) continue;
        // Splitting at blanks and joining with single ones gives the spacing the disassembler
        // writes, so lines that are aligned in the shipped text still compare equal.
        std::istringstream words(line);
        std::string w, joined;
        while (words >> w)
            joined += (joined.empty() ? "" : " ") + w;
        // Keywords are six-character names.
        if (joined.rfind("alt ", 0) == 0) joined = joined.substr(0, 10);
        if (joined.rfind("entry ", 0) == 0) {
            entry = std::atoi(joined.c_str() + 6);
            // Creates the entry even when no element line follows, so that an empty one is still
            // compared.
            out[entry];
        } else {
            out[entry].push_back(joined);
        }
    }
    return out;
}

TEST(StatementSyntaxTable, EveryShippedEntryDisassemblesToItsLines) {
    std::FILE* f = std::fopen(PEL_PAK_FILE, "rb");
    ASSERT_NE(f, nullptr);
    LangDescription lang;
    ASSERT_EQ(LangLoadFile(f, &lang), LangLoad::kOk);
    std::fclose(f);
    std::vector<std::int32_t> words;
    // Reads the table word by word until the index runs past its end. The file is closed by now,
    // so the words come from the loaded description.
    for (std::int32_t i = 0, w = 0; WalkTableWord(lang, i, &w); ++i)
        words.push_back(w);
    ASSERT_FALSE(words.empty());
    const auto section = SectionLines(ShippedText());
    ASSERT_FALSE(section.empty());
    // The map is sorted by entry number, so its last key is the highest entry, and that is what
    // the table's first word holds.
    EXPECT_EQ(words[0], section.rbegin()->first);
    for (const auto& [entry, lines] : section)
        EXPECT_EQ(PakWalkDisassemble(words, entry), lines) << "entry " << entry;
    // The entries of class-2 statements are those their decisions name.
    std::istringstream in(ShippedText().substr(ShippedText().find("[decisions]")));
    std::string line;
    std::set<int> named;
    while (std::getline(in, line) && line.find("[statement syntax]") == std::string::npos) {
        int cls = 0, code = 0, syntax = 0;
        // The words of a decision may contain blanks themselves, so the three numbers are looked
        // for behind the last one.
        const std::size_t last = line.rfind(' ');
        if (line.empty() || line[0] == '#' || last == std::string::npos ||
            std::sscanf(line.c_str() + last + 1, "%d:%d:%d", &cls, &code, &syntax) != 3)
            continue;
        // Class 7 (ELSE) has an entry for the answers of an ASK.
        if ((cls != 2 && cls != 7) || syntax == 0) continue;
        // A decision numbers its syntax 10 lower than the table does its entries: syntax 4 means
        // entry 14.
        EXPECT_EQ(section.count(syntax + 10), 1u) << line;
        named.insert(syntax + 10);
    }
    // And the entries that others nest.
    for (const auto& [entry, lines] : section)
        for (const std::string& element : lines) {
            int nested = 0;
            // An entry can be nested plainly, after a comma or in parentheses, and each of the
            // three spellings needs its own pattern to get at the number.
            if (std::sscanf(element.c_str(), "nest %d", &nested) == 1 ||
                std::sscanf(element.c_str(), "nest , %d", &nested) == 1 ||
                std::sscanf(element.c_str(), "nest ( %d", &nested) == 1)
                named.insert(nested);
        }
    for (const auto& [entry, lines] : section)
        if (entry > 10 && entry < 60) {
            // The other direction: an entry from 11 to 59 that no decision names and no other
            // entry nests could not be reached, and fails here.
            EXPECT_EQ(named.count(entry), 1u) << "entry " << entry;
        }
}

TEST(StatementSyntaxTable, PakgenNamesTheLineOfAMalformedEntry) {
    const struct {
        const char* section;
        // Counted within the test's own section. For a reference to a missing entry it is the line
        // that refers to it, and for something given twice it is the second of the two.
        int bad_line;  // of the section's lines, from 1
        const char* why;
    } cases[] = {
        {"entry 60 x\nfrob 3\n", 2, "\"frob\" is no element"},
        {"entry 60 x\nemit 9\n", 2, "emit writes a value -7 .. 7"},
        {"entry 60 x\nop 3 @+64\n", 2, "an offset of a target is 0-63"},
        {"entry 60 x\nop 3 x64\n", 2, "a count is x0 .. x63"},
        {"entry 60 x\nnest 61\n", 2, "entry 61 is not given"},
        {"entry 60 x\nnest 61\nentry 61 y\nnest 62\nentry 62 z\nemit 1\n", 2,
         "entry 61 enters an entry itself"},
        {"entry 60 x\nwait 70\n", 2, "entry 70 is not given"},
        {"entry 14 a\nemit 0\nentry 14 again\n", 3, "entry 14 is given twice"},
        {"entry 60 x\ndefault\n", 2, "one default alternative follows the alternatives"},
        {"entry 60 x\nalt a\nalt a\n", 3, "\"a\" selects an earlier alternative already"},
        {"entry 60 x\nalt a\ndefault\nalt b\n", 4, "an alternative after the default one"},
        {"entry 60 x\nrep 1\n", 2, "rep goes back beyond the entry's first word"},
        {"entry 60 x\nselect 5\n", 2, "\"5\" is neither a name nor kind:N"},
        {"entry 60 x\ntext \"open\n", 2, "text takes a quoted text"},
        {"entry 60 x\n=000000001\n", 2, "a raw element word is 2 or more"},
        {"emit 1\n", 1, "an element before the first entry"},
        {"entry 300 x\n", 1, "an entry begins with: entry N label (N 1-255)"},
        {"default entry 9\nentry 60 x\nemit 1\n", 1, "entry 9 is not given"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        // Declared inside the loop, so each case starts with an empty message and cannot pass on
        // the text of the one before.
        std::string error;
        // The section of its own in place of the shipped one.
        EXPECT_FALSE(PakBuild(WithSection(c.section, true), &bytes, &error)) << c.section;
        const std::string where =
            "statement syntax line " + std::to_string(SectionLine(c.bad_line)) + ": ";
        // The message must begin with the line's place in the whole text. SectionLine turns the
        // section's own count into that number.
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.section << " -> " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.section << " -> " << error;
    }
    // The same section made well builds.
    std::vector<std::uint8_t> bytes;
    // The control for the cases above. It also shows that an entry may be named before it is
    // given: the default refers to entry 60 and the nest to entry 61, and both come later.
    std::string error;
    EXPECT_TRUE(
        PakBuild(WithSection("default entry 60\nentry 60 x\nnest 61\nentry 61 y\nemit 1\n", true),
                 &bytes, &error))
        << error;
}

}  // namespace
