// Shared by the worker's tests: a job's files (user specification, engine
// file, result database), a namespace of our own for named objects and
// windows, a recording window, and the log file read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/message_queue.h"
#include "host/windows.h"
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

struct JobOptions {
    std::vector<std::string> queries = {"red and apple"};
    std::vector<std::string> engine_list = {"Alpha|1"};
    std::vector<std::string> limit_values = {"DownloadPageLimit|200"};
    std::vector<std::string> network_values = {"NetworkTimeout|20", "MaxConnections|4"};
    bool make_vtd = true;
};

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
    spc += section("Filter Domain List", {});
    spc += section("Filter Domain Group List", {});
    spc += section("Weighted Terms", {});
    spc += section("Exclude List", {});
    spc += section("Exclude Words Group", {});
    spc += section("Weight Values", {});
    spc += section("Limit Values", job.limit_values);
    spc += section("Filter Values", {});
    spc += section("Network Values", job.network_values);
    spc += section("Network Strings", {});
    spc += section("Application Values", {});
    spc += section("Application Strings", {});
    spc += section("Relevance Feedback Document Numbers", {});
    WriteText(dir + "/" + stem + ".spc", spc);
    WriteText(dir + "/engine2.une",
              "[Alpha]\nEngineName=Alpha\nSubName=\nCategory=\nEND\n"
              "WebPage=http://alpha.test/\n"
              "Action=http://alpha.test/search?q=%QUERY_STRING%&n=10\n"
              "MethodType=0\nBoolean=AND,OR,(),NOT,,\",*\n"
              "AdditionalUrlList=\nEND\nAdditionalTextList=\nEND\n"
              "SiteUrlFilters=\nEND\nSiteTextFilters=\nEND\n"
              "UserName=\nPassword=\nDescription=\nEND\n");
    if (job.make_vtd) {
        ASSERT_EQ(search::VtdCreate((dir + "/" + stem + ".vtd").c_str(), search::VtdSizes{}), 0);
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

}  // namespace wtest
