// The client process of the worker's notification tests: owns a window,
// tells the test its handle, records every application message the window
// receives and, once VT_NOTIFY_TERMINATING (WM_APP+1004) came, writes the
// record and ends.
//
//   worker_client_peer <fifo> <report>
//
// fifo:   receives the window handle in decimal and a line end
// report: one line per message, "message wParam lParam" (wParam as the
//         unsigned 32-bit value it crossed as, lParam signed)
#include <cinttypes>
#include <cstdio>
#include <string>

#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/message_queue.h"

namespace {

std::string g_record;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg < WM_APP) return DefWindowProc(hwnd, msg, wParam, lParam);
    char line[96];
    std::snprintf(line, sizeof line, "%u %" PRIu32 " %" PRIdPTR "\n", msg,
                  static_cast<std::uint32_t>(wParam), lParam);
    g_record += line;
    if (msg == WM_APP + 1004) PostQuitMessage(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    InstallCrossProcessHost();
    WNDCLASS wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = "CLIENT";
    if (RegisterClass(&wc) == 0) return 3;
    const HWND hwnd = CreateWindow("CLIENT", "client", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    if (hwnd == 0) return 4;
    if (std::FILE* fifo = std::fopen(argv[1], "w")) {
        std::fprintf(fifo, "%u\n", hwnd);
        std::fclose(fifo);
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    std::FILE* report = std::fopen(argv[2], "w");
    if (report == nullptr) return 5;
    std::fputs(g_record.c_str(), report);
    std::fclose(report);
    DestroyWindow(hwnd);
    return 0;
}
