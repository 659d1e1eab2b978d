// From "Search" to the documents on the screen: the application (the real
// program with the built "Pelinar.vxc", on an Xvfb server started here)
// beside search_client (tools/), each running the real worker on the
// pipeline benchmark's web (worker/bench/pipeline_web.h: 2 engines, 10
// result pages each, 400 documents, every response held back 50 ms).
//
// Each figure is the time from the search's start to the first document
// shown and to the last:
// - the application: from the click on its Search button (posted to its
//   main window) until its screen, as the X server shows it, counts one
//   document ("Documents scored: 1"), then all of them. The count is drawn
//   by the same procedure that puts the document into the list, so the
//   two reach the screen together. The screen is read by another client of
//   the server (a few hundred pixels every few milliseconds): the program
//   does no work for the looking.
// - search_client: from its start until it prints the document's line
//   ("scored ...") on its standard output, a pipe read here.
// Also counted: the application's own CPU time from Search to its worker's
// end (program_cpu_ms), the work it does for the documents it lists.
// A round runs both, in turns (who goes first alternates), each with a web
// and files of its own. At the end the figures' medians and the per-round
// ratios application / search_client are printed as ranges, with the load.
//
// PIPELINE_BENCH_DOCS (default 400, a multiple of 20) and
// PIPELINE_BENCH_DELAY_MS (default 50) change the size; PEL_BENCH_ROUNDS
// the rounds (3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/pelinar/tests/main_screen.h"
#include "apps/pelinar/tests/screen_text.h"
#include "foundation/net/loopback_web.h"
#include "host/bench/bench_rounds.h"
#include "host/display/windows.h"
#include "host/ipc/cross_process.h"
#include "host/tests/xvfb.h"
#include "search/micro/vtd_creator.h"
#include "worker/bench/pipeline_web.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(120);
const char* const kCountLabel = "Documents scored: ";

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

bool Smoke() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr;
}

