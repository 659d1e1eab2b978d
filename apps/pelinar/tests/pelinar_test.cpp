// The real program as a child process, started in a folder of its own with
// the built "Pelinar.pak" and no "Pelinar.vxc": it opens its main window,
// runs its loop, shows its console (a picture of the window, asked for with
// WM_HOST_SAVE_PICTURE, against its fixture, and under Xvfb against the X
// server's screenshot) and ends cleanly on WM_CLOSE; without "Pelinar.pak"
// it shows "Startup Problems" and exits 1; a second instance is refused.
// Its command console shows a prompt and reports the lines typed into it;
// the tests read the console's cells back from the pictures.
// Headless message boxes are written to standard error, which each child
// writes into a file of its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/pelinar/tests/program_child.h"
#include "host/tests/xvfb.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace progtest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The program started in a fresh folder that holds the shipped language
// description, and its main window.
struct Started {
    testfs::TempDir dir;
    Program program{(ShipLanguage(dir), dir.path()), ""};
    HWND main = program.MainWindow();
};

TEST(Pelinar, ShowsItsMainWindowWithTheConsoleAndEndsCleanlyOnClose) {
    Started started;
    Program& program = started.program;
    const HWND main = started.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    pictest::ExpectPicture(shown, "main_window");
    // The command console waits for a line, its prompt on the bottom row.
    const std::vector<std::string> rows = ConsoleRows(shown);
    EXPECT_EQ(rows, WaitingConsole(rows.size()));
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << "no start-up problem";
    ExpectCleanEnd(program, main);
}

// A typed line and the rows the console shows under its echo.
struct TypedCase {
    const char* line;
    std::vector<std::string> shown;
};
void ExpectTypedLinesShow(Program& program, HWND main, const std::vector<TypedCase>& cases,
                          std::vector<std::string>* seen) {
    for (const TypedCase& c : cases) {
        TypeLine(main, c.line);
        std::vector<std::string> block = {c.line};
        block.insert(block.end(), c.shown.begin(), c.shown.end());
        EXPECT_TRUE(ConsoleShows(program, main, block, seen)) << c.line << "\n"
                                                              << Joined(*seen) << program.Errors();
    }
}

TEST(Pelinar, TypedLinesAreDecodedAndAMisplacedOrUnknownWordIsReportedOnTheConsole) {
    Started started;
    Program& program = started.program;
    const HWND main = started.main;
    ASSERT_NE(main, 0u) << program.Errors();
    std::vector<std::string> seen;
    // Each line is echoed where it was typed, then its report follows: a
    // compile error with where it lies in the line, the message of its
    // number, and the word it stopped at.
    ExpectTypedLinesShow(
        program, main,
        {
            {"zzz",
             {"Compile error 287", "Line 0 Column 1", "Source: zzz", "",
              "Message: The statement is not known.", "Detail: zzz", ""}},
            {"end",
             {"Compile error 290", "Line 0 Column 4", "Source: end", "",
              "Message: END has no open block or definition to close.", ""}},
            {"else",
             {"Compile error 291", "Line 0 Column 1", "Source: else", "",
              "Message: ELSE has no open block.", "Detail: else", ""}},
            {"12",
             {"Compile error 286", "Line 0 Column 1", "Source: 12", "",
              "Message: A statement must begin with a word.", "Detail: 12", ""}},
            // A handler guards a procedure's statement: none at the top.
            {"do on error",
             {"Compile error 289", "Line 0 Column 4", "Source: do on error", "",
              "Message: This statement can stand only inside a definition.", "Detail: on", ""}},
            // COPY names the file it copies from.
            {"copy",
             {"Compile error 142", "Line 0 Column 5", "Source: copy", "",
              "Message: A name is expected here.", ""}},
        },
        &seen);
    // The prompt line stays under the lines and reports.
    ASSERT_GT(seen.size(), kPromptRow);
    EXPECT_EQ(seen[kPromptRow], kPromptLine) << Joined(seen);
    ExpectCleanEnd(program, main);
}

// WRITE runs in the program as typed: its lines follow the echoed line.
TEST(Pelinar, TypedWriteStatementsWriteTheirLinesOnTheConsole) {
    Started started;
    Program& program = started.program;
    const HWND main = started.main;
    ASSERT_NE(main, 0u) << program.Errors();
    std::vector<std::string> seen;
    ExpectTypedLinesShow(program, main,
                         {
                             {"write 'n=', 42, ' and ', 'text'", {"n=42 and text"}},
                             {"write ('a', /, 'b'), ('c')", {"a", "b", "c"}},
                         },
                         &seen);
    ExpectCleanEnd(program, main);
}

