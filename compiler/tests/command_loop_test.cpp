// The command loop on a real runtime with the pakgen-made description and
// the real console: blocks compiled inside a procedure get their exact link
// words, misplaced words are reported with their messages, a top-level
// statement runs and leaves nothing behind, and the session step routes by
// the suspend code. The compilers and the statement dispatcher that later
// layers install are small doubles that emit a fixed record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/command/command_decode.h"
#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/input/line_editor.h"
#include "compiler/input/preprocessor.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/session/frames.h"
#include "compiler/tests/console_fixture.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/segments/command_file.h"
#include "runtime/session/session.h"

namespace {

constexpr std::int32_t kCondition[] = {11, 7, 7, 7, 7};  // a condition's record

// What the doubles saw.
struct Seen {
    int runs = 0;
    std::int32_t run_from = 0;
    std::vector<std::int32_t> run_code;
};
Seen g_seen;

// The rest of the statement read, as a statement compiler reads it.
void ReadRest() {
    do {
        LexNextToken();
    } while (Cs().token_kind != kTokNone);
}
void EmitWords(const std::int32_t* words, int n) {
    for (int i = 0; i < n; ++i)
        AreaPut(Rt().code, Rt().emit_index++, words[i]);
}

class CommandLoop : public cmptest::ConsoleFixture {
  protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        g_seen = Seen();
        CommandCalls.CompileStatementBySyntax = [](int) { ReadRest(); };
        CommandCalls.CmpAssignment = [] {
            ReadRest();
            EmitWords(kCondition, 5);
        };
        CommandCalls.StmtRun = [] {
            ++g_seen.runs;
            g_seen.run_from = Rt().statement_pointer;
            for (std::uint32_t i = static_cast<std::uint32_t>(Rt().statement_pointer) + 1;
                 i < Rt().emit_index; ++i)
                g_seen.run_code.push_back(CodeWord(i));
        };
        SessSetInterfaceMode(0);
    }
    void TearDown() override {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        PpSetInputFile(nullptr, nullptr);
        NamesFixture::TearDown();
    }

    // One statement line handed to the loop as the session step hands a
    // logical line: with suspend code 5.
    void Statement(const std::string& text) {
        Line(text);
        Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }
};

TEST_F(CommandLoop, BlocksInsideAProcedureGetTheirLinkWords) {
    Symbol(5, "report");
    Cs().ws.definition = Symbol(5, "proc", {0, 0, -1, 0, 0, 0, 0, 0, 0});
    Statement("do if x");  // condition 20-24, header 25
    Statement("report");   // 28-29
    Statement("else x");   // 50 at 30, condition 31-35, header 36
    Statement("report");   // 39-40
    Statement("else");     // 50 at 41, header 42
    Statement("report");   // 45-46
    EXPECT_EQ(Cs().ws.block_chain, 25);
    Statement("end");  // 50 at 47
    EXPECT_EQ(Screen().find("error"), std::string::npos) << Screen();
    constexpr std::int32_t kEnd = 48;
    const struct {
        std::uint32_t at;
        std::int32_t word;
    } expected[] = {
        {25, 16},   {26, 0},  {27, 6 * (1 << 19) + kEnd},  // to the condition at 31
        {28, 1},    {29, 0},  {30, 50},
        {36, 16},   {37, 0},  {38, 6 * (1 << 19) + kEnd},  // to the bare ELSE's header at 42
        {41, 50},   {42, 16}, {43, 0},
        {44, kEnd},  // the last part: the end alone
        {47, 50},
    };
    for (const auto& e : expected)
        EXPECT_EQ(CodeAt(e.at), e.word) << "code word " << e.at;
    EXPECT_EQ(Cs().ws.block_chain, 0);
    EXPECT_EQ(Rt().emit_index, 48u) << "kept in the procedure";
    EXPECT_EQ(g_seen.runs, 0);
}

