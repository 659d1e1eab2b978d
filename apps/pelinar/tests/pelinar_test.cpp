// The real program as a child process, started in a folder of its own with
// the built "Pelinar.pak" and no "Pelinar.vxc": it opens its main window,
// runs its loop, shows its console (a picture of the window, asked for with
// WM_HOST_SAVE_PICTURE, against its fixture, and under Xvfb against the X
// server's screenshot) and ends cleanly on WM_CLOSE; without "Pelinar.pak"
// it shows "Startup Problems" and exits 1; a second instance is refused.
// Headless message boxes are written to standard error, which each child
// writes into a file of its folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/display/png_image.h"
#include "host/display/windows.h"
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

// Waits until the program's standard error (where its trace of the console
// output goes) holds `text`.
bool ErrorsShow(Program& program, const std::string& text) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (program.Errors().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Pelinar, TypedLinesAreDecodedAndAMisplacedOrUnknownWordIsReported) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    Program program(dir.path(), "");
    const HWND main = program.MainWindow();
    ASSERT_NE(main, 0u) << program.Errors();
    host::Picture before;
    ASSERT_TRUE(program.PictureOf(main, &before)) << program.Errors();
    const struct {
        const char* line;
        const char* heading;
        const char* message;
    } cases[] = {
        {"zzz", "Compile error 287", "Message: The statement is not known."},
        {"end", "Compile error 290", "Message: END has no open block or definition to close."},
        {"else", "Compile error 291", "Message: ELSE has no open block."},
        {"12", "Compile error 286", "Message: A statement must begin with a word."},
        {"write value x", "Error 533", "Message: This statement is not available."},
    };
    for (const auto& c : cases) {
        TypeLine(main, c.line);
        // A compile error shows its source line; the run error comes last.
        const std::string mark = c.heading[0] == 'C' ? std::string("Source: ") + c.line : c.heading;
        EXPECT_TRUE(ErrorsShow(program, mark)) << c.line << "\n" << program.Errors();
        const std::string said = program.Errors();
        const std::size_t at = said.rfind(mark);
        EXPECT_NE(said.rfind(c.heading, at), std::string::npos) << c.line << "\n" << said;
        EXPECT_NE(said.find(c.message, at == std::string::npos ? 0 : at), std::string::npos)
            << c.line << "\n"
            << said;
    }
    host::Picture after;
    ASSERT_TRUE(program.PictureOf(main, &after)) << program.Errors();
    EXPECT_NE(after.pixels, before.pixels) << "the reports are drawn on the console";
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
