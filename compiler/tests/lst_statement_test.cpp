// The statement lister against the compilers: each canonical statement is
// compiled inside a procedure, listed back byte for byte, and its listing
// compiled again to the same code words (round trip T1); the forms that
// cannot make the round trip are listed with their reasons. Then the
// lister's own cases: DO IF parts in source and C, statements it can only
// name, broken words, and a program's DEFINE groups.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/defs/def_textmode.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/def_level_fixture.h"
#include "compiler/tests/definition_fixture.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/lst_statement.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace {

using Words = std::vector<std::int32_t>;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The program every row runs in.
const std::vector<std::string> kDefinitions = {
    "define set",
    "rows(3), \"the rows\"",
    "cols(2)",
    "end",
    "define variable",
    "x, TYPE=Integer",
    "z, TYPE=Integer",
    "y(rows)",
    "t, TYPE=String(20)",
    "g(rows, cols)",
    "end",
    "define file",
    "out, TYPE=TEXT",
    "end",
    "define procedure report",
    "end",
    "define procedure three",
    "define parameter",
    "a",
    "b, TYPE=String(8)",
    "c",
    "end",
    "end",
};

class LstStatement : public deftest::DefinitionFixture {
  protected:
    void SetUp() override {
        DefinitionFixture::SetUp();
        Rt().lower_case_names = true;
        CommandCalls.TwdCompile = TwdCompile;
        CommandCalls.CmpStatement = CmpStatement;  // engine calls
        Type(kDefinitions);
        Keep();
    }

    // What Restore goes back to.
    void Keep() {
        Runtime& rt = Rt();
        symbols_.clear();
        header_.clear();
        symbols_used_ = rt.symbols.used;
        kept_emit_ = rt.emit_index;
        for (std::uint32_t i = 0; i < symbols_used_; ++i)
            symbols_.push_back(SymWord(i, 0));
        for (std::uint32_t i = 0; i < 20; ++i)
            header_.push_back(CodeAt(i));
    }

    // The program as its definitions left it: each body compiled is the
    // first procedure after them.
    void Restore() {
        Runtime& rt = Rt();
        rt.symbols.used = symbols_used_;
        for (std::uint32_t i = 0; i < symbols_used_; ++i)
            AreaPut(rt.symbols, i, symbols_[i]);
        for (std::uint32_t i = 0; i < 20; ++i)
            AreaPut(rt.code, i, header_[i]);
        Cs().ws.definition = 0;
        Cs().ws.block_chain = 0;
        rt.suspend_code = kSuspendNextStatement;
    }

    // Compiles `source` (lines) as the body of a procedure whose code starts
    // at `at`; gives its words, its END included.
    Words CompileBody(const std::string& source, std::uint32_t at) {
        Restore();
        Rt().emit_index = at;
        Cs().ws.statement_start = static_cast<std::int32_t>(at);
        std::vector<std::string> lines = {"define procedure body"};
        for (const std::string& l : SplitLines(source))
            lines.push_back(l);
        lines.push_back("end");
        for (const std::string& l : lines) {
            ClearScreen();
            Enter(l);
            const std::string screen = Screen();
            if (screen.find("rror") != std::string::npos) {
                ADD_FAILURE() << source << "\nline: " << l << "\n" << screen;
                return {};
            }
        }
        Words w;
        for (std::uint32_t i = at; i < Rt().emit_index; ++i)
            w.push_back(CodeAt(i));
        return w;
    }