// The answers of an ASK: each ELSE ends the answer before it and is chained
// from the ASK's word 2, link by link; END adds the index behind it to the
// exit word 3.
TEST_F(CommandLoop, TheAnswersOfAnAskAreChainedAndItsExitPatched) {
    Symbol(5, "report");
    Cs().ws.definition = Symbol(5, "proc", {0, 0, -1, 0, 0, 0, 0, 0, 0});
    // The ASK's compiler leaves words 1-3 (chain, answers, exit) and one
    // word of its question; the other statements' compilers one word.
    CommandCalls.CompileStatementBySyntax = [](int) {
        ReadRest();
        static constexpr std::int32_t kAsk[] = {0, 0, 0, 77};
        static constexpr std::int32_t kAnswer[] = {88};
        if (Cs().command.command_class == 2 && Cs().command.statement_code == kJobAsk)
            EmitWords(kAsk, 4);
        else
            EmitWords(kAnswer, 1);
    };
    Statement("do while x");  // condition 20-24, header 25-28
    Statement("ask yes");     // 29-33
    Statement("report");      // 34-35
    Statement("else no");     // 50 at 36, link 37, answer 38
    Statement("report");      // 39-40
    Statement("else maybe");  // 50 at 41, link 42, answer 43
    Statement("end");         // 50 at 44
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(Cs().ws.block_chain, 25) << "back to the enclosing block";
    Statement("end");  // 50 at 45
    const struct {
        std::uint32_t at;
        std::int32_t word;
    } expected[] = {
        {29, 19}, {30, 25}, {31, 37}, {32, 45}, {33, 77},  // exit: behind the END
        {34, 1},  {36, 50}, {37, 42}, {38, 88},            // the first link, to the next
        {41, 50}, {42, 0},  {43, 88},                      // the last link
        {44, 50}, {45, 50}, {27, 46},                      // the loop's exit
    };
    for (const auto& e : expected)
        EXPECT_EQ(CodeAt(e.at), e.word) << "code word " << e.at;
    EXPECT_EQ(Cs().ws.block_chain, 0);
    EXPECT_EQ(Rt().emit_index, 46u);
}

TEST_F(CommandLoop, APartTooLongForItsDistanceIsAnErrorNotACorruptJump) {
    ASSERT_TRUE(MakeWordArea(Rt().arena, 6000, &Rt().code));
    Rt().emit_index = 20;
    Cs().ws.definition = Symbol(5, "proc");
    Statement("do if x");
    Rt().emit_index += 4096;  // a part of 4096 words
    Statement("else x");
    EXPECT_EQ(Screen().find("error"), std::string::npos) << Screen();
    Statement("end");
    EXPECT_NE(Screen().find("Compile error 294"), std::string::npos) << Screen();
    EXPECT_EQ(Cs().ws.block_chain, 25) << "the block stays open, its links unpatched";
}

TEST_F(CommandLoop, MisplacedAndUnknownWordsAreReportedWithTheirMessages) {
    const struct {
        const char* line;
        const char* heading;
        const char* message;
    } cases[] = {
        {"end", "Compile error 290", "END has no open block or definition to close."},
        {"else", "Compile error 291", "ELSE has no open block."},
        {"zzz", "Compile error 287", "The statement is not known."},
        {"12", "Compile error 286", "A statement must begin with a word."},
        {"end do", "Compile error 290", ""},  // END ignores its trailing words
        {"do if x y", "Error 533", "This statement is not available."},
    };
    for (const auto& c : cases) {
        ClearScreen();
        CommandCalls.CmpAssignment = nullptr;
        Statement(c.line);
        const std::string screen = Screen();
        EXPECT_NE(screen.find(c.heading), std::string::npos) << c.line << "\n" << screen;
        EXPECT_NE(screen.find(c.message), std::string::npos) << c.line << "\n" << screen;
        EXPECT_EQ(Rt().emit_index, 20u) << c.line << ": the statement is dropped";
        EXPECT_EQ(Rt().error, 0) << c.line;
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << c.line;
        EXPECT_EQ(Cs().ws.block_chain, 0) << c.line;
    }
}

TEST_F(CommandLoop, ATopLevelStatementRunsAndLeavesTheEmitIndexAtItsStart) {
    Symbol(5, "report");
    Statement("report");
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(g_seen.run_from, 19) << "the statement before the first";
    EXPECT_EQ(g_seen.run_code, (std::vector<std::int32_t>{1, 0, 50}));
    EXPECT_EQ(Rt().emit_index, 20u);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    // A block at top level is kept until its END, then runs whole.
    Statement("do while x");
    Statement("report");
    EXPECT_EQ(g_seen.runs, 1);
    Statement("end");
    EXPECT_EQ(g_seen.runs, 2);
    EXPECT_EQ(g_seen.run_from, 19);
    EXPECT_EQ(g_seen.run_code,
              (std::vector<std::int32_t>{1, 0, 50, 11, 7, 7, 7, 7, 18, 0, 32, 20, 1, 0, 50, 50}));
    EXPECT_EQ(Rt().emit_index, 20u);
}

