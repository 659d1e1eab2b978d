// What the application's tests share: a folder as the application runs in,
// the program started there (with the worker on PATH when a search runs),
// and input injected into its main window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apps/pelinar/tests/program_child.h"
#include "foundation/net/loopback_web.h"
#include "host/display/windows.h"
#include "host/kernel/window_handles.h"
#include "platform/tests/picture_check.h"
#include "search/micro/vtd_creator.h"

namespace apptest {

using namespace progtest;

// The middle of the main screen's Search and Cancel buttons, in the
// window's client area.
inline constexpr int kSearchX = 57, kSearchY = 156;
inline constexpr int kCancelX = 57, kCancelY = 180;

inline std::string DemoSpecification(int port) {
    std::string text = Slurp(std::string(PEL_DEMO_DIR) + "/demo.spc");
    const std::string mark = "@PORT@";
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// A folder as the application runs in: the language description, the
// built application and, unless `spec` is empty, the search with its
// engine file.
struct AppFolder {
    explicit AppFolder(const std::string& spec) {
        fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
        fs::copy_file(PEL_APP_VXC, dir / "Pelinar.vxc");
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

// The line of text drawn on the built-in font in the box (left, top,
// width, height) of a picture, wherever its cells start within the box:
// the reading with the most characters recognised (CellCharacter), without
// the blanks at its ends.
inline std::string TextIn(const host::Picture& picture, int left, int top, int width, int height) {
    std::string best;
    int most = -1;
    for (int dy = 0; dy + kCellHeight <= height; ++dy)
        for (int dx = 0; dx < kCellWidth; ++dx) {
            std::string line;
            int known = 0;
            for (int x = left + dx; x + kCellWidth <= left + width; x += kCellWidth) {
                const char c = CellCharacter(picture, x, top + dy);
                known += c != '?' && c != ' ' ? 1 : 0;
                line += c;
            }
            if (known > most) most = known, best = line;
        }
    const std::size_t first = best.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : best.substr(first, best.find_last_not_of(' ') - first + 1);
}

// A window of the program other than its main window (a screen opened in
// a window of its own) once one exists; 0 when none comes within the
// patience.
inline HWND WaitForWindow(HWND main) {
    HWND found = 0;
    const DWORD pid = host::WindowHandleProcessId(main);
    WaitFor([&] {
        for (DWORD serial = 2; serial <= 64 && found == 0; ++serial) {
            const HWND hwnd = host::MakeWindowHandle(pid, serial);
            if (IsWindow(hwnd)) found = hwnd;
        }
        return found != 0;
    });
    return found;
}

// The application started in a folder that holds what the worker needs
// (the lexicon and an empty result database) beside the search, whose
// engines are at `port`; the worker is found on PATH, its idle ticks
// shortened.
struct WithWorker {
    static std::map<std::string, std::string> WorkerEnvironment() {
        return {{"PATH", std::string(TRAWLIX_DIR) + ":/usr/bin:/bin"},
                {"PELINAR_TIMER_SCALE", "0.05"}};
    }
    explicit WithWorker(int port) : app(DemoSpecification(port)) {}
    // The search given as the text of its ".spc".
    explicit WithWorker(const std::string& spec) : app(spec) {}
    // The worker's files, made before the program starts: 0 when made.
    static int ShipWorkerFiles(const AppFolder& app) {
        fs::copy_file(std::string(PEL_DATA_DIR) + "/lexicon.ifs", app.dir / "lexicon.ifs");
        return search::VtdCreate((app.dir / "search.vtd").c_str(), search::VtdSizes{});
    }
    AppFolder app;
    int vtd = ShipWorkerFiles(app);
    Program program{app.dir.path(), "", {}, "", WorkerEnvironment()};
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
