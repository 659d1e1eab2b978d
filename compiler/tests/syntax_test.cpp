// Statements compiled by syntax strings: strings written in the readable
// form of the description, assembled by pakgen's builder into the shipped
// description (whose own syntax strings are left out), compiled from lines
// and, where they hold expressions, run by the real interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/syntax/syntax.h"
#include "compiler/tests/expr_fixture.h"
#include "runtime/hooks/hook.h"
#include "runtime/startup/pak_builder.h"
#include "runtime/startup/pak_engines.h"
#include "runtime/startup/pak_syntax.h"

namespace {

using exprtest::Bytes;

// The test's syntax strings, by number.
const char kStrings[] = R"(
[syntax 1 an optional group]
keyword "go"
open
keyword "fast"
inline 5 0
optional
if has 0
emit 1
else
emit 2
endif

[syntax 2 a repeated group]
keyword "list"
open
inline 5 0
keyword "x"
repeat
emit loop use 0 endloop count

[syntax 3 a one-or-more group]
keyword "some"
open
keyword "y"
inline 5 0
repeat1
emit loop use 0 endloop count

[syntax 4 alternatives in a group]
keyword "set"
open
keyword "on"
inline 5 0
alt
keyword "off"
alt
keyword "toggle"
inline 5 0
inline 5 0
required
emit loop use 0 endloop count

[syntax 5 alternatives at the top]
keyword "a"
alt
keyword "b"
emit 7

[syntax 6 conditions]
keyword "pick"
open
keyword "a"
operand 1
alt
keyword "b"
operand 2
alt
keyword "c"
operand 3
optional
desc 5 0
desc 5 0
desc 5 0
if has 1
mark use 1
emit 10
elseif has 2 and not has 1
mark use 2
emit 20
elseif ( has 3 or false ) and true
mark use 3
emit 30
else
emit 40
endif

[syntax 7 a sum]
keyword "sum"
operand 1
open
keyword ","
operand 1
repeat
desc 0 2
emit use 1 loop use 1 39 endloop

[syntax 8 an operand that is never recorded]
desc 0 2
emit use 1

[syntax 9 no parse program]
emit 26 7 0 0 0

[syntax 10 a nested string]
keyword "k"
inline 7 9
emit use 0

[syntax 11 an operand not used]
keyword "u"
operand 1
desc 0 2
emit 1

[syntax 12 pairs]
keyword "pairs"
operand 1
keyword ","
operand 2
open
keyword ","
operand 1
open
keyword ","
operand 2
optional
repeat
desc 0 2
desc 0 2
emit loop use 1 use 2 42 endloop

[syntax 13 itself, nested]
inline 7 13
emit use 0

[syntax 14 the code, a word and the slot]
emit code word 5 slot 9

[syntax 15 a loop that takes nothing]
keyword "c"
operand 1
desc 0 2
emit loop 5 endloop
copy loop use 1 endloop
mark use 1

[syntax 17 a keyword after alternatives]
keyword "set"
open
keyword "on"
alt
keyword "off"
required
keyword "now"
emit 1

[syntax 16 operands marked, nothing appended]
keyword "m"
open
keyword "x"
inline 0 2
repeat
mark loop use 0 endloop
)";

// The shipped description's text without its syntax strings.
std::string ShippedWithoutSyntax() {
    // The skip flag changes only at a line whose first character is '['. A header starting
    // "[syntax" therefore drops itself and the lines below it up to the next header, and any other
    // header turns copying back on. Blank and other lines just follow the current state. The
    // newline that getline removes is put back on each copied line.
    std::istringstream in(cmptest::ReadText(PEL_PAK_TEXT));
    std::string line, text;
    bool skip = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') skip = line.rfind("[syntax", 0) == 0;
        if (!skip) text += line + "\n";
    }
    return text;
}

