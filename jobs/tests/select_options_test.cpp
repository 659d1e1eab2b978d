// SELECT options typed into the real command loop: every keyword of the
// option table compiles through the language description to its number and
// value, and the executor applies it; the options that end the list stop it
// there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "compiler/statements/value_list_compiler.h"
#include "host/tests/temp_dir.h"
#include "jobs/ask/select_options.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/output/output.h"

namespace {

class SelectOptions : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectOptions)] = JobSelectOptions;
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = JobWriteText;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        Type({"define set", "rows(3)", "end", "define variable", "x, TYPE=Integer",
              "name, TYPE=String(40)", "end"});
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kSelectOptions)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kWriteText)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        Rt().out.print_mode = 0;
        OutSetTarget(OutTarget::kNone, nullptr);
        RunFixture::TearDown();
    }
    // The words the line compiles to, from its code word up to its 0 word.
    std::vector<std::int32_t> Compiled(const std::string& line) {
        const std::uint32_t at = Rt().emit_index;
        Type({line});
        std::vector<std::int32_t> words;
        for (std::uint32_t i = at; i < at + 12; ++i) {
            words.push_back(CodeWord(i));
            if (i > at && words.back() == 0 && (i - at) % 2 == 1) break;
        }
        return words;
    }
    AskJobsState& Ask() { return Js().ask; }
};

// Every keyword and each of its value words compiles to [5][option][value]
// [0] and the executor keeps the value in the option's setting word.
TEST_F(SelectOptions, EveryKeywordCompilesToItsNumberAndValue) {
    const std::uint32_t x = Find("x", kRefVariable);
    int rows = 0;
    for (const SelectOption& row : SelectOptionTable()) {
        if (row.keyword == nullptr || row.value == OptionValue::kText) continue;
        ++rows;
        std::vector<std::pair<std::string, std::int32_t>> values;
        if (row.value == OptionValue::kWords) {
            for (int i = 0; row.words[i] != nullptr; ++i)
                values.emplace_back(row.words[i], row.first + i);
        } else if (row.value == OptionValue::kSymbol) {
            values.emplace_back("x", static_cast<std::int32_t>(x));
        } else {
            values.emplace_back("3", 3);
        }
        for (const auto& [text, value] : values) {
            const std::string line = std::string("select ") + row.keyword + "=" + text;
            SCOPED_TRACE(line);
            Ask().settings[row.number] = -99;
            EXPECT_EQ(Compiled(line),
                      (std::vector<std::int32_t>{kJobSelect, row.number, value, 0}));
            const std::int32_t want = row.effect == OptionEffect::kEndsList ? -99 : value;
            EXPECT_EQ(Ask().settings[row.number], want);
        }
    }
    EXPECT_GT(rows, 30);
    // Two options in one statement, in upper case.
    EXPECT_EQ(Compiled("SELECT COMMA=ON, ZERO=BLANK"),
              (std::vector<std::int32_t>{kJobSelect, 2, 1, 22, 1, 0}));
}

TEST_F(SelectOptions, ValuesTheStatementsDoNotKnowAreRefused) {
    const char* lines[] = {"select comma=maybe", "select nosuch=1", "select factor=rows",
                           "select page=x"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("rror"), std::string::npos) << Screen();
    }
}