    // Lists the body at `at` at level 0; gives the text and the result.
    std::string List(std::uint32_t at, int* result, int mode = kEmitSource) {
        EmitBegin(kEmitLf, 132, mode);
        std::uint32_t index = at;
        *result = LstBody(&index, 0);
        EmitFlushLine();  // what a failure left open
        std::string out = Cs().emit.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Lists `words` put in the code buffer with an END behind them.
    std::string ListWords(const Words& words, int* result) {
        const std::uint32_t at = Rt().emit_index + 8;
        for (std::size_t i = 0; i < words.size(); ++i)
            AreaPut(Rt().code, at + static_cast<std::uint32_t>(i), words[i]);
        AreaPut(Rt().code, at + static_cast<std::uint32_t>(words.size()), kJobEnd);
        return List(at, result);
    }

    // Words put in the code buffer, their listing and the lister's result.
    struct WordsCase {
        Words words;
        const char* text;
        int result;
    };
    void ExpectListings(std::span<const WordsCase> cases) {
        for (const WordsCase& c : cases) {
            SCOPED_TRACE(c.text);
            int result = 0;
            EXPECT_EQ(ListWords(c.words, &result), c.text);
            EXPECT_EQ(result, c.result);
        }
    }

    // The round trip of one canonical text, compiled where the program's
    // code ends, as every row before it was.
    void RoundTrip(const std::string& source) {
        const std::uint32_t at = kept_emit_ + 8;
        const Words first = CompileBody(source, at);
        ASSERT_FALSE(first.empty()) << source;
        int result = 0;
        const std::string listed = List(at, &result);
        EXPECT_EQ(result, 0) << source;
        EXPECT_EQ(listed, source);
        EXPECT_EQ(CompileBody(listed, at), first) << source;
    }

    std::uint32_t symbols_used_ = 0, kept_emit_ = 0;
    Words symbols_, header_;
};

TEST_F(LstStatement, EveryStatementFormListsAsItsSourceAndCompilesBackTheSame) {
    const char* const kForms[] = {
        "STOP",
        "BREAK",
        "ASK CONTINUE",
        "TALLY",
        "DO DECISION",
        "DO CONFIGURE",
        "STOP VORNATE",
        "LOAD",
        "READ SEGMENT lib",
        "READ SEGMENT lib, DO start",
        "READ SEGMENT -x",
        "OPEN SEGMENT \"app.vxc\", STATUS=NEW",
        "OPEN SEGMENT \"abcd\", STATUS=OLD",
        "OPEN SEGMENT \"say \\\"hi\\\" \\\\ there\", STATUS=OLD",
        "OPEN SEGMENT =t, STATUS=OLD",
        "CLEAR",
        "CLEAR *",
        "CLEAR ALL",
        "CLEAR (x, rows)",
        "RUN \"job.tsf\"",
        "RUN ECHO \"a\" \"bc\"",
        "RUN PROGRAM \"editor\" \"notes.txt\"",
        "RUN CHAIN \"next.tsf\"",
        "RUN TASK \"units\"",
        "RUN EXTERNAL \"x\"",
        "DEFINE DECISION \"yes\", \"no\"",
        "READ DISK(x, *)",
        "WRITE DISK(x)",
        "INPUT DISK x",
        "INPUT DISK x, 1",
        "WRITE VALUE lib",
        "READ VALUE lib",
        "SELECT INDIRECT x = z",
        "BROWSE x",
        "EDIT x",
        "EDIT y, VALUE",
        "EDIT y, ROW",
        "EDIT y, COLUMN",
        "WRITE y",
        "SELECT DATA(x, rows)",
        "DIALOG \"help.dlg\"",
        "DIALOG \"help.dlg\", TOPIC=3",
        "report",
        "three(2.5, \"x\", x)",
        "three(-4, 0, 0)",
        "READ x",
        "READ x, SETS(rows, cols), NOSWAP, LAYOUT(1, 2, 3), PROMPT",
        "READ (x, y(2))",
        "WRITE (\"t\", x\\8:2, /, y(2), PAGE)",
        "WRITE (y\\10:E, x\\4)",
        "WRITE CENTER(\"a\", x) FREEFORM CLEAR(2) CURSOR=OFF GOTOXY(1, 2)",
        "WRITE RIGHT(x) CURSOR=STANDARD CURSOR=BLOCK CLEAR(0)",
        "WRITE (REPEAT(rows), y, END, LABEL(x), LABEL(x, 2), ELEMENT(rows), COLUMN(3), NOBREAK)",
        "WRITE (REPEAT(rows, cols), g, END, g(2, 1), g, g(x))",
        "SELECT COMMA=ON, ZERO=BLANK, FACTOR=x, WIDTH=80",
        "SELECT OUTPUT \"o.txt\", PATH=t, COLOR=OFF, DEBUG=TRACE",
        "SELECT",
        "SORT rows BY y DESCENDING",
        "SORT rows BY y",
        "PLOT (y)",
        "PLOT BAR (y, y)",
        "PLOT STACK (y)",
        "PLOT PIE (y)",
        "STATISTICS DESCRIBE (y)",
        "STATISTICS REGRESSION (y, y) INTO z",
        "DECODE t (x, y(1))",
        "TIME (1, 0, 10)",
        "UNIT 1, 2, 3, \"a\", \"b\"",
        "SORT FILE \"in\" KEYS(1, 2, 3) TO \"out\"",
        "SORT FILE \"in\" KEYS(1, 2, 3)",
        "DO rows\n   STOP\nEND DO",
        "DO rows\n   DO cols\n      BREAK\n   END DO\nEND DO",
        "DO FILES \"*.dat\" INTO t\n   STOP\nEND DO",
        "DO FILES \"*.dat\"\nEND DO",
        "ASK \"q?\" yes\n   STOP\nELSE SET=rows\n   BREAK\nELSE VARIABLE=y\nEND",
        "ASK \"Go on?\"\n   STOP\nEND",
        "x = 1",
        "x = x + z * 2",
        "y(2) = y(1) / 4 - 0.5",
        "t = \"n=\" + str(x)",
        "t = upper(t) + chr(65) + substr(t, 1, 2)",
        "x = len(t) + index(t, \"a\") - asc(t)",
        "y(1) = max(y(2), 3, z) ** 2 / sqrt(abs(y(3)))",
        "x = not x > 1 and z <> 2 or x = 3",
        "x = -(x - (z - 1))",
        "RETURN x",
        "RETURN",
        "DO IF x > 1\n   x = 3\nEND DO IF",
        "DO IF x > 1\n   x = 3\nELSE x < 0\n   x = 4\nELSE\n   x = 5\nEND DO IF",
        "DO IF x > 1\n   DO IF z > 1\n      STOP\n   ELSE\n      BREAK\n   END DO IF\nEND DO IF",
        "DO WHILE x < 3\n   x = x + 1\nEND DO",
        "DO UNTIL x >= 3 and z <> 0\n   x = x + 1\nEND DO",
        "SELECT rows IF x > 1",
        "RATE (tb, x)",
        "LEVEL (tb, x, tb, z)",
        "MENU 6, m, x, z",
        "MENU 1, m",
        "MENU 9, m, FILE=out",
        "SUBSYSTEM m MODE(1) FIELD(x) ACTION(2.5)",
        "STOP\nDO ON ERROR\n   BREAK\nEND DO",
        "STOP\nDO ON ERROR 555 CONTINUE\nEND DO",
        "STOP\nDO ON HELP\nEND DO",
        "STOP\nDO ON FAILURE CONTINUE\nEND DO",
        "OPEN FILE \"cmds.tsf\"",
        "OPEN FILE =t, KEEP, OUTPUT \"o.txt\"",
        "OPEN FILE \"a\", OUTPUT \"b\"",
        "ADD t",
        "WRITE MENU m",
        "SELECT rows (1, 3)",
        "SELECT rows (1 - 2, 3), cols *",
        "SELECT cols *",
        // Data sets.
        "OPEN out \"a.txt\", STATUS=NEW",
        "OPEN out =t, STATUS=OLD",
        "SELECT out (3)",
        "SELECT out (x)",
        "WRITE out (x, /, \"t\")",
        "WRITE out",
        "READ out (x, t)",
        "READ out",
        "CLEAR out",
        // COPY: every mode and option.
        "COPY out",
        "COPY LIST out, INTO out, DATA",
        "COPY UNIT out, INTO out",
        "COPY LOAD out, FILTER rows",
        "COPY DATA out, ITEMS(1 - 5, x, 7), EXCEPT(y)",
        "COPY out, EXCEPT(y, 3 - 4)",
        // Tables and their modifiers.
        "WRITE g, CHANGE, GROWTH(5), MOVING(4), PERCENT(2)",
        "WRITE g, ORDER(cols, rows), TOTAL(rows), DISPLAY(cols)",
        "WRITE g, TITLE(\"T\", x)",
        "BROWSE g",
        "EDIT g, ROW",
        "SHOW g",
        "SHOW g, CHANGE, ORDER(cols, rows)",
        // Pick lists.
        "CHOOSE MEMBERS rows",
        "CHOOSE MEMBERS rows, WRITE",
        "CHOOSE MEMBERS cols, VIEW",
        "CHOOSE MEMBERS rows, MARK",
        "CHOOSE MEMBERS rows, ALL",
        "CHOOSE MEMBERS rows, SCREEN",
        "CHOOSE VARIABLES",
        "CHOOSE VARIABLES, WRITE",
        "CHOOSE SETS",
        "CHOOSE SETS, WRITE",
        "CHOOSE VARIABLE x",
        "CHOOSE VARIABLE x FROM (z)",
        "CHOOSE VARIABLE t FROM (x, y, g)",
        // Engine calls: each kind of operand, in reading and push order.
        "MTH GetSpecValue t, x GIVING z",
        "MTH GetSpecValue \"k\" + t, y(2) GIVING z",
        "MTH GetSpecString 40, \"key\", x + 1 GIVING t, z",
        "MTH GetEngineField g, t GIVING x, t",
        "MTH RunRelevanceFeedback GIVING x",
        "MTH SaveEngineFile",
        "IST IstAddSetMember x * 2, rows",
        "IST LsrcCreateArrayGrid y GIVING z",
        "IPC PostMessage 1, 2, -3, x GIVING z",
        "CNV TextOut 1, 2, 3, 4, \"hi\" + t, 0",
        "CNV Beep",
        "CNV CursorPos GIVING x, z",
        "CMD ScreenSlot \"main\" GIVING x",
        "VSD Sort 1, y, y, g, rows",
        "CSV UrlEncode 10 GIVING t, t",
        "SCF Time GIVING x",
        "SYS CopyFile \"a\", t, 1 GIVING x",
        "IFS KeySetSortOrder y, x GIVING z",
    };
    Type({"define menu m", "  \\Go\\", "end", "end", "define relation", "TIME(rows, y)", "end",
          "define table", "tb(rows)", "end"});
    Keep();
    for (const char* form : kForms) {
        SCOPED_TRACE(form);
        RoundTrip(form);
    }
}

// Forms whose listing is not the text typed. The first kind lists as the
// canonical text of the same words; the second compiles otherwise after
// the listing; the third lists as the statement's name alone (537).
TEST_F(LstStatement, FormsThatDoNotRoundTrip) {
    const struct {
        const char* typed;
        const char* listed;
        int result;       // the lister's
        bool same_words;  // the listing compiles to the typed words
        const char* reason;
    } cases[] = {
        {"three(-4)", "three(-4, 0, 0)", 0, true, "missing arguments are compiled as 0"},
        {"clear x", "CLEAR (x)", 0, true, "one item is a list of one"},
        {"plot line (y)", "PLOT (y)", 0, true, "lines are PLOT's default kind"},
        {"open segment \"a\"", "OPEN SEGMENT \"a\", STATUS=OLD", 0, true, "OLD is the default"},
        {"write (5, -2.50)", "WRITE (\"5\", \"-2.50\")", 0, true,
         "a number in a value list is kept as the text it was typed as"},
        {"write (y\\8:10)", "WRITE (y\\8:E)", 0, true,
         "ten decimals are the code of the exponent form"},
        {"select hierarchy=on, initial=off", "SELECT HIERAR=ON, INITIA=OFF", 0, true,
         "option keywords compare by six characters, and the description keeps six"},
        {"do if x > 1\nstop\nelse 1\nbreak\nend do if",
         "DO IF x > 1\n   STOP\nELSE\n   BREAK\nEND DO IF", 0, false,
         "an ELSE of the constant 1 lists as the unconditional ELSE, which has no condition"},
        {"select rows all, cols (2-1)", "SELECT rows *, cols (2 - 1)", 0, true,
         "ALL is *, and a range is written with blanks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::uint32_t at = Rt().emit_index + 8;
        const Words typed = CompileBody(c.typed, at);
        ASSERT_FALSE(typed.empty()) << c.typed;
        int result = 0;
        const std::string listed = List(at, &result);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(result, c.result);
        if (result != 0) continue;
        const Words again = CompileBody(listed, at);
        EXPECT_EQ(again == typed, c.same_words) << c.typed;
        EXPECT_EQ(List(at, &result), listed) << "the listing is its own listing";
    }
}

// A selection names each element so that it reads back as the same one:
// by its position, or, where a value of the set's TIME relation reads as
// that number, by the element's own value; an element that neither names
// is 537.
TEST_F(LstStatement, SelectionsNameElementsSoThatTheyReadBack) {
    Type({"define relation", "TIME(rows, y)", "end"});
    Keep();
    const std::uint32_t y = Find("y", kRefVariable);
    const auto values = [&](std::vector<float> v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::memcpy(Rt().accum_area, &v[i], 4);
            ASSERT_GE(VarWriteValues(VarStorage(y), VarDataAddress(y), static_cast<std::int64_t>(i),
                                     kTypeSingle),
                      0);
        }
    };
    values({5, 3, 2.5f});
    for (const char* form : {"SELECT rows (1 - 2)", "SELECT rows (2.5, 1)"}) {
        SCOPED_TRACE(form);
        RoundTrip(form);
    }
    // Element 3 by its position, then values under which "3" is element
    // 2's and 3's own value is element 2's too.
    const std::uint32_t at = Rt().emit_index + 8;
    values({5, 1, 2.5f});
    ASSERT_FALSE(CompileBody("SELECT rows (3)", at).empty());
    values({5, 3, 3});
    int result = 0;
    EXPECT_EQ(List(at, &result), "");
    EXPECT_EQ(result, kErrCannotList);
}

// For the C generator: DO IF parts as if / else if / else blocks (an
// unconditional ELSE "else {"), RETURN and a call as C statements.
TEST_F(LstStatement, DoIfReturnAndCallsInC) {
    const std::uint32_t at = Rt().emit_index + 8;
    ASSERT_FALSE(CompileBody("DO IF x > 1\n   x = 3\nELSE x < 0\n   x = 4\nELSE\n   x = 5\nEND DO "
                             "IF\nRETURN x\nRETURN\nreport\nthree(1, \"a\", x)",
                             at)
                     .empty());
    int result = 0;
    EXPECT_EQ(List(at, &result, kEmitC),
              "if(x > 1) {\n   x = 3;\n}\nelse if(x < 0) {\n   x = 4;\n}\nelse {\n   x = 5;\n}\n"
              "return x;\nreturn;\nreport();\nthree(1, \"a\", x);");
    EXPECT_EQ(result, 0);
}

// A table's modifiers, in the words WRITE and SHOW of a table compile them
// to: each written back after ", ".
TEST_F(LstStatement, TableModifiers) {
    const std::int32_t x = static_cast<std::int32_t>(Find("x", kRefVariable));
    const std::int32_t g = static_cast<std::int32_t>(Find("g", kRefVariable));
    const std::int32_t rows = static_cast<std::int32_t>(Find("rows", kRefSet));
    const std::int32_t cols = static_cast<std::int32_t>(Find("cols", kRefSet));
    const WordsCase cases[] = {
        {{kJobTable, 0, g, 0, 64, 1, 0, 64, 2, 5, 64, 3, 4, 64, 4, 2, 0},
         "WRITE g, CHANGE, GROWTH(5), MOVING(4), PERCENT(2)",
         0},
        {{kJobTable, 0, g, 0, 9, 2, -cols, -rows, 10, 1, -rows, 12, 1, -cols, 0},
         "WRITE g, ORDER(cols, rows), TOTAL(rows), DISPLAY(cols)",
         0},
        {{kJobTable, 0, g, 0, 11, 2, -1, 1, 'T', x, 0, 0, 0, 0}, "WRITE g, TITLE(\"T\", x)", 0},
        {{kJobShowTable, -1, g, 0, 64, 1, 0, 0}, "SHOW g, CHANGE", 0},
        {{kJobShowTable, -1, 2, 0, 0}, "SHOW TIME", 0},
        {{kJobTable, 0, g, 0, 13, 0}, "WRITE", kErrCannotList},        // no such modifier
        {{kJobTable, 0, g, 0, 64, 9, 0, 0}, "WRITE", kErrCannotList},  // no such transform
        {{kJobTable, 0, g, 0, 9, 0, 0}, "WRITE", kErrCannotList},      // an empty ORDER
        {{kJobTable, 0, g, 7, 0}, "WRITE", kErrCannotList},            // a position word
    };
    ExpectListings(cases);
}

// A data set's statements, in the words their compiler writes.
TEST_F(LstStatement, DataSetStatements) {
    const std::int32_t x = static_cast<std::int32_t>(Find("x", kRefVariable));
    const std::int32_t out = static_cast<std::int32_t>(Find("out", kRefFile));
    const WordsCase cases[] = {
        {{kJobSetOperation, out, 2, 1, 5, 'a' | '.' << 8 | 't' << 16 | 'x' << 24, 't', 0},
         "OPEN out \"a.txt\", STATUS=NEW",
         0},
        {{kJobSetOperation, out, 2, 0, 1, 'f', 0}, "OPEN out \"f\", STATUS=OLD", 0},
        {{kJobSetOperation, out, 3, 0, 0x40400000}, "SELECT out (3)", 0},
        {{kJobSetOperation, out, 3, x, 0, 0}, "SELECT out (x)", 0},
        {{kJobSetOperation, out, 4, x, 0, 0, -2, 0}, "WRITE out (x, /)", 0},
        {{kJobSetOperation, out, 4, 0}, "WRITE out", 0},
        {{kJobSetOperation, out, 5, x, 0, 0, 0}, "READ out (x)", 0},
        {{kJobSetOperation, out, 6}, "CLEAR out", 0},
        {{kJobSetOperation, out, 8}, "", kErrCannotList},
        {{kJobSetOperation, out, 2, 3, 1, 'f', 0}, "", kErrCannotList},
    };
    ExpectListings(cases);
}

// COPY, in the words its compiler writes: the lists behind the seven
// words, the last of which names the statement's last word.
TEST_F(LstStatement, Copy) {
    const std::int32_t out = static_cast<std::int32_t>(Find("out", kRefFile));
    const std::int32_t at = static_cast<std::int32_t>(Rt().emit_index) + 8;  // ListWords'
    const WordsCase cases[] = {
        {{kJobCopy, 2, out, 0, 0, 0, 0, at + 8, 0}, "COPY out", 0},
        {{kJobCopy, 1, out, out, 1, 0, 0, at + 8, 0}, "COPY LIST out, INTO out, DATA", 0},
        {{kJobCopy, 5, out, static_cast<std::int32_t>(PackedNameOf("rows")), 0, 0, 0, at + 8, 0},
         "COPY LOAD out, FILTER rows",
         0},
        {{kJobCopy, 3, out, 0, 0, at + 8, at + 13, at + 15, 4,
          static_cast<std::int32_t>(PackedNameOf("1")),
          -static_cast<std::int32_t>(PackedNameOf("5")),
          static_cast<std::int32_t>(PackedNameOf("x")),
          static_cast<std::int32_t>(PackedNameOf("7")), 1,
          static_cast<std::int32_t>(PackedNameOf("y")), 0},
         "COPY DATA out, ITEMS(1 - 5, x, 7), EXCEPT(y)",
         0},
        {{kJobCopy, 4, out, 0, 0, 0, 0, at + 2, 0},
         "COPY",
         kErrCannotList},  // ends before its words
        {{kJobCopy, 2, out, 0, 0, at + 30, 0, at + 8, 0},
         "COPY",
         kErrCannotList},  // a list behind its end
    };
    ExpectListings(cases);
}

// Words that are no statement the lister can write end the listing with
// 537 after what it could write: a statement it can only name, a code that
// is none, and words that do not follow their layout.
TEST_F(LstStatement, WhatCannotBeListedEndsTheListingWith537) {
    const struct {
        Words words;
        const char* text;
    } cases[] = {
        {{kJobShowTable, 0}, "SHOW table"},
        {{kJobOpenOffline, 0}, "OPEN offline"},                 // a text of NULs
        {{kJobOpenOffline, 0, 1, 'a', 0, -2}, "OPEN offline"},  // output to the console
        {{kJobOpenSegment, 0, 1, 'a', 7}, "OPEN SEGMENT"},      // no closing zero word
        {{kJobIllegal}, "Illegal job code 45"},
        {{60}, "Illegal job code 60"},
        {{0}, "Illegal job code 0"},
        {{kJobStop, 99}, "STOP\nIllegal job code 99"},
        {{kJobWrite, 9, 0}, "WRITE"},                // no such WRITE item
        {{kJobSelect, 99, 1, 0}, "SELECT FLAG 99"},  // no such option
        {{kJobWrite, 1, -4, 40, 0, 0}, "WRITE"},     // a repeat over 40 sets
        {{kJobTable, 7, 60, 0, 0}, "WRITE"},         // no such edit mode
        {{kJobDoSet, 0, 0, 1, 0, 0, 0}, ""},         // DO FILES whose body is not behind it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int result = 0;
        EXPECT_EQ(ListWords(c.words, &result), c.text);
        EXPECT_EQ(result, kErrCannotList);
    }
}

// A text that claims two gigabytes is damaged words; so are blocks nested
// deeper than kLstLevelMax, which would only use up the stack.
TEST_F(LstStatement, DamagedWordsEndTheListing) {
    int result = 0;
    EXPECT_EQ(ListWords({kJobOpenSegment, 0, 0x7fffffff, 'a', 0}, &result), "OPEN SEGMENT");
    EXPECT_EQ(result, kErrCannotList);
    const auto rows = static_cast<std::int32_t>(Find("rows", kRefSet));
    for (const int depth : {10, 100}) {
        Words nested;
        for (int i = 0; i < depth; ++i)
            nested.insert(nested.end(), {kJobDoSet, 0, 0, rows, 0, 0, 0});
        nested.insert(nested.end(), static_cast<std::size_t>(depth), kJobEnd);
        ListWords(nested, &result);
        EXPECT_EQ(result, depth < 64 ? 0 : kErrCannotList) << depth;
    }
}

// The words of the last word of the code buffer are read as far as it
// goes, never beyond.
TEST_F(LstStatement, ABodyThatRunsOffTheCodeBufferStops) {
    const std::uint32_t last = Rt().code.capacity - 2;
    AreaPut(Rt().code, last, kJobStop);
    AreaPut(Rt().code, last + 1, kJobReadDisk);  // its count lies outside
    int result = 0;
    EXPECT_EQ(List(last, &result), "STOP\nREAD DISK");
    EXPECT_EQ(result, kErrCannotList);
}

TEST_F(LstStatement, TypeNames) {
    const std::uint32_t rows = Find("rows", kRefSet);
    const struct {
        std::int32_t code, size, extra;
        std::string text;
    } cases[] = {
        {40, 40, 0, "String(40)"},
        {0, 8, 2, "Real(8,2)"},
        {0, 8, 0, "Real"},
        {0, 0, 0, "Real"},
        {-1, 8, 0, "Integer"},
        {-1, 4, 0, "Integer(4)"},
        {-1, 8, static_cast<std::int32_t>(rows), "rows"},
        {-2, 8, 0, "Code"},
        {-3, 8, 2, "Money(8,2)"},
        {-4, 8, 0, "Date"},
        {-5, 8, 3, "Double(8,3)"},
        {-8, 8, 0, "ConstantList"},
        {-13, 0, 0, "Variable"},
    };
    for (const auto& c : cases) {
        EmitBegin(kEmitLf, 132, kEmitSource);
        LstTypeName(c.code, c.size, c.extra);
        EXPECT_EQ(Cs().emit.line, c.text) << c.code;
    }
}

// A program's definitions as DEFINE groups: a group a kind in the order
// they were defined, a procedure a group of its own with its parameters
// and body (an empty body nothing between its lines), the relations last;
// the listing compiles to a program that lists the same again.
const char kProgramListing[] =
    "DEFINE SET\n"
    "   rows(3), \"the rows\"\n"
    "   cols(2)\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE VARIABLE\n"
    "   x, TYPE=Integer\n"
    "   z, TYPE=Integer\n"
    "   y(rows)\n"
    "   t, TYPE=String(20)\n"
    "   g(rows, cols)\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE FILE\n"
    "   out, TYPE=TEXT\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE PROCEDURE report\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE PROCEDURE three\n"
    "   DEFINE PARAMETER\n"
    "      a\n"
    "      b, TYPE=String(8)\n"
    "      c\n"
    "   END\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE PROCEDURE shows\n"
    "   WRITE (\"t\", x\\8:2, /, y(2), PAGE)\n"
    "   DO rows\n"
    "      CLEAR (x, rows)\n"
    "   END DO\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE VARIABLE\n"
    "   w(4, rows), \"a grid\"\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE FILE\n"
    "   keys, TYPE=RANDOM, RECORD=x, \"by key\"\n"
    "END\n"
    "\n"
    "\n"
    "DEFINE RELATION\n"
    "   ROW(rows, w)\n"
    "END\n"
    "\n"
    "\n";

TEST_F(LstStatement, AProgramsDefinitionsListAsDefineGroups) {
    Type({"define procedure shows", "WRITE (\"t\", x\\8:2, /, y(2), PAGE)", "do rows",
          "clear (x, rows)", "end do", "end", "define variable", "w(4, rows), \"a grid\"", "end",
          "define file", "keys, TYPE=RANDOM, RECORD=x, \"by key\"", "end", "define relation",
          "ROW(rows, w)", "end"});
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    EXPECT_EQ(Cs().emit.out, kProgramListing);
}

class LstProgram : public deftest::DefinitionFixture {};

class LstScreens : public deftest::DefLevelFixture {
  protected:
    void SetUp() override {
        DefLevelFixture::SetUp();
        Rt().lower_case_names = true;
        CommandCalls.CmpStatement = CmpStatement;  // OPEN SCREEN
    }
    // The procedure p's listing, and its code words, END included.
    std::string Listing(Words* words) {
        const std::uint32_t p = Find("p", kRefProcedure);
        EmitBegin(kEmitLf, 132, kEmitSource);
        EXPECT_EQ(LstProcedure(p), 0);
        words->clear();
        for (std::uint32_t i = static_cast<std::uint32_t>(SymWord(p, symw::kProcEntry));
             i < Rt().emit_index; ++i)
            words->push_back(CodeAt(i));
        return Cs().emit.out;
    }
};

// OPEN SCREEN names the screen whose handle its code pushes; the listing
// compiles to the same words.
TEST_F(LstScreens, OpenScreenListsTheScreensName) {
    const std::vector<std::string> screens = {"define datasource control",
                                              "end",
                                              "define control dialog",
                                              "define properties",
                                              "w, datatype = longvalue",
                                              "end",
                                              "end",
                                              "define screen first",
                                              "end",
                                              "define screen second",
                                              "end"};
    std::vector<std::string> lines = screens;
    for (const char* l : {"define procedure p", "open screen second", "open screen first", "end"})
        lines.push_back(l);
    ASSERT_EQ(Typed(lines).find("rror"), std::string::npos) << Screen();
    Words typed;
    const std::string listed = Listing(&typed);
    EXPECT_EQ(listed, "DEFINE PROCEDURE p\n   OPEN SCREEN second\n   OPEN SCREEN first\nEND\n");
    NewLevel();
    lines = screens;
    for (const std::string& l : SplitLines(listed))
        lines.push_back(l);
    ASSERT_EQ(Typed(lines).find("rror"), std::string::npos) << Screen();
    Words again;
    EXPECT_EQ(Listing(&again), listed);
    EXPECT_EQ(again, typed);
}

TEST_F(LstProgram, AListedProgramCompilesToTheSameListing) {
    Rt().lower_case_names = true;
    std::vector<std::string> lines;
    for (const std::string& l : SplitLines(kProgramListing))
        if (!l.empty()) lines.push_back(l);
    Type(lines);
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    EXPECT_EQ(Cs().emit.out, kProgramListing);
}

// An EQUATIONS procedure lists as its source: "a = b" comes back as the
// residual a - b it was compiled to.
TEST_F(LstProgram, AnEquationsProcedureListsAsItsSource) {
    Rt().lower_case_names = true;
    const std::string listing =
        "DEFINE PROCEDURE circle, EQUATIONS\n"
        "   DEFINE PARAMETER x(2)\n"
        "   x(1) * x(1) + x(2) * x(2) - 4\n"
        "   x(1) - x(2)\n"
        "END\n"
        "\n"
        "\n";
    Type({"define procedure circle, equations", "define parameter x(2)",
          "x(1) * x(1) + x(2) * x(2) = 4", "x(1) = x(2)", "end"});
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    EXPECT_EQ(Cs().emit.out, listing);
    // The listing typed into a fresh program lists the same.
    CpResetProgram();
    std::vector<std::string> lines;
    for (const std::string& l : SplitLines(listing))
        if (!l.empty()) lines.push_back(l);
    Type(lines);
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    EXPECT_EQ(Cs().emit.out, listing);
}

// A menu's pages have no line of the listing: it names the menu and ends
// with 537 rather than write a group that would not compile back.
TEST_F(LstStatement, AMenuEndsTheDefinitionsWith537) {
    Type({"define menu m", "  \\Go\\", "end", "end"});
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), kErrCannotList);
    EXPECT_EQ(Rt().error, kErrCannotList);
    const std::string out = Cs().emit.out;
    EXPECT_EQ(out.substr(out.size() - 17), "DEFINE MENU\n   m\n") << out;
}

