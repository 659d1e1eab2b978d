// The real program as a child process, for the tests that run it: one run
// in a folder of its own (its standard error in the folder's stderr.txt),
// the pictures it saves of its window when asked, and the console's cells
// read back from them; lines typed into it as the keyboard would.
#pragma once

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/display/png_image.h"
#include "host/display/windows.h"
#include "host/draw/font_faces.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/message_queue.h"
#include "host/tests/temp_dir.h"

namespace progtest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr auto kPatience = std::chrono::seconds(60);  // sanitizer builds start slowly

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

inline std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One run of the program in `dir`, its standard error in dir/stderr.txt.
class Program {
  public:
    // `args` follow the program's name; `command_line`, when given, is the
    // exact line a parent hands over with its arguments (as CreateProcess
    // does), whose tail is then typed as written. `more_env` adds to the
    // environment or replaces its values.
    Program(const std::string& dir, const std::string& display,
            const std::vector<std::string>& args = {}, const std::string& command_line = "",
            const std::map<std::string, std::string>& more_env = {})
        : dir_(dir) {
        std::map<std::string, std::string> env = {
            {"PELINAR_PICTURE_DIR", dir},
            {"PELINAR_FONT", "builtin"},
            {"PELINAR_REGISTRY_DIR", dir + "/registry"},
            {"PELINAR_STATUS_DIR", dir},
            {"DISPLAY", display},
            // Nothing on PATH holds a language description.
            {"PATH", dir + "/nowhere:/usr/bin:/bin"},
        };
        if (!command_line.empty()) env["PELINAR_COMMAND_LINE"] = command_line;
        for (const auto& [name, value] : more_env)
            env[name] = value;
        std::vector<std::string> argv_text{"pelinar"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0) _exit(126);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            execv(PELINAR_PATH, argv.data());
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
    pid_t Pid() const { return pid_; }

    // The program's child processes now (those its threads started).
    std::vector<pid_t> Children() const {
        std::vector<pid_t> children;
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            std::istringstream in(Slurp(task.path().string() + "/children"));
            for (pid_t child = 0; in >> child;)
                children.push_back(child);
        }
        return children;
    }
    bool HasChildren() const { return !Children().empty(); }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A folder with the built language description and no interface
// description.
inline void ShipLanguage(const testfs::TempDir& dir) {
    fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
}

// The picture of the main window, asked for once it exists: 640 x 480.
inline void MainWindowPicture(Program& program, HWND main, host::Picture* shown) {
    ASSERT_NE(main, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(main, shown)) << program.Errors();
    EXPECT_EQ(shown->width, 640);
    EXPECT_EQ(shown->height, 480);
}

inline void ExpectCleanEnd(Program& program, HWND main) {
    ASSERT_TRUE(PostMessage(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    EXPECT_EQ(program.Errors().find("Sanitizer"), std::string::npos) << program.Errors();
    EXPECT_FALSE(IsWindow(main));
}

// The printable characters by the pixels their built-in glyphs cover in an
// 8 x 16 cell (row by row).
using GlyphMask = std::vector<bool>;
inline constexpr int kCellWidth = 8, kCellHeight = 16;
inline const std::map<GlyphMask, char>& BuiltinGlyphs() {
    static const std::map<GlyphMask, char> glyphs = [] {
        LOGFONT oem{};
        oem.lfCharSet = OEM_CHARSET;
        oem.lfPitchAndFamily = FIXED_PITCH;
        oem.lfWeight = FW_NORMAL;
        const auto face = host::ResolveFontFace(oem);
        std::map<GlyphMask, char> out;
        std::lock_guard<std::mutex> lock(face->Mutex());
        for (int c = 126; c >= 32; --c) {
            const host::Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(c));
            GlyphMask mask(kCellWidth * kCellHeight, false);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int cx = x + g.left, cy = y + face->ascent - g.top;
                    if (cx >= 0 && cx < kCellWidth && cy >= 0 && cy < kCellHeight &&
                        g.coverage[static_cast<std::size_t>(y * g.width + x)] > 127)
                        mask[static_cast<std::size_t>(cy * kCellWidth + cx)] = true;
                }
            out[mask] = static_cast<char>(c);
        }
        return out;
    }();
    return glyphs;
}

// The character drawn in the 8 x 16 cell at (left, top) of a picture in
// the colour `ink` (kAnyInk: any colour but `background`): ' ' for an
// empty cell, '?' for one that is no character.
inline constexpr std::uint32_t kAnyInk = 0xFFFFFFFFu;
inline char CellCharacter(const host::Picture& picture, int left, int top, std::uint32_t background,
                          std::uint32_t ink = kAnyInk) {
    GlyphMask mask(kCellWidth * kCellHeight, false);
    bool any = false;
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x) {
            const std::uint32_t pixel =
                picture.pixels[static_cast<std::size_t>((top + y) * picture.width + left + x)];
            const bool set = ink == kAnyInk ? pixel != background : pixel == ink;
            mask[static_cast<std::size_t>(y * kCellWidth + x)] = set;
            any = any || set;
        }
    if (!any) return ' ';
    const auto found = BuiltinGlyphs().find(mask);
    return found == BuiltinGlyphs().end() ? '?' : found->second;
}

// The console's cells as the program drew them: each 8 x 16 cell of the
// picture read back as the printable character whose built-in glyph covers
// exactly the pixels that differ from the cell's background (its most
// common colour); '?' for a cell that is no such character.
inline std::vector<std::string> ConsoleRows(const host::Picture& picture) {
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
            row += CellCharacter(picture, left, top, background);
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

inline std::string Joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows)
        s += "|" + r + "|\n";
    return s;
}

// The console's last row (of the 29 the window holds), where the prompt
// line says that the session waits for a command.
inline constexpr std::size_t kPromptRow = 28;
inline const std::string kPromptLine = "                        Type a command and press Enter.";

// A console of `rows` rows as a fresh session shows it: empty but the prompt.
inline std::vector<std::string> WaitingConsole(std::size_t rows) {
    std::vector<std::string> shown(std::max(rows, kPromptRow + 1));
    shown[kPromptRow] = kPromptLine;
    return shown;
}

// Types a line into the program's main window, as the keyboard would: a
// character message per key, then Enter.
inline void TypeLine(HWND main, const std::string& text) {
    for (const char c : text)
        ASSERT_TRUE(PostMessage(main, WM_CHAR, static_cast<unsigned char>(c), 1));
    ASSERT_TRUE(PostMessage(main, WM_CHAR, 13, 1));
}

// Waits until the console shows `block`, a run of rows one under the
// other; false (with the rows last seen in *seen) when it does not within
// the patience.
inline bool ConsoleShows(Program& program, HWND main, const std::vector<std::string>& block,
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

}  // namespace progtest