TEST_F(CommandLoop, WithoutItsCompilerAStatementIsNotAvailable) {
    CommandCalls = CommandHooks();
    Statement("write value x");
    EXPECT_NE(Screen().find("Error 533"), std::string::npos) << Screen();
    EXPECT_EQ(g_seen.runs, 0);
}

TEST_F(CommandLoop, SuspendCodesChooseTheInputMode) {
    const struct {
        int code, mode;
    } cases[] = {{0, 0},  {1, 1},  {3, 3},  {4, 5},  {5, 6},  {7, 4},   {13, 9}, {15, 7}, {28, 8},
                 {32, 5}, {40, 6}, {45, 7}, {50, 9}, {59, 6}, {62, 10}, {63, 0}, {64, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ModeOfSuspend(c.code), c.mode) << c.code;
    EXPECT_EQ(PromptOfSuspend(50), 32);
    EXPECT_EQ(PromptOfSuspend(58), 36);
    EXPECT_EQ(PromptOfSuspend(49), 0);
}

TEST_F(CommandLoop, AnEmptyLineFromAnInputFileWaitsForASessionCommand) {
    std::FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    PpSetInputFile(input, "commands");
    Line("");
    Rt().suspend_code = 0;
    CpCommandLoop();
    EXPECT_EQ(Rt().suspend_code, kSuspendSessionCommand);
    EXPECT_EQ(ModeOfSuspend(Rt().suspend_code), kModeNothing);
    // Session command 7 (event 37 x 256) resumes the suspended program.
    Rt().statement_pointer = 31;
    Rt().emit_index = 40;
    CpSuspendProgram(false);
    Rt().event_word = 37 * 256;
    CpCommandLoop();
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(Rt().suspend_code, 0);
    // A command beyond 40 is line kind 10: a statement, nothing resumed.
    Rt().suspend_code = kSuspendSessionCommand;
    Rt().event_word = 45 * 256;
    Line("");
    CpCommandLoop();
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(Cs().command.line_kind, kLineKindDecode);
    PpSetInputFile(nullptr, nullptr);
    std::fclose(input);
}

TEST_F(CommandLoop, AFreshLineThatIsNoStatementGoesToTheEditorOnlyWithACommandScreen) {
    std::string seen;
    CommandCalls.CompileStatementBySyntax = [](int) { ReadRest(); };
    Line("notes.txt");
    Rt().suspend_code = 0;
    CpCommandLoop();
    EXPECT_EQ(std::string(Rt().line), "run editor notes.txt");
    EXPECT_EQ(g_seen.run_code.front(), 40) << "RUN";
    // Without a command screen the line is refused, never run.
    SessSetInterfaceMode(1);
    g_seen = Seen();
    Line("notes.txt");
    Rt().suspend_code = 0;
    CpCommandLoop();
    EXPECT_EQ(std::string(Rt().line), "notes.txt");
    EXPECT_EQ(g_seen.runs, 0);
    EXPECT_NE(Screen().find("Compile error 287"), std::string::npos) << Screen();
    // A line the 11 bytes would push past the line buffer is refused too.
    SessSetInterfaceMode(0);
    const std::string long_line = "a" + std::string(kLineBytes - 6, 'b');
    Line(long_line);
    Rt().suspend_code = 0;
    CpCommandLoop();
    EXPECT_EQ(std::string(Rt().line), long_line);
    EXPECT_EQ(g_seen.runs, 0);
}

// Writes a file of the test's temporary folder; gives its path.
std::string TempFile(const std::string& name, const std::string& text) {
    const std::string path =
        ::testing::TempDir() + "command_input_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST_F(CommandLoop, AnInputFileRunsToItsEndAndAnErrorLineLetsTheNextLinesRun) {
    Symbol(5, "report");
    const std::string part = TempFile("part.txt", "report\n");
    const std::string commands = TempFile(
        "commands.txt", "report\n#include " + part +
                            "\n#ifdef nothing\nzzz\n#else\nreport\n#endif\nzzz\n\nreport\n");
    // The statement that runs the file: its line and place come back.
    Line("run commands");
    Rt().scan_position = 4;
    Rt().statement_pointer = 7;
    Rt().suspend_code = 0;
    Cs().command.command_class = 2;
    Cs().ws.statement_start = 8;
    std::FILE* input = std::fopen(commands.c_str(), "r");
    ASSERT_NE(input, nullptr);
    CpRunCommandInput(input);
    std::fclose(input);
    // The first line, the included one, the #else branch and the one after
    // the error; the empty line is no statement.
    EXPECT_EQ(g_seen.runs, 4) << Screen();
    const std::string screen = Screen();
    const std::size_t report = screen.find("Compile error 287");
    ASSERT_NE(report, std::string::npos) << screen;
    EXPECT_EQ(screen.find("Compile error", report + 1), std::string::npos) << screen;
    EXPECT_NE(screen.find("Source: zzz"), std::string::npos) << screen;
    EXPECT_FALSE(PpInputFileMode());
    EXPECT_EQ(std::string(Rt().line, static_cast<std::size_t>(Rt().line_length)), "run commands");
    EXPECT_EQ(Rt().scan_position, 4);
    EXPECT_EQ(Rt().statement_pointer, 7);
    EXPECT_EQ(Rt().suspend_code, 0);
    EXPECT_EQ(Cs().command.command_class, 2);
    EXPECT_EQ(Cs().ws.statement_start, 8);
    EXPECT_EQ(Cs().command.input_runs, 0);
    std::remove(part.c_str());
    std::remove(commands.c_str());
}

// A command file run without keeping the program starts a fresh one: the
// statement that ran it belonged to the program dropped, so its run ends
// there instead of going on in code the file's lines were compiled over.
TEST_F(CommandLoop, ACommandFileThatResetsTheProgramEndsTheStatementThatRanIt) {
    cmptest::InstallCommandFileCalls();
    Symbol(5, "report");
    // Nested blocks: their words reach past the statement that runs the
    // file, from code word 20.
    static std::string commands;
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines = "do while x\n" + lines + "end\n";
    commands = TempFile("reset.txt", lines);
    // The statement: keep flag 0, the file's name, no output.
    CommandCalls.CompileStatementBySyntax = [](int) {
        ReadRest();
        std::int32_t words[kLineBytes / 4 + 2];
        const int n = LangPackText(words, kLineBytes / 4 + 2, commands.data(),
                                   static_cast<int>(commands.size()));
        const std::int32_t keep = 0;
        EmitWords(&keep, 1);
        EmitWords(words, n);
        EmitWords(&keep, 1);  // the name's closing zero word
        EmitWords(&keep, 1);  // no output
    };
    static std::int32_t resumed_at;
    static std::vector<std::int32_t> file_runs;
    resumed_at = -1;
    file_runs.clear();
    CommandCalls.StmtRun = [] {
        Runtime& rt = Rt();
        const auto first = static_cast<std::uint32_t>(rt.statement_pointer) + 1;
        if (resumed_at >= 0 || CodeWord(first) != 1) {
            file_runs.push_back(CodeWord(first));
            return;
        }
        rt.operand_pointer = first + 1;
        RunCommandFile();
        resumed_at = static_cast<std::int32_t>(rt.operand_pointer);
    };
    Statement("report");
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(file_runs, (std::vector<std::int32_t>{11})) << "the file's outer block ran";
    ASSERT_GE(resumed_at, 0);
    EXPECT_EQ(CodeAt(static_cast<std::uint32_t>(resumed_at)), 50)
        << "execution goes on at a block's end, code word " << resumed_at;
    EXPECT_EQ(Rt().current_procedure, 0u);
    EXPECT_EQ(Rt().emit_index, static_cast<std::uint32_t>(kReservedCodeWords))
        << "the fresh program is empty: it begins past the reserved words";
    EXPECT_EQ(Cs().ws.statement_start, kReservedCodeWords);
    std::remove(commands.c_str());
}

// A line edited for a waiting statement goes into the prompt window
// variable's window: the screen under it is saved when the edit begins and
// put back when the line is done.
TEST_F(CommandLoop, ALineEditInThePromptWindowPutsBackTheScreenUnderIt) {
    Symbol(5, "report");
    TwnWindow prompt{};
    prompt.left = 20;
    prompt.top = 8;
    prompt.right = 59;
    prompt.bottom = 10;
    prompt.attribute = 0x17;
    prompt.highlight = 0x70;
    prompt.border = 1;
    prompt.border_attribute = 0x1F;
    // Its record at symbol word 300, the save area behind it.
    const std::uint32_t var = Symbol(0, "pw", {0, 0, 300, 303, 0});
    std::memcpy(Rt().arena.At(Rt().symbols.Offset(300, 3), 12), &prompt, 12);
    Rt().symbols.used = 600;
    Rt().vm.window_words[1] = static_cast<std::int32_t>(var);
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < kColumns; ++col) {
            const char ch = static_cast<char>('a' + (r * 7 + col) % 26);
            TwnPutText(&ch, 1, 7, col, r);
        }
    const std::vector<std::uint8_t> before(cells());
    // The statement waits for a line with suspend code 50, then leaves the
    // session (so that no prompt is shown after it).
    static int runs;
    runs = 0;
    CommandCalls.StmtRun = [] {
        Rt().suspend_code = runs++ == 0 ? kSuspendEditFirst : kSuspendLeave;
    };
    Line("report");
    Rt().suspend_code = kSuspendNextStatement;
    Cs().command.pending_mode = kModeNone;
    CpSessionStep();
    ASSERT_TRUE(PpEditing());
    const std::string screen = Screen();
    const std::string prompt_text = LangLoaded()->Prompt(PromptOfSuspend(50) / 2 + 1);
    ASSERT_FALSE(prompt_text.empty());
    const std::size_t shown = screen.find(prompt_text.substr(0, 10));
    ASSERT_NE(shown, std::string::npos) << screen;
    EXPECT_EQ(std::count(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(shown), '\n'),
              8)
        << "the prompt on the window's first row\n"
        << screen;
    EXPECT_EQ(cells()[(7 * kColumns + 19) * 2 + 1], 0x1F) << "its frame drawn";
    EXPECT_EQ(SymWord(var, 4), 1) << "the screen under it saved";
    // Enter ends the line: the screen is put back and the statement goes on.
    Rt().event_word = kKindEnter * 256;
    CpSessionStep();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(SymWord(var, 4), 0);
    EXPECT_TRUE(cells() == before) << Screen();
}