// The search's size: documents (a multiple of the result pages) and the
// web's delay.
int Documents() {
    const int pages = pipeweb::kEngines * pipeweb::kResultPages;
    const int docs = Smoke() ? pages : EnvInt("PIPELINE_BENCH_DOCS", 400);
    return std::max(1, docs / pages) * pages;
}
int DelayMs() {
    return Smoke() ? 5 : EnvInt("PIPELINE_BENCH_DELAY_MS", 50);
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One run's figures; negative when not reached.
struct Figures {
    double first_ms = -1, last_ms = -1;
    int shown = 0;
    double program_cpu_ms = -1;  // the application's own from Search to its worker's end
};
std::map<std::string, std::vector<Figures>>& Results() {
    static std::map<std::string, std::vector<Figures>> results;
    return results;
}

// What a run needs: a web of its own, listening, and a folder with the
// search (named `spec`), its result database and the lexicon.
struct Bench {
    explicit Bench(const std::string& name, const std::string& spec)
        : dir(fs::temp_directory_path() /
              ("pelinar-search-bench-" + std::to_string(getpid()) + "-" + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        pipeweb::BuildWeb(&web, Documents() / (pipeweb::kEngines * pipeweb::kResultPages));
        web.SetDelayMs(DelayMs());
        pipeweb::Write((dir / (spec + ".spc")).string(), pipeweb::Job(web.port(), dir.string()));
        search::VtdSizes sizes;
        sizes.urls = static_cast<std::uint32_t>(Documents() + 10);
        sizes.terms = 2000;
        made = search::VtdCreate((dir / (spec + ".vtd")).c_str(), sizes) == 0;
        fs::copy_file(std::string(PEL_DATA_DIR) + "/lexicon.ifs", dir / "lexicon.ifs");
    }
    ~Bench() {
        web.Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    web::LoopbackWeb web;
    bool made = false;
};

// A program started in `dir` with `more_env` added, its standard error in
// dir/stderr.txt and its standard output into `out` (-1: the same file).
pid_t Start(const fs::path& dir, std::vector<std::string> argv_text,
            const std::map<std::string, std::string>& more_env, int out) {
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0 || dup2(out >= 0 ? out : err, 1) < 0) _exit(126);
        for (const auto& [name, value] : more_env)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool Ended(pid_t pid, Clock::duration patience) {
    const auto until = Clock::now() + patience;
    while (Clock::now() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// Whether the process has a child now (the application's worker).
bool HasChildren(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::FILE* f = std::fopen((task.path() / "children").c_str(), "r");
        if (f == nullptr) continue;
        const int c = std::fgetc(f);
        std::fclose(f);
        if (c != EOF) return true;
    }
    return false;
}

// The CPU time the process has used (utime + stime of /proc/<pid>/stat),
// in milliseconds; -1 when unknown.
double CpuMs(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return -1;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (n == 0 || p == nullptr ||
        std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
            2)
        return -1;
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The worker's search run by search_client; its lines read as they come.
void RunSearchClient(benchmark::State& state, Figures* f) {
    Bench bench("client", "job");
    if (!bench.made || !bench.web.listening()) return state.SkipWithError("no web or database");
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const auto start = Clock::now();
    const pid_t pid =
        Start(bench.dir, {SEARCH_CLIENT_PATH, "--worker", TRAWLIX_PATH, "job.spc"}, {}, fds[1]);
    close(fds[1]);
    std::FILE* out = fdopen(fds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::strncmp(line, "scored ", 7) != 0) continue;
        ++f->shown;
        if (f->shown == 1) f->first_ms = MsSince(start);
        if (f->shown == Documents()) f->last_ms = MsSince(start);
    }
    std::fclose(out);
    Ended(pid, kPatience);
}

// The count of documents the application's screen shows on its row at
// `y` of its X window (the label moves as the count of addresses before it
// grows); -1 when it shows none.
int CountShown(::Display* dpy, unsigned long xwin, int y) {
    constexpr int kDigits = 6;
    host::Picture row;
    int x = 0, top = 0;
    if (!xvfb::Grab(dpy, xwin, 0, y, 640, screentext::kCellHeight, &row) ||
        !screentext::Find(row, kCountLabel, &x, &top))
        return -1;
    x += static_cast<int>(std::strlen(kCountLabel)) * screentext::kCellWidth;
    const std::string text = screentext::TextAt(row, x, 0, kDigits);
    return text[0] >= '0' && text[0] <= '9' ? std::atoi(text.c_str()) : -1;
}

// The application on the server: Search clicked, its screen watched.
void RunApplication(benchmark::State& state, const std::string& display, Figures* f) {
    Bench bench("application", "search");
    if (!bench.made || !bench.web.listening()) return state.SkipWithError("no web or database");
    fs::copy_file(PEL_PAK_FILE, bench.dir / "Pelinar.pak");
    fs::copy_file(PEL_APP_VXC, bench.dir / "Pelinar.vxc");
    std::map<std::string, std::string> env = {
        {"DISPLAY", display},
        {"PELINAR_FONT", "builtin"},
        {"PELINAR_REGISTRY_DIR", (bench.dir / "registry").string()},
        {"PATH", fs::path(TRAWLIX_PATH).parent_path().string() + ":/usr/bin:/bin"},
    };
    // The worker's idle ticks come after the work.
    if (Smoke()) env["PELINAR_TIMER_SCALE"] = "0.05";
    const pid_t pid = Start(bench.dir, {PELINAR_PATH}, env, -1);
    const HWND main = host::MakeWindowHandle(static_cast<DWORD>(pid), 1);
    std::unique_ptr<::Display, int (*)(::Display*)> dpy(XOpenDisplay(display.c_str()),
                                                        &XCloseDisplay);
    // The main screen on the server, and where its count stands.
    unsigned long xwin = 0;
    int x = 0, y = 0;
    bool found = false;
    for (const auto until = Clock::now() + kPatience; !found && Clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        host::Picture screen;
        xwin = xvfb::TopWindowTitled(dpy.get(), "Pelinar");
        found =
            xwin != 0 && IsWindow(main) && xvfb::Grab(dpy.get(), xwin, 0, 0, 640, 480, &screen) &&
            screentext::Find(screen, kCountLabel, &x, &y) && CountShown(dpy.get(), xwin, y) == 0;
    }
    if (!found) {
        Ended(pid, std::chrono::seconds(0));
        return state.SkipWithError("the application's main screen did not show");
    }

    const auto at = static_cast<LPARAM>((static_cast<std::uint32_t>(apptest::kSearchY) << 16) |
                                        static_cast<std::uint32_t>(apptest::kSearchX));
    const double cpu_before = CpuMs(pid);
    const auto start = Clock::now();
    PostMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessage(main, WM_LBUTTONUP, 0, at);
    // Once the worker has ended, a count that stays for a second is final.
    bool worker_seen = false;
    auto changed = start;
    const auto until = start + kPatience;
    while (Clock::now() < until) {
        const int n = CountShown(dpy.get(), xwin, y);
        if (n > f->shown) {
            if (f->shown == 0) f->first_ms = MsSince(start);
            f->shown = n;
            changed = Clock::now();
            if (n >= Documents()) {
                f->last_ms = MsSince(start);
                break;
            }
        }
        const bool worker = HasChildren(pid);
        worker_seen = worker_seen || worker;
        if (worker_seen && !worker && Clock::now() - changed > std::chrono::seconds(1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The worker idles a while after its work; the program ends after it.
    for (const auto wait = Clock::now() + kPatience; HasChildren(pid) && Clock::now() < wait;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f->program_cpu_ms = CpuMs(pid) - cpu_before;
    PostMessage(main, WM_CLOSE, 0, 0);
    if (!Ended(pid, kPatience)) state.SkipWithError("the application did not end");
}

xvfb::Server& Server() {
    static xvfb::Server server;
    return server;
}

void Record(benchmark::State& state, const char* who, const Figures& f) {
    if (f.last_ms < 0) {
        const std::string why = std::string(who) + " showed " + std::to_string(f.shown) + " of " +
                                std::to_string(Documents()) + " documents";
        state.SkipWithError(why.c_str());
        return;
    }
    state.SetIterationTime(f.last_ms / 1000);
    state.counters["first_ms"] = f.first_ms;
    state.counters["last_ms"] = f.last_ms;
    if (f.program_cpu_ms >= 0) state.counters["program_cpu_ms"] = f.program_cpu_ms;
    Results()[who].push_back(f);
}

void SearchClient(benchmark::State& state) {
    for (auto _ : state) {
        Figures f;
        RunSearchClient(state, &f);
        Record(state, "search_client", f);
    }
}

void Application(benchmark::State& state) {
    for (auto _ : state) {
        if (Server().display.empty()) {
            state.SkipWithError("Xvfb did not start (./setup installs it)");
            break;
        }
        Figures f;
        RunApplication(state, Server().display, &f);
        Record(state, "application", f);
    }
}

const bool g_registered = [] {
    for (int round = 1; round <= bench::Rounds(); ++round) {
        const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
            {"SearchClient", SearchClient}, {"Application", Application}};
        for (int i = 0; i < 2; ++i) {
            const auto& [name, fn] = runs[(i + round + 1) % 2];
            benchmark::RegisterBenchmark(
                (std::string(name) + "/round:" + std::to_string(round)).c_str(), fn)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

std::vector<double> Of(const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : runs)
        v.push_back(f.*field);
    return v;
}

void PrintFigures() {
    auto& results = Results();
    const std::vector<Figures>& app = results["application"];
    const std::vector<Figures>& client = results["search_client"];
    if (app.empty() || app.size() != client.size()) return;
    std::printf(
        "\nsearch of %d documents, %d ms a response; from Search to the document shown, "
        "medians of %zu rounds (ratio: lowest-highest of the rounds)\n",
        Documents(), DelayMs(), app.size());
    std::printf("%-16s %14s %14s %20s\n", "", "application", "search_client", "application/client");
    for (const auto& [label, field] : {std::pair{"first document", &Figures::first_ms},
                                       std::pair{"last document", &Figures::last_ms}}) {
        const std::vector<double> ours = Of(app, field), peer = Of(client, field);
        std::printf("%-16s %11.0f ms %11.0f ms %20s\n", label, bench::Median(ours),
                    bench::Median(peer), bench::RangeText(bench::RatioRange(ours, peer)).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("PELINAR_HOST_NAMESPACE", ("pelinar-search-bench-" + std::to_string(getpid())).c_str(),
           1);
    InstallCrossProcessHost();
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures();
    std::printf("%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