// A procedure typed into the program whose handler catches the date error
// of the statement before it: what is reported is the error of the
// handler's own statement, not the one it caught. (Its blocks are compiled
// behind the code buffer's reserved words, whose chain heads keep the
// variables it names.)
TEST(Pelinar, AHandlerTypedIntoTheProgramCatchesItsStatementsError) {
    Started started;
    Program& program = started.program;
    const HWND main = started.main;
    ASSERT_NE(main, 0u) << program.Errors();
    for (const char* line :
         {"define variable", "d, TYPE=Integer", "t, TYPE=String(12)", "u, TYPE=String(12)", "end",
          "define procedure guard", "d = date(t)", "do on error 112 continue", "d = date(u)", "end",
          "end guard", "t = '13/01/99'", "u = '01/40/99'", "guard"})
        TypeLine(main, line);
    std::vector<std::string> seen;
    EXPECT_TRUE(ConsoleShows(program, main, {"guard", "Compile error 113"}, &seen))
        << Joined(seen) << program.Errors();
    EXPECT_EQ(Joined(seen).find("Compile error 112"), std::string::npos) << Joined(seen);
    ExpectCleanEnd(program, main);
}

// List sources made and read by IST statements: one over a record list of
// the storage engine (an empty list gets one empty record), one over the
// program's six variables; a freed source's variable is 0, which is no list.
TEST(Pelinar, ListStatementsMakeAndReadListSources) {
    Started started;
    Program& program = started.program;
    const HWND main = started.main;
    ASSERT_NE(main, 0u) << program.Errors();
    for (const char* line :
         {"define variable", "cfg, TYPE=Integer", "st, TYPE=Integer", "l, TYPE=Integer",
          "s, TYPE=Integer", "n, TYPE=Integer", "t, TYPE=String(24)", "end",
          "ifs ConfigCreate 1024, 16 giving cfg", "ifs Create 2, '', cfg giving st",
          "ifs RecListCreate 0, st giving l", "ist LsrcCreateRecordList 0, 'Colours', l giving s",
          "ist LsrcCount 0, s giving n"})
        TypeLine(main, line);
    std::vector<std::string> seen;
    ExpectTypedLinesShow(program, main,
                         {
                             {"write 'count ', n", {"count        1"}},
                             {"ist LsrcFree giving s", {}},
                             {"ist LsrcCount 0, s giving n", {}},
                             {"write 'freed ', s, ' ', n", {"freed        0        0"}},
                             {"ist LsrcCreateSymbolList 2, 0 giving s", {}},
                             {"ist LsrcCount 0, s giving n", {}},
                             {"write 'variables ', n", {"variables        6"}},
                         },
                         &seen);
    ExpectCleanEnd(program, main);
}

TEST(Pelinar, WithoutItsLanguageDescriptionItShowsStartupProblemsAndExits1) {
    testfs::TempDir dir;
    Program program(dir.path(), "");
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_NE(program.Errors().find("MessageBox [Startup Problems] The Language Description File "
                                    "'Pelinar.pak' cannot be located."),
              std::string::npos)
        << program.Errors();
}

TEST(Pelinar, ASecondInstanceIsRefused) {
    testfs::TempDir first_dir, second_dir;
    ShipLanguage(first_dir);
    ShipLanguage(second_dir);
    Program first(first_dir.path(), "");
    const HWND main = first.MainWindow();
    ASSERT_NE(main, 0u) << first.Errors();
    host::Picture shown;
    ASSERT_TRUE(first.PictureOf(main, &shown)) << "the first has started: " << first.Errors();
    Program second(second_dir.path(), "");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Errors().find(
                  "MessageBox [Startup Problems] Multiple Instances Program is already running."),
              std::string::npos)
        << second.Errors();
    EXPECT_TRUE(IsWindow(main)) << "the first runs on";
    ExpectCleanEnd(first, main);
}

TEST(Pelinar, UnderXvfbTheScreenShowsWhatTheWindowDrew) {
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    testfs::TempDir dir;
    ShipLanguage(dir);
    Program program(dir.path(), server.display);
    const HWND main = program.MainWindow();
    ASSERT_NE(main, 0u) << program.Errors();
    host::Picture drawn;
    ASSERT_TRUE(program.PictureOf(main, &drawn)) << program.Errors();
    pictest::ExpectPicture(drawn, "main_window");
    // The X server shows the window once it has drawn what it was sent.
    const std::string shot_file = dir / "screen.xwd";
    const std::string command = "xwd -silent -display " + server.display + " -name Pelinar -out " +
                                shot_file + " 2>/dev/null";
    host::Picture shot;
    bool same = false;
    for (int attempt = 0; attempt < 50 && !same; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        same = std::system(command.c_str()) == 0 && xvfb::ReadXwd(shot_file, &shot) &&
               shot.width == drawn.width && shot.height == drawn.height &&
               shot.pixels == drawn.pixels;
    }
    EXPECT_TRUE(same) << "the screenshot agrees with the window's picture";
    if (!same) host::WritePng("pelinar_xvfb_screen.png", shot);
    ExpectCleanEnd(program, main);
}

}  // namespace
