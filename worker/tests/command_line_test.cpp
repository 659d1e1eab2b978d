// The worker's command line: splitting, the argument table, and the values
// start-up takes from it (user specification file, client window).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "host/display/windows.h"
#include "host/files/command_line.h"
#include "search/bridge/worker_control.h"
#include "worker/app_args.h"
#include "worker/tests/worker_test_util.h"
#include "worker/worker_app.h"

namespace worker {
namespace {

// Reads the whole argument table back through GetAppArg. The buffer holds the longest argument
// plus its NUL, so a nonzero result is a failure here and not a matter of size.
std::vector<std::string> Args() {
    std::vector<std::string> out;
    for (int i = 0; i < GetAppArgCount(); ++i) {
        char buffer[kMaxAppArgLength + 1];
        EXPECT_EQ(GetAppArg(i, buffer, sizeof buffer), 0);
        out.emplace_back(buffer);
    }
    return out;
}

// The argument table outlives a single test, so it is emptied after each one and no test sees the
// arguments of another.
class CommandLineTest : public ::testing::Test {
  protected:
    void TearDown() override { FreeAppArgs(); }
};

TEST_F(CommandLineTest, SplitTable) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a  b  c", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"prog  \"my job.spc\"  123", {"prog", "my job.spc", "123"}},
        {"prog \"C:\\My Jobs\\job.spc\"", {"prog", "C:\\My Jobs\\job.spc"}},
        {"ab\"c d\"", {"ab", "c d"}},  // an unquoted run ends at a quote
        {"a \"unclosed group to end", {"a", "unclosed group to end"}},
        {"a\tb\r\nc", {"a", "b", "c"}},  // every blank separates
        {"\"\" x", {"", "x"}},           // an empty group is an argument
        {"x\"\"", {"x", ""}},
    };
    // The table is not freed between cases, so each split has to replace the previous one
    // completely; a leftover argument would show up in Args().
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.text), static_cast<int>(c.args.size())) << c.text;
        EXPECT_EQ(Args(), c.args) << c.text;
    }
    EXPECT_EQ(SplitCommandLine(nullptr), 0);
}

// Two limits are checked. Of 300 arguments, arg0 to arg255 remain, which makes the table 256 long,
// and the surplus is dropped without an error.
TEST_F(CommandLineTest, LongLinesAreCutToTheTable) {
    std::string line;
    for (int i = 0; i < 300; ++i)
        line += "arg" + std::to_string(i) + " ";
    ASSERT_EQ(SplitCommandLine(line.c_str()), kMaxAppArgs);
    const std::vector<std::string> args = Args();
    EXPECT_EQ(args.front(), "arg0");
    EXPECT_EQ(args.back(), "arg255");

    // The characters beyond the limit, "yyy" and the quoted " z", must vanish and not become
    // arguments of their own. The count of 4 and the intact "last" show that splitting resumes at
    // the right place after both the plain and the quoted overrun.
    const std::string longest(kMaxAppArgLength, 'x');
    const std::string text = "prog " + longest + "yyy \"" + longest + " z\" last";
    ASSERT_EQ(SplitCommandLine(text.c_str()), 4);
    EXPECT_EQ(Args(), (std::vector<std::string>{"prog", longest, longest, "last"}));
}

