// Shared by the worker's tests: a job's files (user specification, engine
// file, result database), a namespace of our own for named objects and
// windows, a recording window, and the log file read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/display/windows.h"
#include "host/ipc/processes.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "search/micro/vtd_creator.h"

namespace wtest {

// Named objects and window sockets of this test program only: parallel test
// programs, and the workers they start, never meet.
inline void UseOwnNamespace() {
    setenv("PELINAR_HOST_NAMESPACE", ("wtest-" + std::to_string(getpid())).c_str(), 1);
}

// Under ThreadSanitizer every child process would sleep a second at its exit
// (waiting for late races); the children of these tests exit at once.
inline void NoSleepAtChildExit() {
    const char* tsan = getenv("TSAN_OPTIONS");
    if (tsan == nullptr) return;
    const std::string options = tsan;
    if (options.find("atexit_sleep_ms") == std::string::npos)
        setenv("TSAN_OPTIONS", (options + ":atexit_sleep_ms=0").c_str(), 1);
}

// One engine of the job's engine file ("engine2.une").
struct EngineDef {
    std::string name;
    std::string action;                   // the query URL template ("%QUERY_STRING%")
    int method = 0;                       // MethodType
    std::vector<std::string> next_urls;   // AdditionalUrlList
    std::vector<std::string> next_texts;  // AdditionalTextList
    std::vector<std::string> site_urls;   // SiteUrlFilters
    std::vector<std::string> site_texts;  // SiteTextFilters
};

inline EngineDef Engine(const std::string& name, const std::string& action) {
    EngineDef e;
    e.name = name;
    e.action = action;
    return e;
}

// Engine List entry 1 reads local page files; web engines come after it.
struct JobOptions {
    std::vector<std::string> queries = {"red and apple"};
    std::vector<std::string> engine_list = {"Local|0", "Alpha|1"};
    std::vector<std::string> limit_values = {"DownloadPageLimit|200"};
    std::vector<std::string> filter_values = {};
    std::vector<std::string> network_values = {"NetworkTimeout|20", "MaxConnections|4"};
    std::vector<std::string> network_strings = {};
    std::vector<std::string> application_values = {};
    std::vector<std::string> filter_domains = {};
    std::vector<std::string> exclude_list = {};
    std::vector<std::string> weighted_terms = {};
    std::vector<EngineDef> engines = {
        Engine("Local", "local=results.%QUERY_STRING%"),
        Engine("Alpha", "http://alpha.test/search?q=%QUERY_STRING%&n=10"),
    };
    bool make_vtd = true;
    search::VtdSizes sizes = {};
};

// Every fetch of the job goes through the web on 127.0.0.1:port as its
// proxy, so that any host name reaches it.
inline void UseProxy(JobOptions* job, int port) {
    job->network_values.push_back("UseProxy|1");
    job->network_values.push_back("PortNumber|" + std::to_string(port));
    job->network_strings.push_back("ProxyServer|127.0.0.1");
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes of the 200 "text/html" response the loopback web sends for body.
inline std::string HtmlResponse(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string EngineFileText(const std::vector<EngineDef>& engines) {
    auto list = [](const char* key, const std::vector<std::string>& entries) {
        std::string text = std::string(key) + "=\n";
        for (const std::string& e : entries)
            text += e + "\n";
        return text + "END\n";
    };
    std::string text;
    for (const EngineDef& e : engines) {
        text += "[" + e.name + "]\nEngineName=" + e.name + "\nSubName=\nCategory=\nEND\n";
        text += "WebPage=http://" + e.name + ".test/\nAction=" + e.action + "\n";
        text += "MethodType=" + std::to_string(e.method) + "\nBoolean=AND,OR,(),NOT,,\",*\n";
        text += list("AdditionalUrlList", e.next_urls) + list("AdditionalTextList", e.next_texts);
        text += list("SiteUrlFilters", e.site_urls) + list("SiteTextFilters", e.site_texts);
        text += "UserName=\nPassword=\nDescription=\nEND\n";
    }
    return text;
}

// Writes <dir>/<stem>.spc, <dir>/engine2.une and (when asked) <dir>/<stem>.vtd.
inline void WriteJob(const std::string& dir, const std::string& stem, const JobOptions& job) {
    auto section = [](const char* name, const std::vector<std::string>& lines) {
        std::string text = std::string("[") + name + "]\n";
        for (const std::string& line : lines)
            text += line + "\n";
        return text + "END\n\n";
    };
    std::string spc;
    spc += section("User Query Strings", job.queries);
    spc += section("Query Strings", {});
    spc += section("Engine List", job.engine_list);
    spc += section("Engine Groups", {});
    spc += section("Filter Domain List", job.filter_domains);
    spc += section("Filter Domain Group List", {});
    spc += section("Weighted Terms", job.weighted_terms);
    spc += section("Exclude List", job.exclude_list);
    spc += section("Exclude Words Group", {});
    spc += section("Weight Values", {});
    spc += section("Limit Values", job.limit_values);
    spc += section("Filter Values", job.filter_values);
    spc += section("Network Values", job.network_values);
    spc += section("Network Strings", job.network_strings);
    spc += section("Application Values", job.application_values);
    spc += section("Application Strings", {});
    spc += section("Relevance Feedback Document Numbers", {});
    WriteText(dir + "/" + stem + ".spc", spc);
    WriteText(dir + "/engine2.une", EngineFileText(job.engines));
    if (job.make_vtd) {
        ASSERT_EQ(search::VtdCreate((dir + "/" + stem + ".vtd").c_str(), job.sizes), 0);
    }
}

// The bodies of a log file's records (header lines and blank lines left
// out), one entry per line.
inline std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("---> ", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// Index of the first line equal to text at or after `from`, or -1.
inline int FindLine(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)] == text) return i;
    }
    return -1;
}

