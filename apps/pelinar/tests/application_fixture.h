// What the application's tests share: a folder as the application runs in,
// the program started there (with the worker on PATH when a search runs),
// and input injected into its main window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apps/pelinar/tests/main_screen.h"
#include "apps/pelinar/tests/program_child.h"
#include "foundation/net/loopback_web.h"
#include "host/display/windows.h"
#include "host/kernel/window_handles.h"
#include "platform/tests/picture_check.h"
#include "search/micro/vtd_creator.h"

namespace apptest {

using namespace progtest;

inline std::string DemoSpecification(int port) {
    std::string text = Slurp(std::string(PEL_DEMO_DIR) + "/demo.spc");
    const std::string mark = "@PORT@";
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// A folder as the application runs in: the language description, the
// built application with its new-search defaults and, unless `spec` is
// empty, the search with its engine file.
struct AppFolder {
    explicit AppFolder(const std::string& spec) {
        fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
        fs::copy_file(PEL_APP_VXC, dir / "Pelinar.vxc");
        fs::copy_file(fs::path(PEL_APP_VXC).parent_path() / "defaults.spc", dir / "defaults.spc");
        if (!spec.empty()) std::ofstream(dir / "search.spc", std::ios::binary) << spec;
        // The engines the search names.
        fs::copy_file(std::string(PEL_DEMO_DIR) + "/engine2.une", dir / "engine2.une");
    }
    testfs::TempDir dir;
};

// A click of the left button at (x, y) of the window's client area.
inline void Click(HWND window, int x, int y) {
    const auto at = static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                                        (static_cast<std::uint32_t>(x) & 0xFFFF));
    ASSERT_TRUE(PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, at));
    ASSERT_TRUE(PostMessage(window, WM_LBUTTONUP, 0, at));
}

// The pointer moved to (x, y) of the window's client area, then a click
// there, as a hand on the mouse does it.
inline void PointAndClick(HWND window, int x, int y) {
    const auto at = static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                                        (static_cast<std::uint32_t>(x) & 0xFFFF));
    ASSERT_TRUE(PostMessage(window, WM_MOUSEMOVE, 0, at));
    Click(window, x, y);
}

// A menu command chosen by keys: Alt and the menu's letter, then the item's.
inline void MenuKeys(HWND window, char menu, char item) {
    ASSERT_TRUE(PostMessage(window, WM_SYSCHAR, static_cast<unsigned char>(menu), 1 << 29));
    ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(item), 1));
}

// The same, the item's letter typed once the program has drawn the open
// menu, and the command's effect drawn before this returns, as a user
// waits to see the menu before choosing from it.
inline void MenuKeys(Program& program, HWND window, char menu, char item) {
    host::Picture shown;
    ASSERT_TRUE(PostMessage(window, WM_SYSCHAR, static_cast<unsigned char>(menu), 1 << 29));
    ASSERT_TRUE(program.PictureOf(window, &shown)) << program.Errors();
    ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(item), 1));
    ASSERT_TRUE(program.PictureOf(window, &shown)) << program.Errors();
}

// Keys typed into the focused control: a backspace per character of `old`,
// then `text`.
inline void Retype(HWND window, const std::string& old, const std::string& text) {
    for (std::size_t i = 0; i < old.size(); ++i)
        ASSERT_TRUE(PostMessage(window, WM_CHAR, 8, 1));
    for (const char c : text)
        ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(c), 1));
}

