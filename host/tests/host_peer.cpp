// The second process of the host tests. Each command does one job that a
// test watches from the other side:
//   registry-set <key> <prefix> <count>  sets DWORD values <prefix>0.. under HKCU\<key>
//   registry-churn <key>                 rewrites "blob" and "gen" under HKCU\<key> until killed
//   save-texts <fifo> <count>            4 threads save texts; "S|R <number> <id>" lines to <fifo>
//   record-args <fifo> <args...>         writes <args...> to <fifo>, each ended by a NUL
//   report <fifo>                        writes its command line and directory to <fifo>
//   post <hwnd> <count>                  posts <count> notices to window <hwnd>, then a last one
//   window <fifo>                        makes a window, writes its handle to <fifo>, serves it;
//                                        writes "destroyed" when it is closed; runs until killed
//   named <event|mutex> <name> <fifo>    creates the named object, writes "exists" or "fresh",
//                                        holds it until killed
//   lock <file> <fifo>                   locks all of <file> (made when absent) for writing,
//                                        writes "locked", holds it until killed
//   cut <file> <bytes>                   cuts <file> to <bytes> bytes
//   exit <code>                          ends with <code>
//   sleep                                waits until killed
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/display/windows.h"
#include "host/files/command_line.h"
#include "host/files/files.h"
#include "host/files/registry_store.h"
#include "host/files/status_texts.h"
#include "host/ipc/cross_process.h"
#include "host/kernel/last_error.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/tests/peer_util.h"

namespace {

int RegistrySet(const char* key_path, const char* prefix, int count) {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS) {
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const DWORD v = static_cast<DWORD>(i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
            ERROR_SUCCESS) {
            return 3;
        }
    }
    if (RegCloseKey(key) != ERROR_SUCCESS) return 3;
    return 0;
}

int RegistryChurn(const char* key_path) {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS) {
        return 2;
    }
    std::vector<BYTE> blob(256 * 1024);
    for (DWORD gen = 1;; ++gen) {
        std::memset(blob.data(), static_cast<int>(gen % 251), blob.size());
        if (RegSetValueEx(key, "blob", 0, REG_BINARY, blob.data(),
                          static_cast<DWORD>(blob.size())) != ERROR_SUCCESS ||
            RegSetValueEx(key, "gen", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&gen), 4) !=
                ERROR_SUCCESS) {
            return 3;
        }
    }
}

int SaveTexts(const char* fifo, int count) {
    const int fd = open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    std::mutex out_mutex;
    bool failed = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                for (int kind = 0; kind < 2; ++kind) {
                    const std::string id = "child-" + std::to_string(t) + "-" + std::to_string(i) +
                                           (kind == 0 ? "-s" : "-r");
                    const std::string text = peer::SampleText(id);
                    const LONG n = kind == 0 ? SaveStatus(text.c_str()) : SaveResult(text.c_str());
                    const std::string line =
                        std::string(kind == 0 ? "S " : "R ") + std::to_string(n) + " " + id + "\n";
                    std::lock_guard<std::mutex> lock(out_mutex);
                    if (n < 1 ||
                        write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                        failed = true;
                    }
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    close(fd);
    return failed ? 3 : 0;
}

void WriteTo(const char* fifo, const std::string& text) {
    const int fd = open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "host_peer: short write\n");
    }
    close(fd);
}

int Report(const char* fifo) {
    char cwd[4096];
    if (GetCurrentDirectory(sizeof cwd, cwd) == 0) return 2;
    WriteTo(fifo, std::string(GetCommandLine()) + "\n" + cwd + "\n");
    return 0;
}

int Post(HWND hwnd, int count) {
    InstallCrossProcessHost();
    for (int i = 0; i < count; ++i) {
        // The values cover both signs and the full 32 bits.
        const WPARAM w = static_cast<WPARAM>(static_cast<std::uint32_t>(i) * 2654435761u);
        const LPARAM l = -static_cast<LPARAM>(i) * 7;
        if (!PostMessage(hwnd, WM_APP + 1001 + static_cast<UINT>(i % 16), w, l)) return 3;
    }
    return PostMessage(hwnd, WM_APP + 1017, static_cast<WPARAM>(count), 0) ? 0 : 3;
}

constexpr UINT kWindowGone = WM_APP + 1;

LRESULT PeerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Reported from the loop, once the window is really gone.
    if (msg == WM_DESTROY) PostMessage(0, kWindowGone, 0, 0);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int Window(const char* fifo) {
    InstallCrossProcessHost();
    WNDCLASS wc{};
    wc.lpfnWndProc = &PeerWindowProc;
    wc.lpszClassName = "PEERWINDOW";
    if (RegisterClass(&wc) == 0) return 2;
    const HWND hwnd = CreateWindow("PEERWINDOW", "peer", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    if (hwnd == 0) return 3;
    WriteTo(fifo, std::to_string(hwnd) + "\n");
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        if (msg.hwnd == 0 && msg.message == kWindowGone) WriteTo(fifo, "destroyed\n");
        DispatchMessage(&msg);
    }
    return 0;
}

int Named(const std::string& kind, const char* name, const char* fifo) {
    InstallCrossProcessHost();
    SetLastError(0);
    const HANDLE h = kind == "mutex" ? CreateMutex(nullptr, FALSE, name)
                                     : CreateEvent(nullptr, TRUE, TRUE, name);
    if (h == 0) return 2;
    WriteTo(fifo, GetLastError() == ERROR_ALREADY_EXISTS ? "exists\n" : "fresh\n");
    for (;;)
        pause();
}

int Lock(const char* name, const char* fifo) {
    const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return 2;
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &at)) return 3;
    WriteTo(fifo, "locked\n");
    for (;;)
        pause();
}

int Cut(const char* name, long long bytes) {
    const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return 2;
    LARGE_INTEGER at{};
    at.QuadPart = bytes;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return 3;
    return CloseHandle(file) ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    const std::string cmd = argv[1];
    if (cmd == "registry-set" && argc == 5)
        return RegistrySet(argv[2], argv[3], std::atoi(argv[4]));
    if (cmd == "registry-churn" && argc == 3) return RegistryChurn(argv[2]);
    if (cmd == "save-texts" && argc == 4) return SaveTexts(argv[2], std::atoi(argv[3]));
    if (cmd == "record-args" && argc >= 3) {
        const int fd = open(argv[2], O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 2;
        std::string all;
        for (int i = 3; i < argc; ++i)
            all.append(argv[i], std::strlen(argv[i]) + 1);
        const bool ok = write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
        close(fd);
        return ok ? 0 : 3;
    }
    if (cmd == "report" && argc >= 3) return Report(argv[2]);
    if (cmd == "post" && argc == 4) {
        return Post(static_cast<HWND>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]));
    }
    if (cmd == "window" && argc == 3) return Window(argv[2]);
    if (cmd == "named" && argc == 5) return Named(argv[2], argv[3], argv[4]);
    if (cmd == "lock" && argc == 4) return Lock(argv[2], argv[3]);
    if (cmd == "cut" && argc == 4) return Cut(argv[2], std::atoll(argv[3]));
    if (cmd == "exit" && argc == 3) return std::atoi(argv[2]);
    if (cmd == "sleep") {
        for (;;)
            pause();
    }
    std::fprintf(stderr, "host_peer: unknown command\n");
    return 100;
}