TEST_F(CommandLoop, EveryLineEditPromptIsInTheDescription) {
    const LangDescription* lang = LangLoaded();
    ASSERT_NE(lang, nullptr);
    for (int code = kSuspendEditFirst; code <= 58; ++code) {
        const int prompt = PromptOfSuspend(code) / 2 + 1;
        EXPECT_NE(lang->Prompt(prompt), "") << "suspend code " << code << ", prompt " << prompt;
    }
    EXPECT_NE(lang->Prompt(kSuspendLineEditPrompt), "") << "suspend codes 13 and 22";
}

// A definition whose compile was reported is still stored when the report
// is answered with 0, but for statement codes 3, 5 and 9.
TEST_F(CommandLoop, AReportedDefinitionIsStillStoredButForCodes3And5And9) {
    static int stores;
    CommandCalls.StoreCompiledDefinition = [] {
        if (++stores == 1) RtSetError(150);
    };
    const struct {
        const char* line;
        int stores;
    } cases[] = {
        {"define variable", 2}, {"define set", 2}, {"define table", 1}, {"define procedure", 1}};
    for (const auto& c : cases) {
        stores = 0;
        Statement(c.line);
        EXPECT_EQ(stores, c.stores) << c.line << "\n" << Screen();
        EXPECT_EQ(Rt().error, 0) << c.line;
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << c.line;
    }
    // A store that fails again is only reported.
    CommandCalls.StoreCompiledDefinition = [] {
        ++stores;
        RtSetError(150);
    };
    stores = 0;
    Statement("define variable");
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(Rt().error, 0);
}

// A break (error 30) on re-entry resumes the suspended program when the
// program asked for that; otherwise it ends the line quietly.
TEST_F(CommandLoop, ABreakResumesTheSuspendedProgramOnlyWhenAskedTo) {
    for (const int resume : {0, 1}) {
        g_seen = Seen();
        Cs().command.break_resume = resume;
        Rt().statement_pointer = 31;
        Rt().emit_index = 40;
        CpSuspendProgram(false);
        Line("");
        Rt().error = kErrStopQuietly;
        Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
        EXPECT_EQ(g_seen.runs, resume) << resume;
        if (resume == 1) {
            EXPECT_EQ(g_seen.run_from, 31) << "where it stopped";
        }
        EXPECT_EQ(Rt().error, 0) << resume;
        EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
        CpResumeProgram(false);  // forgets what is left
    }
}

}  // namespace