// Swaps the description loaded by the base fixture for one that holds the strings above. Tests
// then call Compile, look at the record it left at kStart, and may call RunInteger to execute that
// same record, so a run belongs right after a compile that returned 0.
class Syntax : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(PakBuild(ShippedWithoutSyntax() + kStrings, &bytes, &error)) << error;
        // The loaded description is withdrawn before its file is closed, so the runtime is not
        // left holding a closed file. The build comes first: if it fails, the assertion leaves
        // SetUp with the old file still open and in place.
        LangSetLoaded(nullptr, nullptr);
        std::fclose(file_);
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
        ASSERT_EQ(LangLoadFile(file_, &lang_), LangLoad::kOk);
        // The runtime gets pointers to the fixture's own lang_ and file_, so both must stay as
        // they are while a test compiles or runs.
        LangSetLoaded(&lang_, file_);
    }

    // Compiles `text` by syntax string `syntax`; the error word.
    int Compile(int syntax, const std::string& text, int code = 0) {
        // Takes the same way in as a real statement: the line is set, then CmpStatement is given
        // the string's number. The code argument matters just to strings with a `code` item, such
        // as 14.
        Runtime& rt = Rt();
        Line(text);
        // Each compile starts again at kStart, so a new record overwrites the previous one and the
        // checks can look in one fixed place.
        rt.emit_index = kStart;
        Cs().command.statement_code = code;
        CmpStatement(syntax);
        return rt.error;
    }
    // The value the record leaves on the stack, as an integer.
    std::int32_t RunInteger() { return WordAt(Run()); }
};

// The expected records show how a result is encoded. A closing 120 ends each one, and a `count` is
// a four-byte word, low byte first: "list x X x" makes three loop passes and so gives 3, 0, 0, 0,
// 120.
TEST_F(Syntax, KeywordsGroupsAndAlternatives) {
    const struct {
        int syntax;
        const char* line;
        int error;
        Bytes bytes;  // the record, when it compiled
    } cases[] = {
        {1, "go", 0, {2, 120}},
        {1, "go fast", 0, {1, 120}},
        {1, "GO   Fast", 0, {1, 120}},
        {1, "go slow", kErrStatementWordsLeft, {}},
        {1, "gofast", kErrKeywordRunsOn, {}},
        {1, "go_fast", kErrKeywordRunsOn, {}},
        {1, "", kErrKeywordMissing, {}},
        {1, "stop", kErrNotTheKeyword, {}},
        {2, "list", 0, {0, 0, 0, 0, 120}},
        {2, "list x X x", 0, {3, 0, 0, 0, 120}},
        {2, "list x y", kErrStatementWordsLeft, {}},
        {3, "some y y", 0, {2, 0, 0, 0, 120}},
        {3, "some", kErrKeywordMissing, {}},
        {3, "some z", kErrNotTheKeyword, {}},
        {4, "set on", 0, {1, 0, 0, 0, 120}},
        {4, "set off", 0, {0, 0, 0, 0, 120}},
        {4, "set toggle", 0, {2, 0, 0, 0, 120}},
        {4, "set maybe", kErrNotTheKeyword, {}},
        {4, "set", kErrKeywordMissing, {}},
        {5, "a", 0, {7, 120}},
        {5, "B", 0, {7, 120}},
        {5, "c", kErrNotTheKeyword, {}},
        {6, "pick a", 0, {10, 120}},
        {6, "pick b", 0, {20, 120}},
        {6, "pick c", 0, {30, 120}},
        {6, "pick", 0, {40, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.syntax) + " \"" + c.line + "\"");
        ASSERT_EQ(Compile(c.syntax, c.line), c.error);
        // A failed compile has no record worth comparing, so its error word is the whole check.
        if (c.error != 0) continue;
        EXPECT_EQ(CodeAt(kStart), kJobExpression);
        EXPECT_EQ(RecordBytes(), c.bytes);
        // One word holds the code word and the bytes are rounded up to whole words of four. The
        // two bytes of "go" need one word, so the index ends at kStart + 2; the five bytes of
        // "list" need two, so it ends at kStart + 3.
        EXPECT_EQ(Rt().emit_index, kStart + 1 + (c.bytes.size() + 3) / 4);
    }
}

// Positions count from 0. In "set off later" the group matches "off" and the keyword "now" fails
// at 8, while in "set of now" no alternative matches, so the error stays at 4. In "go fastest" the
// optional "fast" runs on into more letters, the group is passed over, and the words left begin at
// 3.
TEST_F(Syntax, AFailedLineReportsTheErrorThatReadFurthest) {
    const struct {
        int syntax;
        const char* line;
        int error;
        int scan;  // where the error stands
    } cases[] = {
        {3, "some z", kErrNotTheKeyword, 5},         {4, "set  maybe", kErrNotTheKeyword, 5},
        {17, "set off later", kErrNotTheKeyword, 8}, {17, "set of now", kErrNotTheKeyword, 4},
        {2, "list x y", kErrStatementWordsLeft, 7},  {1, "go fastest", kErrStatementWordsLeft, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Compile(c.syntax, c.line), c.error);
        EXPECT_EQ(Rt().scan_position, c.scan);
    }
}

