// A scripted session of the application, headless, as ./run shows it:
// starts pelinar in FOLDER (which holds "Pelinar.pak", "Pelinar.vxc" and the
// search "search.spc" with what the worker needs), saves a picture of its
// main screen, presses Search, waits until the worker the application
// started has ended, saves the picture of the results and closes the
// program. The pictures land in FOLDER as 1-search.png and 2-results.png.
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
// The middle of the main screen's Search button (apps/pelinar/app/pelinar.tsf).
constexpr int kSearchX = 57, kSearchY = 156;

int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: app_session --pelinar PROGRAM FOLDER\n"
                 "\n"
                 "Runs the application in FOLDER headless: a picture of its main screen\n"
                 "(1-search.png), Search, the worker's run to its end, the picture of the\n"
                 "results (2-results.png), and the program's end.\n");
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
    // The program writes the pictures it is asked for there.
    setenv("PELINAR_PICTURE_DIR", folder.c_str(), 1);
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
    const bool ran =
        Step(WaitFor([&] { return IsWindow(main) != 0; }), "no main window") &&
        Step(Picture(folder, main, 1, "1-search.png"), "no picture of the main screen") &&
        Step(PostMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, (kSearchY << 16) | kSearchX) &&
                 PostMessage(main, WM_LBUTTONUP, 0, (kSearchY << 16) | kSearchX),
             "Search cannot be pressed") &&
        Step(WaitFor([&] { return HasChildren(info.dwProcessId); }), "no worker started") &&
        Step(WaitFor([&] { return !HasChildren(info.dwProcessId); }), "the worker did not end") &&
        Step(Picture(folder, main, 2, "2-results.png"), "no picture of the results") &&
        Step(PostMessage(main, WM_CLOSE, 0, 0) != 0, "the program cannot be closed") &&
        Step(WaitFor(
                 [&] { return GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE; }),
             "the program did not end");
    if (!ran) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return ran && code == 0 ? 0 : 1;
}
