// A screen of 100 controls beside the same screen in Tk 8.6, both on one
// Xvfb server started here, in one run:
//
//   events  10,000 injected events (pointer moves, clicks, Tab, Shift-Tab
//           and Space) into the open screen. Ours go in as the display's
//           input (host::Deliver*: the real messages, posted to the window)
//           and through the program's window procedure and message loop;
//           Tk's go in by `event generate` on the widget under the pointer
//           (Enter and Leave when it changes) or the focus, each followed by
//           `update`. An event's time runs from its first message until the
//           loop is idle again, paints included.
//   opens   the screen opened and painted 1,000 times, each replacing the
//           last (Tk: a toplevel of the 100 widgets built and updated).
//
// The Tk side is wish running screens_bench.tcl, which reads the same
// widgets and events from a file this program writes. The sides alternate
// in interleaved rounds (PEL_BENCH_ROUNDS, 3; the machine may be shared);
// printed are each side's events per second, slowest event, opens per
// second and slowest open as ranges over the rounds, with the machine's
// load, and the per-round ratios (above 1: we are faster). With
// PEL_BENCH_SMOKE set the counts are small and there is one round.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/bench/bench_rounds.h"
#include "host/display/input.h"
#include "host/kernel/message_queue.h"
#include "host/tests/xvfb.h"
#include "interface/controls/check_box.h"
#include "interface/controls/track_bar.h"
#include "interface/tests/control_screens.h"

namespace {

bool Smoke() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr;
}

// ---- The screen and the events, shared by both sides ----

enum class Kind { kCheck, kLabel, kScale };

struct Widget {
    Kind kind;
    int x, y, width, height;
    std::string text;
};

constexpr int kScreenWidth = 640, kScreenHeight = 380;

// Ten rows of ten: check boxes on the even rows, labels on rows 1, 5 and
// 9, track bars (scales) on rows 3 and 7.
std::vector<Widget> Layout() {
    std::vector<Widget> w;
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col) {
            const Kind kind = row % 2 == 0                         ? Kind::kCheck
                              : (row == 1 || row == 5 || row == 9) ? Kind::kLabel
                                                                   : Kind::kScale;
            w.push_back({kind, 10 + col * 62, 10 + row * 36, 58, 30,
                         (kind == Kind::kCheck ? "C" : "L") + std::to_string(row * 10 + col)});
        }
    return w;
}

struct Event {
    char what;   // 'm' move, 'c' click, 'k' key
    int target;  // widget index, -1 the window (moves and clicks)
    int x, y;    // window coordinates
    bool shift;  // keys
    UINT vk;     // keys
};

int WidgetAt(const std::vector<Widget>& widgets, int x, int y) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const Widget& w = widgets[i];
        if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height)
            return static_cast<int>(i);
    }
    return -1;
}

// 40% moves to anywhere in the window, 35% clicks on a widget, 25% keys
// (Tab, Shift-Tab, Space as 2 : 1 : 2).
std::vector<Event> MakeEvents(const std::vector<Widget>& widgets, int count) {
    std::mt19937 rng(40);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Event> events;
    for (int i = 0; i < count; ++i) {
        const int pick = below(100);
        if (pick < 40) {
            const int x = below(kScreenWidth), y = below(kScreenHeight);
            events.push_back({'m', WidgetAt(widgets, x, y), x, y, false, 0});
        } else if (pick < 75) {
            const int t = below(static_cast<int>(widgets.size()));
            const Widget& w = widgets[static_cast<std::size_t>(t)];
            events.push_back(
                {'c', t, w.x + 4 + below(w.width - 8), w.y + 4 + below(w.height - 8), false, 0});
        } else {
            const int k = below(5);
            events.push_back({'k', -1, 0, 0, k == 2, k < 3 ? UINT{VK_TAB} : UINT{VK_SPACE}});
        }
    }
    return events;
}

