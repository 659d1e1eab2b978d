// A scripted session of the application, headless, as ./run shows it:
// starts pelinar in FOLDER (which holds "Pelinar.pak", "Pelinar.vxc" and the
// search "search.spc" with what the worker needs), saves a picture of its
// main screen, presses Search, waits until the worker the application
// started has ended, saves the picture of the results, sorts them by the
// vector space method, shows the first document, re-scores the database
// with method 4 and closes the program. The pictures land in FOLDER as
// 1-search.png, 2-results.png, 3-sorted.png, 4-document.png, 5-rescore.png
// (the dialog) and 6-rescored.png.
//
//   app_session --pelinar PROGRAM FOLDER
//
// The worker ("trawlix") is found on PATH. Exit status: 0 when the session
// ran and the program ended cleanly; 1 when a step did not happen in time or
// the program failed; 2 for a bad command line.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/display/png_image.h"
#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/window_handles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(120);
// The middle of the main screen's Search button and of the document list's
// first row (apps/pelinar/app/pelinar.tsf), and in the re-scoring dialog
// (scoring.tsf) of method 4 and of its Re-score button.
constexpr int kSearchX = 57, kSearchY = 156;
constexpr int kFirstRowX = 396, kFirstRowY = 243;
constexpr int kMethod4X = 100, kMethod4Y = 93, kRescoreX = 204, kRescoreY = 237;

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: app_session --pelinar PROGRAM FOLDER\n"
                 "\n"
                 "Runs the application in FOLDER headless: a picture of its main screen\n"
                 "(1-search.png), Search, the worker's run to its end, the pictures of the\n"
                 "results (2-results.png), of them sorted by the vector space method\n"
                 "(3-sorted.png), of the first document shown (4-document.png), of the\n"
                 "re-scoring dialog (5-rescore.png) and of the documents re-scored with\n"
                 "method 4 (6-rescored.png), and the program's end.\n");
    return status;
}

template <class Happened>
bool WaitFor(Happened happened) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (happened()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool HasChildren(DWORD pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "children");
        const std::string c(std::istreambuf_iterator<char>(f), {});
        if (c.find_first_of("0123456789") != std::string::npos) return true;
    }
    return false;
}

// Asks the program for a picture of its window and moves it to `name`.
bool Picture(const std::string& folder, HWND window, WPARAM number, const std::string& name) {
    const std::string path = host::RequestedPicturePath(folder, window, number);
    if (!PostMessage(window, host::WM_HOST_SAVE_PICTURE, number, 0) ||
        !WaitFor([&] { return fs::exists(path); }))
        return false;
    std::error_code ec;
    fs::rename(path, fs::path(folder) / name, ec);
    return !ec;
}

// The pointer moved to (x, y) of the window's client area and a click
// there.
bool Click(HWND window, int x, int y) {
    const LPARAM at = (static_cast<LPARAM>(y) << 16) | x;
    return PostMessage(window, WM_MOUSEMOVE, 0, at) &&
           PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, at) &&
           PostMessage(window, WM_LBUTTONUP, 0, at);
}

// A menu command by keys: Alt and the menu's letter, then, once the program
// has drawn the open menu (its picture answered), the item's letter.
bool MenuKeys(const std::string& folder, HWND main, WPARAM number, char menu, char item) {
    if (!PostMessage(main, WM_SYSCHAR, static_cast<unsigned char>(menu), 1 << 29)) return false;
    const std::string path = host::RequestedPicturePath(folder, main, number);
    if (!PostMessage(main, host::WM_HOST_SAVE_PICTURE, number, 0) ||
        !WaitFor([&] { return fs::exists(path); }))
        return false;
    std::error_code ec;
    fs::remove(path, ec);
    return PostMessage(main, WM_CHAR, static_cast<unsigned char>(item), 1) != 0;
}