inline int CountLines(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
        n += line == text ? 1 : 0;
    return n;
}

// Checks how often each line stands in the log.
inline void ExpectLineCounts(const std::vector<std::string>& log,
                             const std::vector<std::pair<std::string, int>>& counts) {
    for (const auto& [line, n] : counts)
        EXPECT_EQ(CountLines(log, line), n) << line;
}

// A window of the calling thread that records the application messages
// (and WM_CLOSE) it receives.
struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Received& o) const {
        return msg == o.msg && wParam == o.wParam && lParam == o.lParam;
    }
};

inline std::vector<Received>& Recorded(HWND hwnd) {
    static std::vector<std::pair<HWND, std::vector<Received>>> all;
    for (auto& [window, list] : all) {
        if (window == hwnd) return list;
    }
    all.emplace_back(hwnd, std::vector<Received>{});
    return all.back().second;
}

// WM_CLOSE is recorded too, and does not close the window.
inline LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg < WM_APP && msg != WM_CLOSE) return DefWindowProc(hwnd, msg, wParam, lParam);
    Recorded(hwnd).push_back({msg, wParam, lParam});
    return 0;
}

class RecorderWindow {
  public:
    RecorderWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = &RecorderProc;
        wc.lpszClassName = "WTEST_RECORDER";
        RegisterClass(&wc);  // once per program; later calls find it made
        hwnd_ = CreateWindow("WTEST_RECORDER", "recorder", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        EXPECT_NE(hwnd_, 0u);
        Recorded(hwnd_).clear();
    }
    ~RecorderWindow() {
        Recorded(hwnd_).clear();
        DestroyWindow(hwnd_);
    }
    RecorderWindow(const RecorderWindow&) = delete;
    RecorderWindow& operator=(const RecorderWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    std::vector<Received>& received() { return Recorded(hwnd_); }

  private:
    HWND hwnd_ = 0;
};

// Dispatches the calling thread's waiting application messages and
// WM_CLOSE (timers and everything else stay queued).
inline void PumpAppMessages() {
    MSG msg;
    while (PeekMessage(&msg, 0, WM_APP, 0xFFFF, PM_REMOVE) ||
           PeekMessage(&msg, 0, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        DispatchMessage(&msg);
}

// How many of the recorded messages are msg.
inline int CountOf(const std::vector<Received>& list, UINT msg) {
    int n = 0;
    for (const Received& r : list)
        n += r.msg == msg ? 1 : 0;
    return n;
}

// Far beyond any run; only a hung worker meets it.
inline constexpr DWORD kWorkerWaitMs = 60000;

// Serves the calling thread's application messages (as PumpAppMessages)
// until done() or `ms` milliseconds have passed; whether done() came true.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = kWorkerWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        PumpAppMessages();
        if (done()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                  QS_ALLINPUT);
    }
}

// Serves messages for ms, whatever comes.
inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

// The real worker program run as a child with a window of this thread as
// its client.
class WorkerClient {
  public:
    explicit WorkerClient(std::string program) : program_(std::move(program)) {}

    std::string Hwnd() const { return std::to_string(window_.hwnd()); }
    std::vector<Received>& received() { return window_.received(); }
    bool Got(UINT msg) { return CountOf(received(), msg) > 0; }
    bool WaitFor(UINT msg) {
        return PumpUntil([&] { return Got(msg); });
    }

    // Starts the worker in dir with args behind the program's name.
    PROCESS_INFORMATION Start(const std::string& dir, const std::string& args) {
        std::string line = program_ + "  " + args;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir.c_str(), nullptr, &pi))
            << line;
        return pi;
    }

    // Waits for the worker to end (and, with a client, for its last
    // notification); its exit code.
    DWORD Finish(PROCESS_INFORMATION& pi, bool client = true) {
        if (client) {
            EXPECT_TRUE(WaitFor(WM_APP + 1004));  // VT_NOTIFY_TERMINATING
        }
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kWorkerWaitMs), WAIT_OBJECT_0);
        DWORD code = 12345;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    }

    // The worker window from its first notification.
    HWND WorkerWindow() {
        EXPECT_FALSE(received().empty());
        if (received().empty() || received()[0].msg != WM_APP + 1001) return 0;
        return static_cast<HWND>(received()[0].wParam);
    }

  private:
    std::string program_;
    RecorderWindow window_;
};

}  // namespace wtest
