// EngSys and its direct services on real parts: shell commands run without
// a shell on real files, real programs and their failures; the file-name
// iterator over a temporary directory; the single-instance mutex held by
// another process; the clipboard with its result codes; the trace into a
// real trace window with a replaced clock; memory and disk figures; the
// registry, copy and move operations; and the operand walker of all 43
// operations with its errors.
//
// Operand blocks are written in reading order, the last pushed first: the
// reverse of the order in which eng_sys.h lists them.
#include "runtime/engines/eng_sys.h"
#include "platform/system/system_services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "host/display/clipboard.h"
#include "host/display/png_image.h"
#include "host/display/windows.h"
#include "host/files/command_line.h"
#include "host/files/debug_output.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/ipc/spawn.h"
#include "host/kernel/clock.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "host/tests/peer_util.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/window/main_window.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// Reads a whole file as text. A file that cannot be opened gives an empty string, so comparing
// with known contents also proves that the file exists.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests work through the fixture's cells and buffers in runtime memory. A fresh cell holds -99
// and a fresh buffer is filled with '#', so either value still being there after an operation
// shows that nothing was written.
class EngSysTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngSysTest() : EngineFixture(EngSys) {}
    // Runs once, before the first test object of the suite is built, so the tests that work with
    // other processes all find the host in place.
    static void SetUpTestSuite() { InstallCrossProcessHost(); }

    // The working directory of the process during a test: relative names in commands, patterns and
    // streams all resolve here. It is declared before the windows and so outlives them.
    testfs::WorkDir dir_;
    cnvtest::CanvasWindows windows_;
};

// ---- Shell commands ------------------------------------------------------