// The options with an effect of their own besides their setting word.
TEST_F(SelectOptions, EachOptionSetsWhatItNames) {
    Runtime& rt = Rt();
    Cs().ws.default_window.attribute = 7;
    Cs().ws.main_window.attribute = 0x17;
    struct Case {
        const char* line;
        std::function<std::int32_t()> read;
        std::int32_t want;
    };
    const Case cases[] = {
        {"select comma=on", [&] { return rt.fmt.flags & 128; }, 128},
        {"select comma=off", [&] { return rt.fmt.flags & 128; }, 0},
        {"select minus=parentheses", [&] { return rt.fmt.flags & 2048; }, 2048},
        {"select minus=leading", [&] { return rt.fmt.flags & 2048; }, 0},
        {"select gformat=on", [&] { return rt.fmt.flags & 4; }, 4},
        {"select zero=dashes", [&] { return rt.out.blank_zero_mode; }, 2},
        {"select zero=on", [&] { return rt.out.blank_zero_mode; }, 0},
        {"select list=on", [&] { return rt.out.echo; }, 1},
        {"select list=off", [&] { return rt.out.echo; }, 0},
        {"select matherror=off", [&] { return rt.math_error_option ? 1 : 0; }, 0},
        {"select matherror=on", [&] { return rt.math_error_option ? 1 : 0; }, 1},
        {"select user=remote", [&] { return Ask().command_input; }, -1},
        {"select page=5", [&] { return CodeWord(kPageNumberWord); }, 4},
        {"select date=3", [&] { return rt.date_order; }, 3},
        {"select foreground=red", [&] { return Cs().ws.main_window.attribute; }, 0x14},
        {"select background=green", [&] { return Cs().ws.main_window.attribute; }, 0x24},
        {"select runmode=0", [&] { return Js().run_mode; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Type({c.line});
        EXPECT_EQ(c.read(), c.want);
    }
    // Without colours the window's attribute is left.
    Cs().ws.default_window.attribute = 0;
    Type({"select foreground=white"});
    EXPECT_EQ(Cs().ws.main_window.attribute, 0x24);
    // COLOR=OFF takes the default window's colours away.
    Cs().ws.default_window.attribute = 7;
    Cs().ws.default_window.border_attribute = 7;
    Type({"select color=off"});
    EXPECT_EQ(Cs().ws.default_window.attribute, 0);
    EXPECT_EQ(Cs().ws.default_window.border_attribute, 0);
}

// WIDTH (and every option that ends the list) stops it: the options after
// it are not applied, and the statement after the SELECT still runs.
TEST_F(SelectOptions, AnOptionThatEndsTheListStopsItThere) {
    Type({"define procedure p", "select comma=on, width=100, zero=dashes, list=on", "x = 5",
          "end p", "p"});
    EXPECT_EQ(Rt().fmt.flags & 128, 128) << "before the end";
    EXPECT_EQ(Rt().out.blank_zero_mode, 0) << "after it";
    EXPECT_EQ(Rt().out.echo, 0);
    EXPECT_EQ(Int("x"), 5) << "the next statement ran";
}

// Options as code words: the handler word of a set, the count operands and
// the options of no keyword, each checked; an unknown option ends the list.
TEST_F(SelectOptions, OptionsAsCodeWords) {
    Runtime& rt = Rt();
    const std::uint32_t rows = Find("rows", kRefSet);
    const std::uint32_t at = rt.code.capacity - 64;
    auto run = [&](std::vector<std::int32_t> words) {
        for (std::size_t i = 0; i < words.size(); ++i)
            AreaPut(rt.code, at + i, words[i]);
        rt.error = 0;
        Js().statement_start = static_cast<std::int32_t>(at);
        JobSelectOptions(0);
        return rt.error;
    };
    const auto set = -static_cast<std::int32_t>(rows);
    EXPECT_EQ(run({kJobSelect, 54, 2, set, 9, 0}), 0);
    EXPECT_EQ(SymWord(rows, 5), 9) << "record word value + 3";
    EXPECT_EQ(rt.statement_pointer, static_cast<std::int32_t>(at) + 5);
    EXPECT_EQ(run({kJobSelect, 54, 2, 0, 9, 0}), kErrOptionSet);
    EXPECT_EQ(run({kJobSelect, 54, 2, set, -1, 0}), kErrOptionValue);
    EXPECT_EQ(run({kJobSelect, 11, 1, 29, 4, 0}), 0);
    EXPECT_EQ(Js().ask.settings[11], 1);
    EXPECT_EQ(Js().ask.settings[29], 4);
    // An unknown option and an ending one: nothing after them applies, and
    // the pointer still reaches the 0 word.
    Js().ask.settings[12] = 0;
    EXPECT_EQ(run({kJobSelect, 99, 1, 12, 2, 0}), 0);
    EXPECT_EQ(Js().ask.settings[12], 0);
    EXPECT_EQ(rt.statement_pointer, static_cast<std::int32_t>(at) + 5);
    EXPECT_EQ(run({kJobSelect, 8, 0, 12, 2, 0}), 0);
    EXPECT_EQ(Js().ask.settings[12], 0);
    // A damaged text operand is refused, not read past the buffer.
    EXPECT_EQ(run({kJobSelect, 61, -5, 0}), kErrNotText);
}

// OUTPUT names the output file (made to test it), PRINTER=ON sends lines
// to it, PRINTER=OFF back to the console; HELP names the help dialog and
// PATH the line's prefix.
TEST_F(SelectOptions, OutputPrinterHelpAndPath) {
    const testfs::TempDir dir;
    const std::string file = dir.File("out.txt");
    Type({"select output \"" + file + "\""});
    EXPECT_TRUE(std::filesystem::exists(file)) << "made to test it";
    EXPECT_EQ(Js().ask.output_name, file);
    Type({"select printer=on", "write ('to the file')", "select printer=off",
          "write ('to the console')"});
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "to the file\n");
    Type({"select help \"topics\"", "select path \"c:\""});
    EXPECT_EQ(Js().help_name, "topics");
    EXPECT_STREQ(Rt().default_text, "c:");
    // A file that cannot be made is error 747; PRINTER=ON without one too.
    ClearScreen();
    Enter("select output \"" + dir.File("none/x.txt") + "\"");
    EXPECT_NE(Screen().find("747"), std::string::npos) << Screen();
    ClearScreen();
    Type({"select output \"-\""});  // too short: no file
    ClearScreen();
    Enter("select printer=on");
    EXPECT_NE(Screen().find("747"), std::string::npos) << Screen();
}

}  // namespace