// A procedure an interface object owns (kind word below -1) is its
// object's to write; one of kind -1 (the solver's) is the program's.
TEST_F(LstStatement, OwnedProceduresAreLeftToTheirObjects) {
    const std::uint32_t report = Find("report", kRefProcedure);
    const std::uint32_t three = Find("three", kRefProcedure);
    SetSymWord(report, symw::kProcKind, -1);
    SetSymWord(three, symw::kProcKind, -2);
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    const std::string out = Cs().emit.out;
    EXPECT_NE(out.find("DEFINE PROCEDURE report"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEFINE PROCEDURE three"), std::string::npos) << out;
}

// Two chains whose current symbols are the same record: the lower kind's
// group comes first.
TEST_F(LstStatement, EqualIndicesTakeTheLowerKindFirst) {
    const std::int32_t rows = static_cast<std::int32_t>(Find("rows", kRefSet));
    for (std::uint32_t k = 1; k <= 10; ++k)
        AreaPut(Rt().code, 9 + k, 0);
    AreaPut(Rt().code, 9 + 6, rows);  // as a file
    AreaPut(Rt().code, 9 + 1, rows);  // as a set
    SetSymWord(static_cast<std::uint32_t>(rows), symw::kChainNext, 0);
    EmitBegin(kEmitLf, 132, kEmitSource);
    EXPECT_EQ(LstDefinition(), 0);
    const std::string out = Cs().emit.out;
    EXPECT_LT(out.find("DEFINE SET"), out.find("DEFINE FILE")) << out;
    EXPECT_EQ(out.find("DEFINE RELATION"), std::string::npos) << "no relations, no block";
}

}  // namespace