TEST_F(EngSysTest, ShellCommandsRunHereWithoutAShellInAnyCase) {
    // The two .tmp names differ in the case of their extension, so that one lower-case pattern has
    // to match both.
    std::ofstream("a.txt") << "alpha";
    std::ofstream("x.tmp") << "";
    std::ofstream("y.TMP") << "";
    struct Case {
        const char* command;
        std::function<bool()> done;
    };
    // The rows run in order and build on each other: "MD made" makes the folder that the copy
    // writes into, and "cd.." must undo "CD made" or the relative names of later rows would miss.
    // DIR and type are checked for their result only.
    const Case cases[] = {
        {"MD made", [] { return std::filesystem::is_directory("made"); }},
        {"md \"two words\" x;touch",
         [] {
             // Quotes keep a blank inside one name, while an unquoted blank starts the next. The
             // semicolon has no meaning of its own, so x;touch is a single directory.
             return std::filesystem::is_directory("two words") &&
                    std::filesystem::is_directory("x;touch");
         }},
        {"Copy a.txt made\\b.txt", [] { return Slurp("made/b.txt") == "alpha"; }},
        {"del *.tmp",
         [] { return !std::filesystem::exists("x.tmp") && !std::filesystem::exists("y.TMP"); }},
        {"rd \"two words\"", [] { return !std::filesystem::exists("two words"); }},
        {"CD made", [&] { return std::filesystem::current_path() == dir_.path() + "/made"; }},
        {"cd..", [&] { return std::filesystem::current_path() == dir_.path(); }},
        {"DIR", [] { return true; }},
        {"type a.txt", [] { return true; }},
        {"rd x;touch", [] { return !std::filesystem::exists("x;touch"); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SysShellCommand(c.command), 0) << c.command;
        EXPECT_TRUE(c.done()) << c.command;
    }
    EXPECT_FALSE(std::filesystem::exists("touch")) << "no shell ran the rest of a line";
}

// A command that fails keeps its result (0) but says so on the standard
// error, naming the command and what it failed on.
TEST_F(EngSysTest, ShellCommandsThatFailSaySo) {
    // Serves two rows: a source that can be copied, and a name already taken by a file, on which
    // md has to fail.
    std::ofstream("a.txt") << "alpha";
    struct Case {
        const char* command;
        const char* said;  // how the standard error's line begins
    };
    // The last row is the counterpart: a copy that works, for which nothing may be said.
    const Case cases[] = {
        {"copy missing.txt b.txt", "copy missing.txt: failed (error "},
        {"cd no-such-dir", "cd no-such-dir: failed (error "},
        {"md a.txt", "md a.txt: failed (error "},
        {"rd no-such-dir", "rd no-such-dir: failed (error "},
        {"copy a.txt b.txt", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(SysShellCommand(c.command), 0) << c.command;
        const std::string said = testing::internal::GetCapturedStderr();
        // Only the beginning is compared, up to the opening of the error number, so the test does
        // not depend on which number the system reports.
        EXPECT_EQ(said.substr(0, std::strlen(c.said)), c.said) << c.command;
        // For the row with an empty text the comparison above holds whatever was printed; this
        // check is the one that demands silence there, and some output in the other rows.
        EXPECT_EQ(said.empty(), c.said[0] == '\0') << c.command << ": " << said;
    }
    // The result is 0 for success and failure alike, so only the target's contents show that the
    // last copy took place.
    EXPECT_EQ(Slurp("b.txt"), "alpha");
}

TEST_F(EngSysTest, OtherCommandsStartTheirProgramAndMapTheResult) {
    // A program starts without waiting: 0.
    const std::string marker = dir_ / "args";
    // A FIFO and not a plain file: the command returns before the program has done its work, and a
    // reader of a FIFO can wait for the writer.
    ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0);
    EXPECT_EQ(
        SysShellCommand((rtasm::PeerProgram() + " record-args " + marker + " \"a b\" ;ls").c_str()),
        0);
    // Each argument ends in a zero byte: "a b" without its quotes takes 4 bytes and ";ls" another
    // 4. The length 8 is given because the literal would otherwise end at its first zero.
    EXPECT_EQ(peer::ReadFifo(marker), std::string("a b\0;ls\0", 8));
    // Programs that are not there; names that begin like a command but are
    // not one.
    EXPECT_EQ(SysShellCommand("no-such-program"), 2);
    // These begin with "cd" and "dir", so the command word has to be compared as a whole. Taken as
    // commands they would give 0, not 2.
    EXPECT_EQ(SysShellCommand("cdplayer-not-here"), 2);
    EXPECT_EQ(SysShellCommand("dirsync-not-here x"), 2);
    // With the folder missing as well, the system may report either the file (2) or the path (3)
    // as not found; both are accepted.
    const int missing_path = SysShellCommand("no-dir\\no-program");
    EXPECT_TRUE(missing_path == 2 || missing_path == 3) << missing_path;
}

// ---- SysFindFile -----------------------------------------------------------

TEST_F(EngSysTest, FindFileWalksTheMatchingFilesWithTheirFullPath) {
    std::ofstream("a.txt") << "";
    std::ofstream("b.TXT") << "";
    std::ofstream("c.dat") << "";
    // A directory whose name fits the pattern; it must not appear among the files found.
    std::filesystem::create_directory("d.txt");
    // A set, because the order in which a directory lists its entries is not fixed.
    std::set<std::string> found;
    const std::string pattern = dir_.path() + "\\*.txt";
    // A pattern starts a search and a null pointer continues it. The position is kept between the
    // calls and not handed to the caller, so there is one search at a time. Each name is copied
    // into the set before the next call.
    for (const char* p = SysFindFile(pattern.c_str()); p != nullptr; p = SysFindFile(nullptr))
        found.insert(p);
    EXPECT_EQ(found, (std::set<std::string>{dir_.path() + "\\a.txt", dir_.path() + "\\b.TXT"}));
    EXPECT_EQ(SysFindFile(nullptr), nullptr) << "exhausted";

    // A pattern without a folder gives the bare name; the folder appears in a result only when the
    // pattern had one.
    EXPECT_STREQ(SysFindFile("c.*"), "c.dat");
    EXPECT_EQ(SysFindFile(nullptr), nullptr);
    EXPECT_EQ(SysFindFile("*.none"), nullptr);
    // Two files match and only one is fetched, so this search is left unfinished on purpose. The
    // null call at the end then shows that the oversized pattern has ended it.
    EXPECT_NE(SysFindFile("*.txt"), nullptr);
    EXPECT_EQ(SysFindFile(std::string(300, 'x').c_str()), nullptr) << "a pattern that does not fit";
    EXPECT_EQ(SysFindFile(nullptr), nullptr) << "and no search continues after it";
}

// ---- SysSingleInstance -------------------------------------------------------

TEST_F(EngSysTest, SingleInstanceSeesTheMutexOfAnotherProcess) {
    const std::string fifo = dir_ / "named";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = rtasm::StartPeerProgram({"named", "mutex", "ZRKSingleInstanceOfModel", fifo});
    ASSERT_GT(pid, 0);
    // The peer reports through the FIFO once it has dealt with the mutex. Waiting for its line
    // makes sure the name is taken before this process asks for it.
    EXPECT_EQ(peer::ReadFifo(fifo), "fresh\n");
    // A value that no step here produces, so the 0 found afterwards must have been stored by the
    // call itself.
    SysInstanceMutex = 77;
    EXPECT_EQ(SysSingleInstance("Model"), 1);
    EXPECT_EQ(SysInstanceMutex, 0u);

    // Its holder killed, the name is free again and kept by this process.
    kill(pid, SIGKILL);
    peer::WaitPeer(pid);
    int result = 1;
    // The name may become free a little after the process has ended, so the call is repeated while
    // it gives 1: at most 500 times with 10 ms between, about 5 seconds.
    for (int i = 0; i < 500 && (result = SysSingleInstance("Model")) == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, 0);
    // A result of 0 comes with an open handle in SysInstanceMutex. As long as it stays open, the
    // second peer below finds the name in use.
    ASSERT_NE(SysInstanceMutex, 0u);
    const pid_t second =
        rtasm::StartPeerProgram({"named", "mutex", "ZRKSingleInstanceOfModel", fifo});
    EXPECT_EQ(peer::ReadFifo(fifo), "exists\n");
    kill(second, SIGKILL);
    peer::WaitPeer(second);
    // The handle is global and would keep the name taken after this test, so it is closed and the
    // variable set back to 0.
    CloseHandle(SysInstanceMutex);
    SysInstanceMutex = 0;

    // A long name alone, cut to 255 characters.
    const std::string name(300, 'n');
    EXPECT_EQ(SysSingleInstance(name.c_str()), 0);
    // Cleared first, so that ERROR_ALREADY_EXISTS below can only come from CreateMutex, which
    // returns a valid handle in that case too.
    SetLastError(0);
    // Opening the name cut by hand to 255 of its 300 characters must meet the same mutex; a
    // different cut would create a new one and leave no error.
    const HANDLE same = CreateMutex(nullptr, FALSE, name.substr(0, 255).c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(same);
    CloseHandle(SysInstanceMutex);
    SysInstanceMutex = 0;
}

// ---- Clipboard ---------------------------------------------------------------

TEST_F(EngSysTest, ClipboardTextAndFormatsWithTheirCodes) {
    const std::uint32_t c = Cell(0);
    Op(24, Operands({Text{"12345"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 0);
    Op(1, Operands({Word(0), Word(W(c))}));
    EXPECT_EQ(Value(c), 3) << "CF_TEXT";
    // An index for a format that is not on the clipboard gives 4, and so does the negative one; it
    // is not reported as a separate error.
    for (int index : {1, 2, 19, 20, -1}) {
        Op(1, Operands({Word(index), Word(W(c))}));
        EXPECT_EQ(Value(c), 4) << index;
    }

    // Five characters into five bytes: 1, nothing copied; into six: 0.
    const std::uint32_t buffer = Buffer(16);
    Op(12, Operands({Word(5), Word(W(buffer)), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    // The fill is still there, so a text that does not fit is not copied in part either.
    EXPECT_EQ(BytesAt(buffer, 6), "######");
    Op(12, Operands({Word(6), Word(W(buffer)), Word(W(c))}));
    EXPECT_EQ(Value(c), 0);
    // Five characters and the terminator use exactly the six bytes offered; the seventh still
    // holds the fill.
    EXPECT_EQ(BytesAt(buffer, 7), std::string("12345\0#", 7));
    // A size larger than the buffer's room is cut to it.
    const std::uint32_t small = Buffer(8);
    // Ten characters need 11 bytes. The 1000 claimed is reduced to the 8 bytes of the block, and
    // 11 into 8 gives result 1 with nothing copied.
    Op(24, Operands({Text{"0123456789"}, Word(W(c))}));
    Op(12, Operands({Word(1000), Word(W(small)), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(BytesAt(small, 8), "########");

    // No text: 4. Held open by another thread: 2.
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    Op(12, Operands({Word(6), Word(W(buffer)), Word(W(c))}));
    EXPECT_EQ(Value(c), 4);
    // Two manual-reset events order the threads: one tells that the clipboard is open over there,
    // the other keeps it open until both operations have been refused.
    const HANDLE opened = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // The clipboard belongs to the thread that opened it, so this thread also has to close it.
        OpenClipboard(0);
        SetEvent(opened);
        WaitForSingleObject(release, INFINITE);
        CloseClipboard();
    });
    WaitForSingleObject(opened, INFINITE);
    // From here to the join only EXPECT is used: an ASSERT would return early and destroy a thread
    // that is still joinable, which ends the whole program.
    Op(12, Operands({Word(6), Word(W(buffer)), Word(W(c))}));
    EXPECT_EQ(Value(c), 2);
    Op(24, Operands({Text{"x"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 2);
    // Must come before the join, since the other thread waits without a time limit.
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
}

// ---- Trace ---------------------------------------------------------------------

struct Traced {
    std::uintptr_t data;
    std::string text;
    WPARAM from;
};
// Global because a window procedure gets no pointer to the test that registered it.
std::vector<Traced> g_traced;

LRESULT TraceWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The data of WM_COPYDATA is valid only while the message is handled, hence the copy. Its
        // length is taken from cbData, so a terminator sent along would show up in the
        // comparisons.
        g_traced.push_back(
            {cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData), wParam});
        return 1;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(EngSysTest, TraceGoesToTheTraceWindowWithItsPrefix) {
    rtasm::FixedClock clock;
    clock.unix_ms = 1772717445000LL;  // Thursday 5 March 2026 13:30:45 UTC
    // The clock is a local object, so it has to be taken out again before the test returns.
    host::SetHostClockForTest(&clock);
    host::CaptureDebugOutputForTest(true);

    // No trace window: the debugger output, without a prefix.
    SysTraceMode(2);
    Op(39, Operands({Text{"alone"}}));
    EXPECT_EQ(host::TakeDebugOutput(), std::vector<std::string>{"alone"});

    WNDCLASS wc{};
    wc.lpfnWndProc = TraceWindowProc;
    // The trace finds its window under this class name, so the test's own window receives what the
    // program's trace window would.
    wc.lpszClassName = "MfxTraceWindow";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND trace = CreateWindow("MfxTraceWindow", "trace", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(trace, 0u);
    g_traced.clear();
    struct Case {
        std::vector<int> modes;
        const char* text;
    };
    // The mode stays set between operations, so each row starts from what the one before left, and
    // the rows must keep their order. Within a row the modes are set one after another and only
    // then is one text traced.
    const Case cases[] = {
        {{2}, "Thu Mar  5 13:30:45 : x"},
        {{3}, "13:30:45 : x"},
        {{4, 5}, "Thu Mar  5 : x"},
        {{7, 0}, "Thu Mar  5 : x"},
        {{1}, "x"},
        {{6}, "13:30:45 : x"},
    };
    for (const Case& c : cases) {
        for (int mode : c.modes)
            Op(35, Operands({Word(mode)}));
        Op(39, Operands({Text{"x"}}));
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(g_traced.empty());
        EXPECT_EQ(g_traced.back().text, c.text);
        EXPECT_EQ(g_traced.back().data, 100u);
    }
    // Back to the mode without a prefix, so that the formatted texts below can be compared as they
    // are.
    SysTraceMode(1);

    // Tracef: one argument for the first %s; nothing else reads one.
    struct Format {
        const char* format;
        const char* text;
    };
    // In "%d %s %x %%" only %s takes the argument: %d and %x are copied as they stand and %%
    // becomes one percent sign, which gives "%d 7 %x %". Width and precision still apply: %-4s
    // pads "7" to four places and %.0s leaves nothing of it. A second %s is copied too.
    const Format formats[] = {
        {"value %s!", "value 7!"},
        {"%d %s %x %%", "%d 7 %x %"},
        {"[%-4s]", "[7   ]"},
        {"%s and %s", "7 and %s"},
        {"%.0s|", "|"},
        {"end %", "end %"},
        {"%ls", "7"},
    };
    for (const Format& f : formats) {
        Op(40, Operands({Text{"7"}, Text{f.format}}));
        EXPECT_EQ(g_traced.back().text, f.text) << f.format;
    }
    SysTraceNewLine();
    EXPECT_EQ(g_traced.back().text, "\n");
    // While the window exists, a trace goes there and not to the debugger output as well.
    EXPECT_TRUE(host::TakeDebugOutput().empty());

    // The window goes first: a class cannot be unregistered while a window of it exists.
    DestroyWindow(trace);
    UnregisterClass("MfxTraceWindow", 0);
    host::CaptureDebugOutputForTest(false);
    host::SetHostClockForTest(nullptr);
}

// ---- Figures, command line, handles --------------------------------------------

TEST_F(EngSysTest, MemoryDiskAndCommandLineFigures) {
    std::uint32_t c[7];
    for (int i = 0; i < 7; ++i)
        c[i] = Cell(i);
    // The block is written backwards, so c[0] receives the first figure, the percentage of memory
    // in use, and c[6] the last.
    Op(15, Operands({Word(W(c[6])), Word(W(c[5])), Word(W(c[4])), Word(W(c[3])), Word(W(c[2])),
                     Word(W(c[1])), Word(W(c[0]))}));
    const auto u = [&](int i) { return static_cast<std::uint32_t>(Value(c[i])); };
    EXPECT_LE(u(0), 100u);
    EXPECT_GT(u(1), 0u);
    EXPECT_LE(u(2), u(1));
    EXPECT_GE(u(3), u(1)) << "page file: memory and swap";
    EXPECT_GE(u(4), u(2)) << "without swap the free memory still counts";
    // Null pointers are skipped.
    for (int i = 0; i < 7; ++i)
        Cell(i);
    Op(15, Operands({Word(0), Word(0), Word(0), Word(0), Word(0), Word(W(c[1])), Word(0)}));
    EXPECT_GT(u(1), 0u);
    // The cell still holds -99: the null pointer in its place was skipped and the value did not
    // land in a neighbour.
    EXPECT_EQ(Value(c[0]), -99);

    // Disk free: blanks trimmed, saturated below the failure value.
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
    // Widened before the multiplication, so that the product is formed in 64 bits even where the
    // two fields are narrower.
    const unsigned long long free_bytes =
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    Op(14, Operands({Text{"  " + dir_.path() + " \t "}, Word(W(c[0]))}));
    // The result is one 32-bit word in which 0xFFFFFFFF means failure, so a larger amount is
    // reported as 0xFFFFFFFE. Below that only "no failure" is checked, because the free space can
    // change between the two readings.
    if (free_bytes >= 0xFFFFFFFEull)
        EXPECT_EQ(u(0), 0xFFFFFFFEu);
    else
        EXPECT_NE(u(0), 0xFFFFFFFFu);
    Op(14, Operands({Text{dir_ / "missing"}, Word(W(c[0]))}));
    EXPECT_EQ(u(0), 0xFFFFFFFFu);

    // The command line, whole and cut to the buffer.
    const std::uint32_t big = Buffer(4096);
    Op(13, Operands({Word(W(big))}));
    EXPECT_EQ(TextAt(big), GetCommandLine());
    const std::uint32_t small = Buffer(8);
    Op(13, Operands({Word(W(small))}));
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(TextAt(small), std::string(GetCommandLine()).substr(0, 7));

    // Handles: 0 closed, then the system's code.
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    Op(2, Operands({Word(W(c[0])), Word(static_cast<std::int32_t>(event))}));
    EXPECT_EQ(Value(c[0]), 0);
    Op(2, Operands({Word(W(c[0])), Word(static_cast<std::int32_t>(event))}));
    EXPECT_EQ(Value(c[0]), static_cast<std::int32_t>(ERROR_INVALID_HANDLE));
    // Closing fails here too, but with a null result pointer the code is dropped.
    Op(2, Operands({Word(0), Word(12345)}));
    Op(36, Operands({Word(1)}));
    Op(37, Operands({Word(200)}));
}

// ---- Registry, copy and move ----------------------------------------------------

TEST_F(EngSysTest, RegistryValuesAndFilesThroughTheLowerLayers) {
    // Directs the registry into the temporary directory, so the keys written here do not mix with
    // those of the user.
    setenv("PELINAR_REGISTRY_DIR", dir_.path().c_str(), 1);
    const std::uint32_t c = Cell(0), key = Cell(1), v = Cell(2), size = Cell(3);
    // The key comes back as a number in a cell. The operations on values take that number as an
    // ordinary word until op 5 ends its use.
    Op(23, Operands({Text{"Software\\EngSysTest\\Values"}, Word(2), Word(W(key))}));
    const std::int32_t k = Value(key);
    ASSERT_NE(k, 0);
    Op(41, Operands({Word(42), Text{"n"}, Word(k), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    Op(30, Operands({Word(W(v)), Text{"n"}, Word(k), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(Value(v), 42);
    Op(42, Operands({Text{"a longer text value"}, Text{"s"}, Word(k), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);

    const std::uint32_t buffer = Buffer(32);
    // The size word works both ways: it brings the room of the buffer and takes back the length
    // with its terminator, here 19 characters and 1, so 20.
    rt_->arena.Put32(size, 32);
    Op(31, Operands({Word(W(size)), Word(W(buffer)), Text{"s"}, Word(k), Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(TextAt(buffer), "a longer text value");
    EXPECT_EQ(Value(size), 20);
    // A size word larger than the buffer's room: bounded by the room.
    const std::uint32_t small = Buffer(8);
    const std::uint32_t after = Buffer(8);
    // The word claims 1000 bytes where the block has 8. The text needs 20, so the read gives 0,
    // reports 20, and leaves the next block alone.
    rt_->arena.Put32(size, 1000);
    Op(31, Operands({Word(W(size)), Word(W(small)), Text{"s"}, Word(k), Word(W(c))}));
    EXPECT_EQ(Value(c), 0);
    EXPECT_EQ(Value(size), 20) << "the size needed";
    EXPECT_EQ(BytesAt(after, 8), "########");
    Op(5, Operands({Word(k)}));

    // Ops 38 and 29 name their key by text, so they need no key opened beforehand.
    Op(38, Operands({Text{"v"}, Text{"name"}, Text{"Sub"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    rt_->arena.Put32(size, 32);
    Op(29, Operands({Word(W(size)), Word(W(buffer)), Text{"name"}, Text{"Sub"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(TextAt(buffer), "v");

    // Copy (fail if the target exists) and move.
    std::ofstream("src.txt") << "data";
    Op(6, Operands({Word(1), Text{"copy.txt"}, Text{"src.txt"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_EQ(Slurp("copy.txt"), "data");
    // The same operands once more: the target exists now, and the first word, 1, forbids replacing
    // it.
    Op(6, Operands({Word(1), Text{"copy.txt"}, Text{"src.txt"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 0);
    Op(17, Operands({Text{"moved.txt"}, Text{"copy.txt"}, Word(W(c))}));
    EXPECT_EQ(Value(c), 1);
    EXPECT_FALSE(std::filesystem::exists("copy.txt"));
    EXPECT_EQ(Slurp("moved.txt"), "data");
    unsetenv("PELINAR_REGISTRY_DIR");
}

// ---- File dialogs --------------------------------------------------------------

TEST_F(EngSysTest, FileDialogsAnsweredByScript) {
    // Discards dialogs recorded by earlier tests, so the counts below cover this test alone.
    host::TakeShownDialogs();
    std::ofstream("one.dat") << "";
    std::ofstream("two.txt") << "";
    // Setup: default extension, initial directory; bit 5 is the overwrite
    // prompt. Then op 0 (open) with a filter of the language's form.
    Op(34, Operands({Text{dir_.path()}, Text{"dat"}, Word(0x20)}));
    const std::uint32_t name = Buffer(300);
    // Puts a terminator first in the block: its text is offered as the initial name, and without
    // this the '#' fill would be.
    std::memcpy(rt_->arena.At(name, 1), "", 1);
    // The answers are queued before the operation, which returns only after its dialog has been
    // answered.
    host::ScriptDialogAnswers({{"picked", VK_RETURN}});
    Op(0, Operands({Text{"Pick one"}, Text{"Data|*.dat|All|*.*||"}, Word(W(name)), Word(0)}));
    // The name typed has no extension, so the "dat" given to op 34 is added, and the folder is
    // joined with a backslash.
    EXPECT_EQ(TextAt(name), dir_.path() + "\\picked.dat");
    auto shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Pick one");
    EXPECT_EQ(shown[0].texts[0], "one.dat") << "the first filter's entries";
    EXPECT_EQ(shown[0].texts[1], "picked");

    // Op 33 (save) cancelled: the buffer becomes empty; a title of one blank
    // gives the dialog's own.
    host::ScriptDialogAnswers({{"", VK_ESCAPE}});
    Op(33, Operands({Text{" "}, Text{"All|*.*||"}, Word(W(name)), Word(0)}));
    EXPECT_EQ(TextAt(name), "");
    shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Save As");

    // The initial name comes from the buffer and is answered as it stands;
    // a chosen path is cut to the buffer's room.
    const std::uint32_t small = Buffer(8);
    std::memcpy(rt_->arena.At(small, 3), "ab", 3);
    host::ScriptDialogAnswers({{"", VK_RETURN}});
    Op(0, Operands({Text{""}, Text{"All|*.*||"}, Word(W(small)), Word(0)}));
    EXPECT_EQ(TextAt(small), (dir_.path() + "\\ab.dat").substr(0, 7));
    // Taking the shown dialogs also empties the record, which the check after the oversized filter
    // depends on.
    EXPECT_EQ(host::TakeShownDialogs()[0].texts.back(), "Cancel");

    // A filter of more than 260 characters: nothing happens.
    std::memcpy(rt_->arena.At(name, 4), "old", 4);
    Op(0, Operands({Text{""}, Text{std::string(261, 'f')}, Word(W(name)), Word(0)}));
    EXPECT_EQ(TextAt(name), "old");
    EXPECT_TRUE(host::TakeShownDialogs().empty());

    // Op 32: "Open a File" on "test.test".
    host::ScriptDialogAnswers({{"", VK_ESCAPE}});
    Op(32, Operands({Text{"unused"}}));
    shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Open a File");
    EXPECT_EQ(shown[0].texts[shown[0].texts.size() - 3], "test.test");
}

// ---- Printing -------------------------------------------------------------------

TEST_F(EngSysTest, PrintingWritesEachPageAsAPng) {
    const std::string folder = dir_ / "pages";
    std::filesystem::create_directory(folder);
    const std::uint32_t c[2] = {Cell(0), Cell(1)};
    // No printer: every context 0.
    unsetenv("PELINAR_PRINT_DIR");
    Op(21, Operands({Word(W(c[0]))}));
    EXPECT_EQ(Value(c[0]), 0);
    Op(16, Operands({Word(W(c[1])), Word(W(c[0]))}));
    EXPECT_EQ(Value(c[0]), 0);
    Op(18, Operands({}));
    Op(8, Operands({}));

    // The variable is looked up when a printer is asked for: the same op 21 that gave 0 above now
    // gives a context.
    setenv("PELINAR_PRINT_DIR", folder.c_str(), 1);
    Op(21, Operands({Word(W(c[0]))}));
    const auto dc = static_cast<HDC>(Value(c[0]));
    ASSERT_NE(dc, 0u);
    Op(16, Operands({Word(W(c[1])), Word(W(c[0]))}));
    EXPECT_EQ(Value(c[0]), 816);
    EXPECT_EQ(Value(c[1]), 1056);

    // A document: while its page is open the canvas draws on it.
    const HDC canvas_before = CnvCurrentDC();
    Op(18, Operands({}));
    EXPECT_EQ(CnvCurrentDC(), dc);
    Op(25, Operands({Text{"Hello"}}));
    Op(10, Operands({}));
    EXPECT_EQ(CnvCurrentDC(), canvas_before);
    Op(8, Operands({}));
    // A test page; then one on a page already open (op 27 uses it).
    Op(26, Operands({}));
    // Op 19 opens a page on the given context, op 27 draws on it without starting another, and op
    // 9 closes it and restores the canvas.
    Op(19, Operands({Word(static_cast<std::int32_t>(dc))}));
    Op(27, Operands({Word(static_cast<std::int32_t>(dc))}));
    Op(9, Operands({Word(static_cast<std::int32_t>(dc))}));
    EXPECT_EQ(CnvCurrentDC(), canvas_before);

    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    // One page each from the document with "Hello", from op 26, and from ops 19, 27 and 9
    // together. A fourth would mean that op 27 had opened its own.
    ASSERT_EQ(pages.size(), 3u);
    for (const std::string& page : pages) {
        host::Picture p;
        ASSERT_EQ(host::ReadPng(page, &p), host::PngError::kNone);
        int ink = 0;  // pixels of text in the top-left corner
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 80; ++x)
                ink += (p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF) != 0xFFFFFF;
        // Pixels other than white are counted with the top byte masked off. More than 20 of the
        // 1280 looked at proves text without tying the test to the shape of the letters.
        EXPECT_GT(ink, 20) << page;
    }

    // The dialogs, scripted: setup cancelled, print confirmed.
    host::ScriptDialogAnswers({{"", VK_ESCAPE}, {"", VK_RETURN}});
    Op(22, Operands({Word(W(c[0]))}));
    EXPECT_EQ(Value(c[0]), 0);
    Op(28, Operands({Word(W(c[0]))}));
    const auto chosen = static_cast<HDC>(Value(c[0]));
    EXPECT_NE(chosen, 0u);
    Op(4, Operands({Word(static_cast<std::int32_t>(chosen))}));
    Op(3, Operands({}));
    Op(16, Operands({Word(W(c[1])), Word(W(c[0]))}));
    EXPECT_EQ(Value(c[0]), 0) << "no current printer after op 3";
    unsetenv("PELINAR_PRINT_DIR");
    // Discards the two dialogs, so that they are not counted by a later test.
    host::TakeShownDialogs();
}

// ---- The operand walker ------------------------------------------------------------

TEST_F(EngSysTest, TheOperandWalkerOfEveryOperation) {
    const auto c = W(Cell(0));
    const auto buf = W(Buffer(64));
    const auto size = Cell(1);
    const auto sz = W(size);
    using Stack = std::function<std::uint32_t()>;
    const Text t{"t"};
    // Each block is made by a function because it is needed twice, once whole and once cut short.
    // Many rows use handle 0, null pointers or missing files: an operation that fails must still
    // consume its operands.
    const std::vector<std::pair<int, Stack>> cases = {
        {0,
         [&] {
             return Operands({Text{"title"}, Text{"*.*"}, Word(buf), Word(0)});
         }},
        {1,
         [&] {
             return Operands({Word(0), Word(c)});
         }},
        {2,
         [&] {
             return Operands({Word(0), Word(0)});
         }},
        {3, [] { return Operands({}); }},
        {4, [] { return Operands({Word(0)}); }},
        {5, [] { return Operands({Word(0)}); }},
        {6,
         [&] {
             return Operands({Word(0), Text{"b"}, Text{"a"}, Word(c)});
         }},
        {7,
         [&] {
             return Operands({Text{"help"}, Word(1), Word(0)});
         }},
        {8, [] { return Operands({}); }},
        {9, [] { return Operands({Word(0)}); }},
        {10, [] { return Operands({}); }},
        {11, [] { return Operands({Word(0)}); }},
        {12,
         [&] {
             return Operands({Word(4), Word(buf), Word(c)});
         }},
        {13, [&] { return Operands({Word(buf)}); }},
        {14,
         [&] {
             return Operands({Text{"."}, Word(c)});
         }},
        {15,
         [] {
             return Operands({Word(0), Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)});
         }},
        {16,
         [&] {
             return Operands({Word(c), Word(c)});
         }},
        {17,
         [&] {
             return Operands({Text{"b"}, Text{"a"}, Word(c)});
         }},
        {18, [] { return Operands({}); }},
        {19, [] { return Operands({Word(0)}); }},
        {20, [] { return Operands({}); }},
        {21, [&] { return Operands({Word(c)}); }},
        {22, [&] { return Operands({Word(c)}); }},
        {23,
         [&] {
             return Operands({Text{"Software\\W"}, Word(2), Word(c)});
         }},
        {24,
         [&] {
             return Operands({Text{"clip"}, Word(c)});
         }},
        {25, [] { return Operands({Text{"page text"}}); }},
        {26, [] { return Operands({}); }},
        {27, [] { return Operands({Word(0)}); }},
        {28, [&] { return Operands({Word(c)}); }},
        {29,
         [&] {
             return Operands({Word(sz), Word(buf), Text{"n"}, Text{"s"}, Word(c)});
         }},
        {30,
         [&] {
             return Operands({Word(c), Text{"n"}, Word(0), Word(c)});
         }},
        {31,
         [&] {
             return Operands({Word(sz), Word(buf), Text{"n"}, Word(0), Word(c)});
         }},
        {32, [] { return Operands({Text{"x"}}); }},
        {33,
         [&] {
             return Operands({Text{" "}, Text{"*.*"}, Word(buf), Word(0)});
         }},
        {34,
         [] {
             return Operands({Text{"dir"}, Text{"ext"}, Word(1)});
         }},
        {35, [] { return Operands({Word(9)}); }},
        {36, [] { return Operands({Word(0)}); }},
        {37, [] { return Operands({Word(20)}); }},
        {38,
         [&] {
             return Operands({Text{"v"}, Text{"n"}, Text{"s"}, Word(c)});
         }},
        {39, [] { return Operands({Text{"trace"}}); }},
        {40,
         [] {
             return Operands({Text{"a"}, Text{"%s"}});
         }},
        {41,
         [&] {
             return Operands({Word(1), Text{"n"}, Word(0), Word(c)});
         }},
        {42,
         [&] {
             return Operands({Text{"v"}, Text{"n"}, Word(0), Word(c)});
         }},
    };
    setenv("PELINAR_REGISTRY_DIR", dir_.path().c_str(), 1);
    host::CaptureDebugOutputForTest(true);
    // Guards the table: an operation added without a row, or a row lost, shows up here.
    ASSERT_EQ(cases.size(), 43u);
    for (const auto& [op, stack] : cases) {
        // Set afresh for every row, because ops 29 and 31 write the length of the value back into
        // this word.
        rt_->arena.Put32(size, 8);
        std::uint32_t sp = stack();
        Op(op, sp);
        // An operation without operands has nothing that could be cut short.
        if (sp == rt_->stack_end) continue;
        sp = stack();
        // Moves the end of the stack into the last operand: a single word then has only 3 of its 4
        // bytes inside, and the walker must report this instead of reading on.
        rt_->stack_end -= 1;
        EXPECT_EQ(ErrorOf(op, sp), kErrStackOverrun) << "op " << op;
    }
    host::CaptureDebugOutputForTest(false);
    // Throws away the texts that the two trace operations wrote while no trace window existed.
    host::TakeDebugOutput();
    unsetenv("PELINAR_REGISTRY_DIR");
    const std::uint32_t sp = Operands({Word(1), Word(2)});
    // 43 is the first number after the last operation. An unknown number consumes nothing, so the
    // stack pointer comes back as it was given.
    EXPECT_EQ(EngSys(43, sp), sp);
    EXPECT_EQ(EngSys(255, sp), sp);

    // No printer: context 0.
    Cell(0);
    Op(21, Operands({Word(c)}));
    EXPECT_EQ(Value(static_cast<std::uint32_t>(c)), 0);

    // Bad result addresses: error 529, nothing done.
    EXPECT_EQ(ErrorOf(24, Operands({Text{"never"}, Word(-4)})), kErrBadAddress);
    // Only the second figure has a bad address and the first has a good one, so every pointer has
    // to be checked and not just the first.
    EXPECT_EQ(
        ErrorOf(15, Operands({Word(0), Word(0), Word(0), Word(0), Word(0), Word(-4), Word(c)})),
        kErrBadAddress);
    EXPECT_EQ(ErrorOf(13, Operands({Word(-4)})), kErrBadAddress);
    // The source exists, so the copy itself could succeed; the missing target then proves that the
    // result address is checked before the file is touched.
    std::ofstream("src") << "x";
    EXPECT_EQ(ErrorOf(6, Operands({Word(0), Text{"dst"}, Text{"src"}, Word(-4)})), kErrBadAddress);
    EXPECT_FALSE(std::filesystem::exists("dst"));
}

}  // namespace