// The newest of the program's windows other than its main window that
// came after `before` (the highest serial then), once one stays open; 0
// when none.
HWND NewWindow(DWORD pid, DWORD before) {
    HWND found = 0;
    int steady = 0;
    WaitFor([&] {
        HWND newest = 0;
        for (DWORD serial = before + 1; serial <= before + 64; ++serial)
            if (IsWindow(host::MakeWindowHandle(pid, serial)))
                newest = host::MakeWindowHandle(pid, serial);
        steady = newest != 0 && newest == found ? steady + 1 : 0;
        found = newest;
        return steady >= 3;
    });
    return steady >= 3 ? found : 0;
}

// The highest serial of the program's windows now.
DWORD LastWindow(DWORD pid) {
    DWORD last = 1;
    for (DWORD serial = 2; serial <= 256; ++serial)
        if (IsWindow(host::MakeWindowHandle(pid, serial))) last = serial;
    return last;
}

bool Step(bool done, const char* what) {
    if (!done) std::fprintf(stderr, "app_session: %s\n", what);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pelinar, folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--pelinar" && i + 1 < argc) {
            pelinar = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            return Usage(stderr, 2);
        }
    }
    if (pelinar.empty() || folder.empty()) return Usage(stderr, 2);
    folder = fs::absolute(folder).string();
    // The program writes the pictures it is asked for there, drawn on the
    // built-in font that the places clicked are measured on.
    setenv("PELINAR_PICTURE_DIR", folder.c_str(), 1);
    setenv("PELINAR_FONT", "builtin", 1);
    InstallCrossProcessHost();

    std::string line = "pelinar";
    STARTUPINFO startup{};
    PROCESS_INFORMATION info{};
    if (!Step(CreateProcess(pelinar.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &info) != 0,
              "pelinar does not start"))
        return 1;
    const HWND main = host::MakeWindowHandle(info.dwProcessId, 1);
    DWORD code = STILL_ACTIVE;
    DWORD before = 0;
    HWND dialog = 0;
    const bool ran =
        Step(WaitFor([&] { return IsWindow(main) != 0; }), "no main window") &&
        Step(Picture(folder, main, 1, "1-search.png"), "no picture of the main screen") &&
        Step(PostMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, (kSearchY << 16) | kSearchX) &&
                 PostMessage(main, WM_LBUTTONUP, 0, (kSearchY << 16) | kSearchX),
             "Search cannot be pressed") &&
        Step(WaitFor([&] { return HasChildren(info.dwProcessId); }), "no worker started") &&
        Step(WaitFor([&] { return !HasChildren(info.dwProcessId); }), "the worker did not end") &&
        Step(Picture(folder, main, 2, "2-results.png"), "no picture of the results") &&
        Step(MenuKeys(folder, main, 3, 'r', 'v'), "Results, Sort by VSM cannot be chosen") &&
        Step(Picture(folder, main, 4, "3-sorted.png"), "no picture of the sorted results") &&
        Step(Click(main, kFirstRowX, kFirstRowY), "the first document cannot be chosen") &&
        Step(Picture(folder, main, 5, "4-document.png"), "no picture of the document") &&
        Step((before = LastWindow(info.dwProcessId), MenuKeys(folder, main, 6, 'r', 'r')),
             "Results, Re-score cannot be chosen") &&
        Step((dialog = NewWindow(info.dwProcessId, before)) != 0, "no re-scoring dialog") &&
        Step(Click(dialog, kMethod4X, kMethod4Y), "method 4 cannot be chosen") &&
        Step(Picture(folder, dialog, 7, "5-rescore.png"), "no picture of the dialog") &&
        Step(Click(dialog, kRescoreX, kRescoreY), "Re-score cannot be pressed") &&
        Step(WaitFor([&] { return !IsWindow(dialog); }), "the dialog did not close") &&
        Step(Picture(folder, main, 8, "6-rescored.png"), "no picture of the re-scored results") &&
        Step(PostMessage(main, WM_CLOSE, 0, 0) != 0, "the program cannot be closed") &&
        Step(WaitFor(
                 [&] { return GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE; }),
             "the program did not end");
    if (!ran) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return ran && code == 0 ? 0 : 1;
}