// Tells the three results apart: -1 for an index outside the table, 1 for a buffer that is too
// small, 0 for a copy made. With two arguments, index 2 is the first one past the end. The '#'
// fill reveals whether a refused call wrote anything.
TEST_F(CommandLineTest, GetAppArgResults) {
    ASSERT_EQ(SplitCommandLine("prog  abcd"), 2);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetAppArg(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(GetAppArg(2, buffer, sizeof buffer), -1);
    EXPECT_EQ(GetAppArg(1, buffer, 4), 1);  // "abcd" needs 5 bytes
    EXPECT_EQ(buffer[0], '#');              // nothing copied
    EXPECT_EQ(GetAppArg(1, buffer, 5), 0);
    EXPECT_STREQ(buffer, "abcd");
    FreeAppArgs();
    EXPECT_EQ(GetAppArgCount(), 0);
    EXPECT_EQ(GetAppArg(0, buffer, sizeof buffer), -1);
}

// The length cases follow from the added extension: 259 characters with ".spc" would need 263,
// while 250 with ".txt" replaced need 254. A name that does not fit gives the default, just as a
// missing argument does, and not a cut name. In "dir.x/job" the dot belongs to the directory and
// must not be taken for an extension.
TEST_F(CommandLineTest, UserSpecFileNameTable) {
    const std::string longest_name(259, 'n');  // fits, but ".spc" does not
    const std::string too_long(260, 'n');      // does not fit at all
    const std::string fits = std::string(250, 'n') + ".txt";
    struct Case {
        std::string line;
        std::string name;
    };
    const Case cases[] = {
        {"prog", "macrospec.spc"},
        {"prog  job.txt  123", "job.spc"},
        {"prog  job", "job.spc"},
        {"prog  \"my dir/my job.txt\"  5", "my dir/my job.spc"},
        {"prog  dir.x/job", "dir.x/job.spc"},
        {"prog  job.spc", "job.spc"},
        {"prog  " + fits, std::string(250, 'n') + ".spc"},
        {"prog  " + longest_name, "macrospec.spc"},
        {"prog  " + too_long, "macrospec.spc"},
    };
    for (const Case& c : cases) {
        SplitCommandLine(c.line.c_str());
        // GetUserSpecFileName works from the line just split, so it is called first;
        // UserSpecFileName must then report the same name.
        EXPECT_STREQ(GetUserSpecFileName(), c.name.c_str()) << c.line;
        EXPECT_STREQ(UserSpecFileName(), c.name.c_str());
    }
}

// The line the application writes gives back, through the worker's splitter
// and through the host's, exactly the name and window it was given.
TEST_F(CommandLineTest, EveryNameTheStarterWritesComesBackWhole) {
    // The names hold what quoting can get wrong: a backslash right before the closing quote,
    // blanks at both ends, control characters, shell characters and bytes outside ASCII. The empty
    // name must still arrive as an argument, or the window would move up into its place.
    const std::string names[] = {
        "job.spc",
        "my job.spc",
        "C:\\My Jobs\\job.spc",
        "dir\\sub\\",
        "a\\ b\\c.spc",
        "\\\\server\\share\\x y.spc",
        "tab\there.spc",
        "line\nbreak\r\v\f.spc",
        " lead and trail ",
        "'single' $(quotes);|&<>*?.spc",
        "caf\xc3\xa9 \xff.spc",
        "",
        std::string(255, 'n') + ".spc",
        std::string(200, ' ') + "x",
    };
    // In decimal this is 2147352577, the third argument expected below.
    const HWND window = 0x7ffe0001;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(search::WorkerSpecNameProblem(name.c_str()), nullptr);
        const std::string line = search::WorkerCommandLine(name.c_str(), window);
        ASSERT_EQ(SplitCommandLine(line.c_str()), 3) << line;
        EXPECT_EQ(Args(), (std::vector<std::string>{"trawlix.exe", name, "2147352577"}));
        EXPECT_EQ(SplitWinCommandLine(line),
                  (std::vector<std::string>{"trawlix.exe", name, "2147352577"}));
        // The expected name is built with ReplaceFileExt itself, since some of the names, such as
        // the one ending in a backslash, do not end in ".spc". A name added to the list must fit
        // kUserSpecNameSize with its NUL, as the copy is not bounded.
        char spc[kUserSpecNameSize];
        std::memcpy(spc, name.c_str(), name.size() + 1);
        ASSERT_EQ(ReplaceFileExt(spc, sizeof spc, ".spc"), 0);
        EXPECT_STREQ(GetUserSpecFileName(), spc);
    }
}

TEST_F(CommandLineTest, ClientWindowOnlyWhenArgumentTwoIsAWindow) {
    wtest::RecorderWindow client;
    const std::string hwnd = std::to_string(client.hwnd());
    // Built like a handle of this process, but no window was created for it, so a well-formed
    // number alone must not be accepted.
    const HWND never_made = host::MakeWindowHandle(host::OwnWindowProcessId(), 400);
    struct Case {
        std::string line;
        HWND client;
    };
    // The line with 32 zeros has the same numeric value as the valid handle and is refused for its
    // length alone. 99999999999 is too large for 32 bits and must not be cut down to some other
    // handle.
    const Case cases[] = {
        {"prog  job.spc  " + hwnd, client.hwnd()},
        {"prog  job.spc  " + hwnd + "  more", client.hwnd()},
        {"prog  job.spc", 0},
        {"prog  " + hwnd, 0},  // argument 1 is the specification
        {"prog  job.spc  0", 0},
        {"prog  job.spc  abc", 0},
        {"prog  job.spc  " + std::to_string(never_made), 0},
        {"prog  job.spc  " + std::string(32, '0') + hwnd, 0},  // 32 characters or more
        {"prog  job.spc  99999999999", 0},
    };
    // The accepted lines come first, so the later ones also prove that a refused argument clears
    // the client window set before.
    for (const Case& c : cases) {
        SplitCommandLine(c.line.c_str());
        EXPECT_EQ(InitClientWindow(), c.client) << c.line;
        EXPECT_EQ(GetClientWindow(), c.client) << c.line;
    }
    // The client window is kept outside the argument table, so TearDown does not reset it. Without
    // this, the handle could outlive the window that ends with this test.
    SplitCommandLine("prog");
    InitClientWindow();
}

}  // namespace
}  // namespace worker