// Waits until `happened()` (false when the patience ran out).
template <class Happened>
bool WaitFor(Happened happened) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (happened()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The text the built-in font shows in the box (left, top, width, height) of
// a picture, read as one line of 8 x 16 cells at whichever pixel offset
// and in whichever colour (other than the box's most common one, its
// background) reads the most characters; trimmed, with '?' for a cell
// that is no character. A dotted focus frame in another colour is passed
// over.
inline std::string TextIn(const host::Picture& picture, int left, int top, int width, int height) {
    std::map<std::uint32_t, int> counts;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            ++counts[pictest::At(picture, x, y)];
    std::uint32_t background = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, background = colour;
    std::string best;
    int best_score = 0;
    for (const auto& [ink, n] : counts) {
        if (ink == background) continue;
        for (int dy = 0; dy + kCellHeight <= height; ++dy)
            for (int dx = 0; dx < kCellWidth && dx + kCellWidth <= width; ++dx) {
                std::string line;
                int score = 0;
                for (int x = left + dx; x + kCellWidth <= left + width; x += kCellWidth) {
                    const char c = CellCharacter(picture, x, top + dy, background, ink);
                    score += c == '?' ? -100 : c != ' ' ? 1 : 0;
                    line += c;
                }
                if (score > best_score) best_score = score, best = line;
            }
    }
    const std::size_t first = best.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return best.substr(first, best.find_last_not_of(' ') - first + 1);
}

// The program's windows now other than its main window (screens opened in
// windows of their own, and controls that are windows).
inline std::vector<HWND> OtherWindows(HWND main) {
    std::vector<HWND> found;
    const DWORD pid = host::WindowHandleProcessId(main);
    for (DWORD serial = 2; serial <= 64; ++serial) {
        const HWND hwnd = host::MakeWindowHandle(pid, serial);
        if (IsWindow(hwnd)) found.push_back(hwnd);
    }
    return found;
}

// The newest window of the program other than its main window and those
// `known` (a screen opened in a window of its own), once the program's
// windows have stayed the same for a few polls (a menu's pull-down closes
// as its command runs); 0 when none comes within the patience.
inline HWND WaitForWindow(HWND main, const std::vector<HWND>& known = {}) {
    HWND newest = 0;
    std::vector<HWND> seen;
    int steady = 0;
    WaitFor([&] {
        const std::vector<HWND> now = OtherWindows(main);
        steady = now == seen ? steady + 1 : 0;
        seen = now;
        newest = 0;
        for (const HWND hwnd : now)
            if (std::find(known.begin(), known.end(), hwnd) == known.end()) newest = hwnd;
        return newest != 0 && steady >= 3;
    });
    return newest;
}

// The main screen's first progress line (client area).
inline constexpr int kProgressLeft = 128, kProgressTop = 146, kProgressWidth = 496,
                     kProgressHeight = 17;

// Waits until the progress line says `line` (false, with the program's
// errors, when it does not within the patience); *shown is the picture.
inline ::testing::AssertionResult ProgressShows(Program& program, HWND main,
                                                const std::string& line, host::Picture* shown) {
    std::string seen;
    if (WaitFor([&] {
            if (!program.PictureOf(main, shown)) return false;
            seen = TextIn(*shown, kProgressLeft, kProgressTop, kProgressWidth, kProgressHeight);
            return seen == line;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the progress line says \"" << seen << "\"\n"
                                         << program.Errors();
}

// The demonstration web (tools/demo/web.map) served by `web`.
inline void ServeDemoWeb(web::LoopbackWeb* web) {
    ASSERT_TRUE(web->listening());
    std::string error;
    ASSERT_EQ(web::LoadWebManifest(std::string(PEL_DEMO_DIR) + "/web.map", web, &error), 0)
        << error;
}

// The application started in a folder that holds what the worker needs
// (the lexicon and an empty result database) beside the search, whose
// engines are at `port`; the worker is found on PATH, its idle ticks
// shortened. `display` is the X server it shows on ("": headless).
struct WithWorker {
    static std::map<std::string, std::string> WorkerEnvironment() {
        return {{"PATH", std::string(TRAWLIX_DIR) + ":/usr/bin:/bin"},
                {"PELINAR_TIMER_SCALE", "0.05"}};
    }
    explicit WithWorker(int port, const std::string& x_display = "")
        : app(DemoSpecification(port)), display(x_display) {}
    // The search given as the text of its ".spc".
    explicit WithWorker(const std::string& spec, const std::string& x_display = "")
        : app(spec), display(x_display) {}
    // The worker's files, made before the program starts: 0 when made.
    static int ShipWorkerFiles(const AppFolder& app) {
        fs::copy_file(std::string(PEL_DATA_DIR) + "/lexicon.ifs", app.dir / "lexicon.ifs");
        return search::VtdCreate((app.dir / "search.vtd").c_str(), search::VtdSizes{});
    }
    AppFolder app;
    int vtd = ShipWorkerFiles(app);
    std::string display;
    Program program{app.dir.path(), display, {}, "", WorkerEnvironment()};
    HWND main = program.MainWindow();

    // Search pressed on the main screen, and the worker seen running.
    void Search() {
        ASSERT_EQ(vtd, 0);
        host::Picture shown;
        ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
        Click(main, kSearchX, kSearchY);
        EXPECT_TRUE(WaitFor([&] { return program.HasChildren(); })) << program.Errors();
    }
};

}  // namespace apptest
