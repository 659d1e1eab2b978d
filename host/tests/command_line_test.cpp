/*
 * Checks the splitting of a Windows-style command line, the joining that must be its inverse, and
 * the calls that report the program's own path, directory and command line. Splitting and joining
 * are tested on text alone, from tables. The last test compares with ProgramPath, getcwd and the
 * name of the test binary.
 */
#include "host/files/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/kernel/last_error.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsThePlatformRuntimeDoes) {
    struct Case {
        const char* line;
        Args args;
    };
    // Mind the C++ escapes when reading the rows. The one with three backslashes before a quote is
    // really a\\\"b: the first two make one backslash, the third makes the quote literal, giving
    // a\"b.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"trawlix.exe  job.spc  1234", {"trawlix.exe", "job.spc", "1234"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"C:\\dir\\prog.exe a\\b", {"C:\\dir\\prog.exe", "a\\b"}},  // lone backslashes are literal
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},                          // 3 backslashes + quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},                       // 2 backslashes + quote
        {"p ab\"c d\"e f", {"p", "abc de", "f"}},                   // quotes group mid-argument
        {"p \"\" x", {"p", "", "x"}},                               // empty argument
        {"p \"a\"\"b\"", {"p", "a\"b"}},                            // "" inside a group
        {"p \"unterminated group", {"p", "unterminated group"}},
        {"  lead\ttab\targs  ", {"lead", "tab", "args"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitWinCommandLine(c.line), c.args) << c.line;
    }
}

// Compares arguments and not the joined text, so the join may quote as it likes provided it splits
// back. Blanks, empty arguments, quotes and trailing backslashes are the cases where careless
// quoting loses something.
TEST(CommandLine, JoinSplitsBackToTheSameArguments) {
    const Args samples[] = {
        {"prog", "plain", "with blank", "", "quote\"inside", "trailing\\", "both \\\" mixed\\\\"},
        {"/path with blank/prog", "a\tb", "\\\\server\\share", "\"quoted\""},
        {"p", "http://h.example/a b?q=\"x\";&$()"},
    };
    for (const Args& a : samples) {
        EXPECT_EQ(SplitWinCommandLine(JoinWinCommandLine(a)), a) << JoinWinCommandLine(a);
    }
}

TEST(CommandLine, OwnProgramDirectoryAndCommandLine) {
    char buf[4096];
    const DWORD n = GetModuleFileName(0, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    // The returned length leaves out the terminator, so it covers exactly the path.
    EXPECT_EQ(std::string(buf, n), ProgramPath());
    EXPECT_NE(std::string(buf).find("command_line_test"), std::string::npos);
    // A buffer too small gets a cut, terminated path.
    char small[5];
    // When the path is cut the call returns the buffer size, 5, for four characters and the
    // terminator.
    EXPECT_EQ(GetModuleFileName(0, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(buf, 4));

    char cwd[4096];
    const DWORD len = GetCurrentDirectory(sizeof cwd, cwd);
    ASSERT_GT(len, 0u);
    char expect[4096];
    ASSERT_NE(getcwd(expect, sizeof expect), nullptr);
    EXPECT_STREQ(cwd, expect);
    char tiny[2] = {'x', 'x'};
    // Unlike GetModuleFileName, this call does not cut: it returns the size needed and leaves the
    // buffer as it was, which the 'x' shows.
    EXPECT_EQ(GetCurrentDirectory(sizeof tiny, tiny), len + 1);  // size needed, NUL counted
    EXPECT_EQ(tiny[0], 'x');

    // This program was not started through CreateProcess: its command line
    // is its own arguments joined, and splits back into them.
    const Args args = SplitWinCommandLine(GetCommandLine());
    // Ends the test when nothing came back, as args[0] is read next.
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("command_line_test"), std::string::npos);
}

}  // namespace