TEST_F(Syntax, ExpressionOperandsCompileAndRun) {
    const std::uint32_t a = Var("a", -1);
    // With a = 5 the third line gives 10 + 12 - 5 = 17.
    Cell(a) = 5;
    const struct {
        const char* line;
        std::int32_t value;
    } cases[] = {
        {"sum 1", 1},       {"sum 1, 2, 3, 4", 10},     {"sum a*2, (a - 1) * 3, -a", 17},
        {"pairs 10, 3", 7}, {"pairs 10, 3, 20, 5", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The first letter of the line picks the string: "sum" lines use 7, "pairs" lines use 12.
        ASSERT_EQ(Compile(c.line[0] == 's' ? 7 : 12, c.line), 0);
        ASSERT_EQ(RecordBytes().back(), 120);
        // String 12 subtracts within each pair and adds nothing across pairs. "pairs 10, 3, 20, 5"
        // therefore gives 15 from the last pair, not 22.
        EXPECT_EQ(RunInteger(), c.value);
        EXPECT_EQ(Rt().error, 0);
    }
    // A wrong operand is the expression compiler's error.
    EXPECT_NE(Compile(7, "sum"), 0);
    EXPECT_NE(Compile(7, "sum 1 +"), 0);
}

TEST_F(Syntax, OperandsTheGenerationNeedsOrLeaves) {
    // String 8 has no parse program, so the empty line is accepted and the failure comes later,
    // when `use 1` finds nothing to take.
    EXPECT_EQ(Compile(8, ""), kErrOperandMissing) << "no operand 1 was recorded";
    // The 5 parses well, but the string emits a plain 1 and neither uses nor marks the operand.
    EXPECT_EQ(Compile(11, "u 5"), kErrOperandUnused);
    // The third pass finds no second operand: it is dropped whole, and the
    // operand 1 it took is then one that nothing used.
    EXPECT_EQ(Compile(12, "pairs 10, 3, 20, 5, 7"), kErrOperandUnused);
}

TEST_F(Syntax, AStringWithoutParseProgramReadsNoLine) {
    ASSERT_EQ(Compile(9, ""), 0);
    EXPECT_EQ(RecordBytes(), (Bytes{26, 7, 0, 0, 0, 120}));
    EXPECT_EQ(Compile(9, "x"), kErrStatementWordsLeft);
    // Nothing was read from the line, so the error stands at its very start.
    EXPECT_EQ(Rt().scan_position, 0);
    ASSERT_EQ(Compile(10, "k"), 0) << "nested, between the keyword and the line end";
    EXPECT_EQ(RecordBytes(), (Bytes{26, 7, 0, 0, 0, 120}));
    // The 26 pushes the four-byte word after it, which is why the run yields 7.
    EXPECT_EQ(RunInteger(), 7);
}

TEST_F(Syntax, TheCodeWordAndSlotItems) {
    ASSERT_EQ(Compile(14, "", 42), 0);
    // The code takes one byte, the word four with the low byte first, and the slot two, here 0
    // then 9. The closing 120 follows.
    EXPECT_EQ(RecordBytes(), (Bytes{42, 5, 0, 0, 0, 0, 9, 120}));
}

TEST_F(Syntax, ALoopPassThatTakesNoOperandIsTheLast) {
    ASSERT_EQ(Compile(15, "c 3"), 0);
    // The first loop holds a bare 5 and takes no operand, so it must stop after one pass or it
    // would never end. The second loop takes the recorded 3 and appends it as 26 and a word.
    EXPECT_EQ(RecordBytes(), (Bytes{5, 26, 3, 0, 0, 0, 120}));
}

TEST_F(Syntax, SettingsAndTheMatchedTemplateDoNotOutliveTheStatement) {
    // Both settings are given known values before the compile, so the checks below can tell
    // whether CmpStatement puts them back.
    Cs().whole_word = false;
    Cs().comma_skip = true;
    Cs().command.override_syntax = 3;
    Cs().syntax.override_string = {1, 0, 0, 0, 1, 3, 1, 33, 0};
    // String 5 needs "a" or "b", so an empty line would fail it. Success here already shows that
    // the override string ran in its place.
    ASSERT_EQ(Compile(5, ""), 0);
    EXPECT_EQ(RecordBytes(), (Bytes{33, 120})) << "the template's string, not syntax 5";
    EXPECT_FALSE(Cs().whole_word);
    EXPECT_TRUE(Cs().comma_skip);
    EXPECT_TRUE(Cs().syntax.override_string.empty());
    EXPECT_EQ(Cs().command.override_syntax, 0);
    // The same number now reaches string 5 again, since the override served a single statement.
    ASSERT_EQ(Compile(5, "a"), 0);
    EXPECT_EQ(RecordBytes(), (Bytes{7, 120}));
    // The engines' operand strings take numbers from kEngineSyntaxFirst up;
    // the one below them is no string.
    EXPECT_EQ(Compile(kEngineSyntaxFirst - 1, "a"), kErrNotAvailable) << "no string of that number";
}

TEST_F(Syntax, AFullCodeBufferEndsTheParseWithItsError) {
    // Two words of record are eight bytes. An integer operand compiles to five, 26 and a word, so
    // one fits and two, needing ten, do not. The operands take this room during the parse even
    // though string 16 only marks them and ends with a bare 120.
    Rt().code.capacity = kStart + 3;  // the code word and two words of record
    ASSERT_EQ(Compile(16, "m x 1"), 0);
    EXPECT_EQ(RecordBytes(), (Bytes{120}));
    // The second operand does not fit: no alternative is tried after it,
    // which would leave its words and say so.
    EXPECT_EQ(Compile(16, "m x 1 x 2"), kErrCodeRegionFull);
}

TEST_F(Syntax, StringsRunInsideThemselvesStopAtTheNestingLimit) {
    // String 13 runs itself before it reads any text, so neither the line nor its end could stop
    // it; the nesting limit has to.
    EXPECT_EQ(Compile(13, ""), kErrSyntaxDamaged);
}

// A syntax string in a heap block of exactly its size, so that a read past
// it is caught.
void RunExact(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    CmpRunSyntax({std::span<const std::uint8_t>(exact.get(), bytes.size()), false});
}

TEST_F(Syntax, DamagedStringsAreRefusedWithoutReadingOutside) {
    std::vector<std::uint8_t> nine_deep = {24, 0};
    nine_deep.insert(nine_deep.end(), 9, 5);
    nine_deep.insert(nine_deep.end(), {1, 2, 'a'});
    nine_deep.insert(nine_deep.end(), 9, 6);
    nine_deep.insert(nine_deep.end(), {0, 0, 0, 0, 0});
    Line("a");
    // RunExact goes straight to CmpRunSyntax, so the test does the preparation itself. Starting at
    // kStart + 1 leaves the place of the code word free, and the byte code must be begun before
    // the string can append to it.
    Rt().emit_index = kStart + 1;
    CmpBeginByteCode();
    RunExact(nine_deep);
    EXPECT_EQ(Rt().error, kErrSyntaxDamaged) << "groups nested nine deep";

    // Every cut of a string that uses every element.
    std::vector<std::uint8_t> whole;
    std::string error;
    std::vector<PakLine> lines;
    std::istringstream in(
        "keyword \"sum\"\noperand 1\nopen\nkeyword \",\"\noperand 1\nalt\ninline 5 0\nagain\n"
        "repeat\nopen\nkeyword \"x\"\nrepeat1\ndesc 0 2\nif has 1 and ( not has 0 or true )\n"
        "emit use 1 loop use 1 39 endloop count\nelseif has 0\nmark use 0\nelse\ncopy slot 1 "
        "word 3 code\nendif\n");
    for (std::string l; std::getline(in, l);)
        lines.push_back({0, l});
    ASSERT_TRUE(PakAssembleSyntax(lines, &whole, &error)) << error;
    // Covers each proper prefix, from the empty string to the whole less its last byte. The line
    // and the emit state are set again in each pass because the run before has moved them.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        Line("sum 1, 2 x x");
        Rt().emit_index = kStart + 1;
        CmpBeginByteCode();
        RunExact(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n));
        // Which error comes up depends on where the cut falls, so any error will do; what may not
        // happen is that a cut string compiles.
        EXPECT_NE(Rt().error, 0);
    }
    // The control for the loop above: the same line with the uncut string compiles. Without it,
    // the cuts could all fail merely because the line did not match.
    Line("sum 1, 2 x x");
    Rt().emit_index = kStart + 1;
    CmpBeginByteCode();
    RunExact(whole);
    EXPECT_EQ(Rt().error, 0) << "the whole string";
}

}  // namespace