// The file the Tk side loads: widgets, then events (coordinates relative
// to the widget they go to).
bool WriteTkFile(const std::string& path, const std::vector<Widget>& widgets,
                 const std::vector<Event>& events) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    static const char* const kKinds[] = {"check", "label", "scale"};
    for (const Widget& w : widgets)
        std::fprintf(f, "w %s %d %d %d %d %s\n", kKinds[static_cast<int>(w.kind)], w.x, w.y,
                     w.width, w.height, w.text.c_str());
    for (const Event& e : events) {
        if (e.what == 'k') {
            std::fprintf(f, "k %s %d\n", e.vk == VK_TAB ? "Tab" : "space", e.shift ? 1 : 0);
            continue;
        }
        const Widget* w = e.target >= 0 ? &widgets[static_cast<std::size_t>(e.target)] : nullptr;
        std::fprintf(f, "%c %d %d %d\n", e.what, e.target, e.x - (w ? w->x : 0),
                     e.y - (w ? w->y : 0));
    }
    return std::fclose(f) == 0;
}

// ---- Timing ----

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from) {
    return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

// One side's round: total and slowest microseconds, and (events) the boxes
// left checked.
struct Round {
    double total_us = 0;
    double slowest_us = 0;
    int checked = 0;
};

// ---- Our side ----

class Ours : private ctltest::ControlScreens {
  public:
    Ours() : ControlScreens(MainWndProc) {}
    ~Ours() {
        if (up_) {
            ctltest::ScreenEventHooks(false);
            TearDown();
        }
    }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;

    void TestBody() override {}

    bool Start(const std::vector<Widget>& widgets) {
        SetUp();
        ctltest::ScreenEventHooks(true);
        up_ = true;
        namespace cb = check_box_record;
        namespace tb = track_bar_record;
        std::vector<scrtest::Object> objects;
        int tab = 0;
        for (const Widget& w : widgets) {
            const int text = seg_.AddText(std::string(1, '\0') + w.text);
            switch (w.kind) {
                case Kind::kCheck:
                    objects.push_back({0, ctltest::Record(kCtlTypeCheckBox, cb::kLength,
                                                          {{cb::kX, w.x},
                                                           {cb::kY, w.y},
                                                           {cb::kWidth, w.width},
                                                           {cb::kHeight, w.height},
                                                           {cb::kCaption, text},
                                                           {cb::kEnabled, 1},
                                                           {cb::kTextColour, 1},
                                                           {cb::kTabOrder, ++tab},
                                                           {cb::kFocusable, 2},
                                                           {cb::kVisible, 2}})});
                    break;
                case Kind::kLabel:
                    objects.push_back({0, StaticRecord(w.x, w.y, w.width, w.height, text)});
                    break;
                case Kind::kScale:
                    objects.push_back({0, ctltest::Record(kCtlTypeTrackBar, tb::kLength,
                                                          {{tb::kX, w.x},
                                                           {tb::kY, w.y},
                                                           {tb::kWidth, w.width},
                                                           {tb::kHeight, w.height},
                                                           {tb::kThumbY, 10},
                                                           {tb::kThumbWidth, 10},
                                                           {tb::kThumbHeight, 10},
                                                           {tb::kMinimum, 0},
                                                           {tb::kMaximum, 10},
                                                           {tb::kEnabled, 1},
                                                           {tb::kTrackStart, 4},
                                                           {tb::kTrackLength, 40},
                                                           {tb::kVisible, 2}})});
                    break;
            }
        }
        seg_.AddScreen(
            "bench",
            scrtest::Description(
                {.width = kScreenWidth, .height = kScreenHeight, .kind = 4, .background = 10},
                objects));
        seg_.Build();
        return Open() != nullptr;
    }

    Round Events(const std::vector<Event>& events) {
        Round r;
        tScreen* root = Open();
        if (root == nullptr) return r;
        const ScreenRecord* screen = ScrRecord(0);
        const int ox = screen->OriginX, oy = screen->OriginY;
        const auto start = Clock::now();
        for (const Event& e : events) {
            const auto t0 = Clock::now();
            switch (e.what) {
                case 'm':
                    host::DeliverMouseMove(ox + e.x, oy + e.y);
                    break;
                case 'c':
                    host::DeliverMouseMove(ox + e.x, oy + e.y);
                    host::DeliverMouseButton(host::MouseButton::kLeft, true);
                    host::DeliverMouseButton(host::MouseButton::kLeft, false);
                    break;
                default:
                    if (e.shift) host::DeliverKey(VK_SHIFT, true);
                    host::DeliverKey(e.vk, true);
                    host::DeliverKey(e.vk, false);
                    if (e.shift) host::DeliverKey(VK_SHIFT, false);
                    break;
            }
            Pump();
            r.slowest_us = std::max(r.slowest_us, Micros(t0));
        }
        host::CurrentDisplay().SyncForTest(5000);
        r.total_us = Micros(start);
        for (Control* o = ScrRoot(0) != nullptr ? ScrRoot(0)->Child : nullptr; o != nullptr;
             o = o->Next)
            if (o->Type == kCtlTypeCheckBox && o->ValueB == 1) ++r.checked;
        return r;
    }

    Round Opens(int count) {
        Round r;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const auto t0 = Clock::now();
            if (Open() == nullptr) return Round{};
            r.slowest_us = std::max(r.slowest_us, Micros(t0));
        }
        host::CurrentDisplay().SyncForTest(5000);
        r.total_us = Micros(start);
        return r;
    }

  private:
    // Opens the screen on the main window (replacing the one it showed)
    // and runs the loop until it is idle: the paint included.
    tScreen* Open() {
        tScreen* root = ScrOpen(seg_.Screen(0), nullptr);
        Pump();
        return root;
    }

    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    scrtest::Segment seg_;
    bool up_ = false;
};

