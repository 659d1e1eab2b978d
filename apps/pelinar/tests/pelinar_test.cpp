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

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/display/png_image.h"
#include "host/display/windows.h"
#include "host/draw/font_faces.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/message_queue.h"
#include "host/tests/temp_dir.h"
#include "host/tests/xvfb.h"
#include "platform/tests/picture_check.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);  // sanitizer builds start slowly

// The namespace of this test's windows and named objects, which the children
// inherit: parallel runs never meet.
struct Namespace : ::testing::Environment {
    void SetUp() override {
        // The console's cells are read back with the glyphs its children draw.
        setenv("PELINAR_FONT", "builtin", 1);
        host::ResetFontFacesForTest();
        setenv("PELINAR_HOST_NAMESPACE",
               ("pelinar-program-test-" + std::to_string(getpid())).c_str(), 1);
        InstallCrossProcessHost();
    }
};
const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One run of the program in `dir`, its standard error in dir/stderr.txt.
class Program {
  public:
    Program(const std::string& dir, const std::string& display) : dir_(dir) {
        const std::map<std::string, std::string> env = {
            {"PELINAR_PICTURE_DIR", dir},
            {"PELINAR_FONT", "builtin"},
            {"PELINAR_REGISTRY_DIR", dir + "/registry"},
            {"PELINAR_STATUS_DIR", dir},
            {"DISPLAY", display},
            // Nothing on PATH holds a language description.
            {"PATH", dir + "/nowhere:/usr/bin:/bin"},
        };
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0) _exit(126);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            execl(PELINAR_PATH, "pelinar", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit status once the program has ended (-1: still running after
    // the patience, or killed by a signal).
    int Wait() {
        const auto until = Clock::now() + kPatience;
        int status = 0;
        while (Clock::now() < until) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // The main window (the program's first window) once it exists; 0 when
    // the program ended or the patience ran out first.
    HWND MainWindow() {
        const HWND hwnd = host::MakeWindowHandle(static_cast<DWORD>(pid_), 1);
        const auto until = Clock::now() + kPatience;
        while (Clock::now() < until) {
            if (IsWindow(hwnd)) return hwnd;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ended_ = true;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // The picture the program saves of its window when asked.
    bool PictureOf(HWND hwnd, host::Picture* picture) {
        static WPARAM number = 0;
        ++number;
        const std::string path = host::RequestedPicturePath(dir_, hwnd, number);
        if (!PostMessage(hwnd, host::WM_HOST_SAVE_PICTURE, number, 0)) return false;
        const auto until = Clock::now() + kPatience;
        while (Clock::now() < until) {
            if (fs::exists(path)) return host::ReadPng(path, picture) == host::PngError::kNone;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string Errors() const { return Slurp(dir_ + "/stderr.txt"); }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A folder with the built language description and no interface
// description.
void ShipLanguage(const testfs::TempDir& dir) {
    fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
}

void ExpectCleanEnd(Program& program, HWND main) {
    ASSERT_TRUE(PostMessage(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    EXPECT_EQ(program.Errors().find("Sanitizer"), std::string::npos) << program.Errors();
    EXPECT_FALSE(IsWindow(main));
}

// The console's cells as the program drew them: each 8 x 16 cell of the
// picture read back as the printable character whose built-in glyph covers
// exactly the pixels that differ from the cell's background (its most
// common colour); '?' for a cell that is no such character.
std::vector<std::string> ConsoleRows(const host::Picture& picture) {
    constexpr int kCellWidth = 8, kCellHeight = 16;
    LOGFONT oem{};
    oem.lfCharSet = OEM_CHARSET;
    oem.lfPitchAndFamily = FIXED_PITCH;
    oem.lfWeight = FW_NORMAL;
    const auto face = host::ResolveFontFace(oem);
    using Mask = std::vector<bool>;
    std::map<Mask, char> glyphs;
    {
        std::lock_guard<std::mutex> lock(face->Mutex());
        for (int c = 126; c >= 32; --c) {
            const host::Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(c));
            Mask mask(kCellWidth * kCellHeight, false);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int cx = x + g.left, cy = y + face->ascent - g.top;
                    if (cx >= 0 && cx < kCellWidth && cy >= 0 && cy < kCellHeight &&
                        g.coverage[static_cast<std::size_t>(y * g.width + x)] > 127)
                        mask[static_cast<std::size_t>(cy * kCellWidth + cx)] = true;
                }
            glyphs[mask] = static_cast<char>(c);
        }
    }
    std::vector<std::string> rows;
    for (int top = 0; top + kCellHeight <= picture.height; top += kCellHeight) {
        std::string row;
        for (int left = 0; left + kCellWidth <= picture.width; left += kCellWidth) {
            std::map<std::uint32_t, int> counts;
            for (int y = top; y < top + kCellHeight; ++y)
                for (int x = left; x < left + kCellWidth; ++x)
                    ++counts[picture.pixels[static_cast<std::size_t>(y * picture.width + x)]];
            std::uint32_t background = 0;
            int most = 0;
            for (const auto& [colour, n] : counts)
                if (n > most) most = n, background = colour;
            Mask mask(kCellWidth * kCellHeight, false);
            for (int y = 0; y < kCellHeight; ++y)
                for (int x = 0; x < kCellWidth; ++x)
                    mask[static_cast<std::size_t>(y * kCellWidth + x)] =
                        picture.pixels[static_cast<std::size_t>((top + y) * picture.width + left +
                                                                x)] != background;
            const auto found = glyphs.find(mask);
            row += found == glyphs.end() ? '?' : found->second;
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows)
        s += "|" + r + "|\n";
    return s;
}

// The console's last row (of the 29 the window holds), where the prompt
// line says that the session waits for a command.
constexpr std::size_t kPromptRow = 28;
const std::string kPromptLine = "                        Type a command and press Enter.";

// A console of `rows` rows as a fresh session shows it: empty but the prompt.
std::vector<std::string> WaitingConsole(std::size_t rows) {
    std::vector<std::string> shown(std::max(rows, kPromptRow + 1));
    shown[kPromptRow] = kPromptLine;
    return shown;
}

TEST(Pelinar, ShowsItsMainWindowWithTheConsoleAndEndsCleanlyOnClose) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    Program program(dir.path(), "");
    const HWND main = program.MainWindow();
    ASSERT_NE(main, 0u) << program.Errors();
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    pictest::ExpectPicture(shown, "main_window");
    // The command console waits for a line, its prompt on the bottom row.
    const std::vector<std::string> rows = ConsoleRows(shown);
    EXPECT_EQ(rows, WaitingConsole(rows.size()));
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << "no start-up problem";
    ExpectCleanEnd(program, main);
}

// Types a line into the program's main window, as the keyboard would: a
// character message per key, then Enter.
void TypeLine(HWND main, const std::string& text) {
    for (const char c : text)
        ASSERT_TRUE(PostMessage(main, WM_CHAR, static_cast<unsigned char>(c), 1));
    ASSERT_TRUE(PostMessage(main, WM_CHAR, 13, 1));
}

// Waits until the console shows `block`, a run of rows one under the
// other; false (with the rows last seen in *seen) when it does not within
// the patience.
bool ConsoleShows(Program& program, HWND main, const std::vector<std::string>& block,
                  std::vector<std::string>* seen) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        host::Picture shown;
        if (!program.PictureOf(main, &shown)) return false;
        *seen = ConsoleRows(shown);
        for (std::size_t top = 0; top + block.size() <= seen->size(); ++top)
            if (std::equal(block.begin(), block.end(), seen->begin() + static_cast<long>(top)))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Pelinar, TypedLinesAreDecodedAndAMisplacedOrUnknownWordIsReportedOnTheConsole) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    Program program(dir.path(), "");
    const HWND main = program.MainWindow();
    ASSERT_NE(main, 0u) << program.Errors();
    std::vector<std::string> seen;
    // Each line is echoed where it was typed, then its report follows: a
    // compile error with where it lies in the line, the message of its
    // number, and the word it stopped at.
    const struct {
        const char* line;
        std::vector<std::string> report;
    } cases[] = {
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
        // Compiled and dispatched to an executor that is not built yet.
        {"plot", {"Error 533", "", "Message: This statement is not available.", ""}},
    };
    for (const auto& c : cases) {
        TypeLine(main, c.line);
        std::vector<std::string> block = {c.line};
        block.insert(block.end(), c.report.begin(), c.report.end());
        EXPECT_TRUE(ConsoleShows(program, main, block, &seen)) << c.line << "\n"
                                                               << Joined(seen) << program.Errors();
    }
    // The prompt line stays under the lines and reports.
    ASSERT_GT(seen.size(), kPromptRow);
    EXPECT_EQ(seen[kPromptRow], kPromptLine) << Joined(seen);
    ExpectCleanEnd(program, main);
}

// A procedure typed into the program whose handler catches the date error
// of the statement before it: what is reported is the error of the
// handler's own statement, not the one it caught. (Its blocks are compiled
// behind the code buffer's reserved words, whose chain heads keep the
// variables it names.)
TEST(Pelinar, AHandlerTypedIntoTheProgramCatchesItsStatementsError) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    Program program(dir.path(), "");
    const HWND main = program.MainWindow();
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