// ---- Tk's side ----

// wish running the Tk side's script, spoken to through its standard input
// and output.
class Wish {
  public:
    explicit Wish(const std::string& display) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("wish8.6", "wish8.6", PEL_SCREENS_BENCH_TCL, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Wish() {
        if (to_ != nullptr) {
            std::fputs("quit\n", to_);
            std::fclose(to_);
        }
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    Wish(const Wish&) = delete;
    Wish& operator=(const Wish&) = delete;

    // Sends a command; its answer line, empty when wish is gone.
    std::string Ask(const std::string& command) {
        if (to_ == nullptr || from_ == nullptr) return {};
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        char line[256];
        if (std::fgets(line, sizeof line, from_) == nullptr) return {};
        return line;
    }

    Round Events() { return Parse(Ask("events"), true); }
    Round Opens(int count) { return Parse(Ask("opens " + std::to_string(count)), false); }

  private:
    static Round Parse(const std::string& answer, bool checked) {
        Round r;
        std::istringstream in(answer);
        in >> r.total_us >> r.slowest_us;
        if (checked) in >> r.checked;
        return in ? r : Round{};
    }

    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// ---- The report ----

const bool g_load_noted = bench::NoteLoad();

// One measure over the rounds: each side's figure per round.
struct Measure {
    std::vector<double> ours, tk;
};

// "low-high unit" of one side's figures.
std::string Spread(const std::vector<double>& v, const char* unit) {
    if (v.empty()) return "-";
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f-%.0f %s", *low, *high, unit);
    return text;
}

// A rate: higher is better; the ratio ours over Tk's.
void PrintRate(const char* what, const Measure& m) {
    std::printf("  %-15s ours %-22s Tk %-22s ours/Tk %s\n", what, Spread(m.ours, "/s").c_str(),
                Spread(m.tk, "/s").c_str(),
                bench::RangeText(bench::RatioRange(m.ours, m.tk)).c_str());
}

// A time: lower is better; the ratio Tk's over ours (above 1: ours is
// quicker).
void PrintTime(const char* what, const Measure& m) {
    std::printf("  %-15s ours %-22s Tk %-22s Tk/ours %s\n", what, Spread(m.ours, "us").c_str(),
                Spread(m.tk, "us").c_str(),
                bench::RangeText(bench::RatioRange(m.tk, m.ours)).c_str());
}

void Screens(benchmark::State& state) {
    const int kEvents = Smoke() ? 200 : 10000;
    const int kOpens = Smoke() ? 5 : 1000;
    const int kRounds = bench::Rounds(3);
    const std::vector<Widget> widgets = Layout();
    const std::vector<Event> events = MakeEvents(widgets, kEvents);
    const std::string file = "screens_bench_" + std::to_string(getpid()) + ".txt";

    // A wish that has gone makes a write to it fail, not end the program.
    signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        // The server first, so that our display, chosen at first use, is its.
        xvfb::Server server;
        if (server.display.empty()) {
            state.SkipWithError("Xvfb did not start (./setup installs it)");
            return;
        }
        setenv("DISPLAY", server.display.c_str(), 1);
        if (!host::CurrentDisplay().IsX11()) {
            state.SkipWithError("the display is not the X server's");
            return;
        }
        if (!WriteTkFile(file, widgets, events)) {
            state.SkipWithError("cannot write the Tk side's file");
            return;
        }
        // A wish that ends before it answers is started once more: on a
        // machine busy with other X clients one has been seen to go at once.
        auto wish = std::make_unique<Wish>(server.display);
        std::string loaded = wish->Ask("load " + file);
        if (loaded.rfind("ok 100 ", 0) != 0) {
            wish = std::make_unique<Wish>(server.display);
            loaded = wish->Ask("load " + file);
        }
        std::remove(file.c_str());
        if (loaded.rfind("ok 100 ", 0) != 0) {
            state.SkipWithError("wish8.6 did not load the screen (./setup installs tk8.6)");
            return;
        }
        auto ours = std::make_unique<Ours>();
        if (!ours->Start(widgets)) {
            state.SkipWithError("our screen did not open");
            return;
        }

        Measure rate, slowest, opens, slowest_open;
        int our_checked = 0, tk_checked = 0;
        double total_s = 0;
        for (int round = 0; round < kRounds; ++round) {
            Round oe, te, oo, to;
            // Who goes first alternates.
            if (round % 2 == 0) {
                oe = ours->Events(events);
                te = wish->Events();
                oo = ours->Opens(kOpens);
                to = wish->Opens(kOpens);
            } else {
                te = wish->Events();
                oe = ours->Events(events);
                to = wish->Opens(kOpens);
                oo = ours->Opens(kOpens);
            }
            if (oe.total_us <= 0 || te.total_us <= 0 || oo.total_us <= 0 || to.total_us <= 0) {
                state.SkipWithError("a side failed a round");
                return;
            }
            rate.ours.push_back(kEvents / (oe.total_us / 1e6));
            rate.tk.push_back(kEvents / (te.total_us / 1e6));
            slowest.ours.push_back(oe.slowest_us);
            slowest.tk.push_back(te.slowest_us);
            opens.ours.push_back(kOpens / (oo.total_us / 1e6));
            opens.tk.push_back(kOpens / (to.total_us / 1e6));
            slowest_open.ours.push_back(oo.slowest_us);
            slowest_open.tk.push_back(to.slowest_us);
            our_checked = oe.checked;
            tk_checked = te.checked;
            total_s += (oe.total_us + oo.total_us) / 1e6;
        }
        ours.reset();
        state.SetIterationTime(total_s);

        std::printf(
            "\nScreens of 100 controls on Xvfb %s, %d events, %d opens, %d interleaved "
            "round(s), %s\n",
            server.display.c_str(), kEvents, kOpens, kRounds, bench::Load().c_str());
        PrintRate("events", rate);
        PrintTime("slowest event", slowest);
        PrintRate("opens", opens);
        PrintTime("slowest open", slowest_open);
        std::printf("  boxes checked after the events: ours %d, Tk %d\n", our_checked, tk_checked);
        if (our_checked == 0 || tk_checked == 0)
            state.SkipWithError("the events did not reach the check boxes");
    }
}

BENCHMARK(Screens)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
