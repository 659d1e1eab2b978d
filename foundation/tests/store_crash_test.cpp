// Sync points. A child process changes a single-level and a packed store with
// random operations (a table, a list, a key set, a stream, an array file and
// a page stream) and sync points (IfsSync, and now and then a close and an
// open), and is killed with SIGKILL at a random moment; after every kill both
// stores open at exactly their last sync point, which the parent knows by
// replaying the same operations on a model. Then a driver failure is injected
// at every write and flush of a run in turn: the caller gets an error code,
// and the store opens at its last sync point.
//
// PEL_CRASH_ROUNDS=N asks for N kills instead of 200.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/tests/store_test_util.h"
#include "foundation/tests/store_workload.h"

namespace {

using namespace storework;

struct Subject {
    std::string what;
    IfsConfig* cfg = nullptr;
    std::string path;
    bool packed = false;
    int max_record = 0;
    Entries entries;
    Model model;  // the store at its last sync point
};

void MakeStore(Subject* s) {
    IfsStore* store = IfsCreate(s->path.c_str(), s->cfg, 0);
    ASSERT_NE(store, nullptr) << s->what;
    ASSERT_TRUE(MakeObjects(store, &s->entries)) << s->what;
    ASSERT_EQ(IfsClose(store, nullptr), 0);
}

// The sync cadence of a subject: operations before the next sync point.
int NextGap(std::mt19937& cadence) {
    return 5 + static_cast<int>(cadence() % 40);
}

// Whether sync point k is made by closing and opening the store.
bool SyncByClose(int k) {
    return k % 5 == 4;
}

void Report(int fd, char what, int subject, int k) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%c %d %d\n", what, subject, k);
    if (::write(fd, line, static_cast<std::size_t>(n)) != n) _exit(9);
}

// Sends SIGKILL to this process once `delay` has passed.
void KillAfter(std::chrono::microseconds delay) {
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGKILL;
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) _exit(10);
    itimerspec when{};
    const auto ns = std::chrono::nanoseconds(delay).count() + 1;
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (::timer_settime(timer, 0, &when, nullptr) != 0) _exit(10);
}

// The child: works on both stores until it is killed, by a timer that goes
// off `delay` after the `wanted`-th sync point, so that the moment does not
// depend on how busy the parent is.
// The model of each store, which the parent has checked, is read back from
// the store (the page stream's words up to `words[i]`, the model's length).
[[noreturn]] void Child(std::vector<Subject>& subjects, unsigned round, int fd, int wanted,
                        std::chrono::microseconds delay, const std::uint32_t* words) {
    int made = 0;
    if (wanted == 0) KillAfter(delay);
    const int n = static_cast<int>(subjects.size());
    std::vector<IfsStore*> stores(n);
    std::vector<Open> open(n);
    std::vector<std::mt19937> rng, cadence;
    std::vector<int> gap(n), synced(n, 0);
    for (int i = 0; i < n; ++i) {
        stores[i] = IfsOpen(subjects[i].path.c_str(), subjects[i].cfg, 0);
        if (!stores[i]) _exit(3);
        open[i] = OpenObjects(stores[i], subjects[i].entries);
        if (!open[i].Ok(subjects[i].packed)) _exit(4);
        if (!Read(&open[i], &subjects[i].model, words[i])) _exit(11);
        rng.emplace_back(round * 2 + i);
        cadence.emplace_back(round * 2 + i + 1000);
        gap[i] = NextGap(cadence[i]);
    }
    if (::write(fd, "R 0 0\n", 6) != 6) _exit(9);
    for (long op = 0;; ++op) {
        const int i = static_cast<int>(op % n);
        Subject& s = subjects[i];
        if (synced[i] >= 400) {
            ::pause();
            continue;
        }
        if (gap[i]-- > 0) {
            if (!Step(rng[i], &s.model, &open[i], s.max_record, s.packed)) _exit(5);
            continue;
        }
        const int k = ++synced[i];
        Report(fd, 'B', i, k);
        if (SyncByClose(k)) {
            open[i].Close();
            if (IfsClose(stores[i], nullptr) != 0) _exit(6);
            stores[i] = IfsOpen(s.path.c_str(), s.cfg, 0);
            if (!stores[i]) _exit(7);
            open[i] = OpenObjects(stores[i], s.entries);
            if (!open[i].Ok(s.packed)) _exit(4);
        } else if (IfsSync(stores[i]) != 0) {
            _exit(8);
        }
        Report(fd, 'S', i, k);
        if (++made == wanted) KillAfter(delay);
        gap[i] = NextGap(cadence[i]);
    }
}

// The models of sync points first..last of a round, replayed from the
// subject's model at the round's start.
std::vector<Model> Replay(const Subject& s, unsigned round, int index, int last) {
    std::vector<Model> at;
    Model m = s.model;
    at.push_back(m);
    std::mt19937 rng(round * 2 + index), cadence(round * 2 + index + 1000);
    for (int k = 1; k <= last; ++k) {
        for (int gap = NextGap(cadence); gap > 0; --gap)
            Step(rng, &m, nullptr, s.max_record, s.packed);
        at.push_back(m);
    }
    return at;
}

// Opens the store (for writing or read-only) and reads what it holds.
bool ReadStore(const Subject& s, bool read_only, Model* got, std::string* why) {
    s.cfg->error = 0;
    IfsStore* store = IfsOpen(s.path.c_str(), s.cfg, read_only ? kIfsReadOnly : 0);
    if (!store) {
        *why = "refused, error " + std::to_string(s.cfg->error) + ": " +
               (s.cfg->reason ? s.cfg->reason : "");
        return false;
    }
    Open o = OpenObjects(store, s.entries);
    bool ok = o.Ok(s.packed);
    if (!ok)
        *why = std::string("an object does not open:") + (o.table ? "" : " table") +
               (o.list ? "" : " list") + (o.keys ? "" : " key set") + (o.stream ? "" : " stream") +
               (o.array ? "" : " array file") + (o.words || !s.packed ? "" : " page stream") +
               ", error " + std::to_string(s.cfg->error);
    // The page stream holds what its pages hold; the model says how far.
    if (ok && !Read(&o, got, 0)) {
        ok = false;
        *why = "an object cannot be read, error " + std::to_string(s.cfg->error);
    }
    if (ok && o.words) {
        const std::uint32_t wpp = static_cast<std::uint32_t>(IfsPageSize(store) / 4);
        const std::uint32_t have = o.words->level.page_count * wpp;
        got->words.resize(have);
        if (have && PageStreamRead(o.words, got->words.data(), 1, static_cast<int>(have)) != 0) {
            ok = false;
            *why = "the page stream cannot be read";
        }
    }
    o.Close();
    EXPECT_EQ(IfsClose(store, nullptr), 0);
    return ok;
}

// The page stream's pages may run past the model's last word (zeros).
bool Same(const Model& got, const Model& want) {
    Model a = got;
    if (a.words.size() < want.words.size()) return false;
    for (std::size_t i = want.words.size(); i < a.words.size(); ++i)
        if (a.words[i] != 0) return false;
    a.words.resize(want.words.size());
    return a == want;
}

std::string Describe(const Model& got, const Model& want) {
    return "table " + std::to_string(got.table.size()) + "/" + std::to_string(want.table.size()) +
           ", list " + std::to_string(got.list.size()) + "/" + std::to_string(want.list.size()) +
           ", keys " + std::to_string(got.keys.size()) + "/" + std::to_string(want.keys.size()) +
           ", stream " + std::to_string(got.stream.size()) + "/" +
           std::to_string(want.stream.size()) + ", array " +
           (got.array == want.array ? "same" : "differs") + ", words " +
           std::to_string(got.words.size()) + "/" + std::to_string(want.words.size());
}

std::vector<Subject> Subjects(const TempDir& dir, int lane) {
    std::vector<Subject> subjects(2);
    subjects[0].what = "single level";
    subjects[0].cfg = IfsConfigNew(12, 512, 0, FileDriver());
    subjects[0].max_record = 400;
    subjects[1].what = "packed";
    subjects[1].cfg = IfsConfigNew(12, 1024, 256, FileDriver());
    subjects[1].packed = true;
    subjects[1].max_record = 200;
    for (Subject& s : subjects)
        s.path = dir.File(std::to_string(lane) + (s.packed ? "-packed.ifs" : "-single.ifs"));
    return subjects;
}

// Reports the child wrote: each subject's last one ("S i k" made sync point
// k, "B i k" was making it), and how many sync points were made.
struct Reports {
    std::vector<char> what;
    std::vector<int> k;
    int made = 0;
};

Reports Parse(const std::string& out, std::size_t subjects) {
    Reports r{std::vector<char>(subjects, 'S'), std::vector<int>(subjects, 0), 0};
    for (std::size_t at = 0; at < out.size();) {
        char what = 0;
        int i = 0, k = 0;
        if (std::sscanf(out.c_str() + at, "%c %d %d", &what, &i, &k) == 3 && what != 'R' &&
            i >= 0 && static_cast<std::size_t>(i) < subjects) {
            r.what[static_cast<std::size_t>(i)] = what;
            r.k[static_cast<std::size_t>(i)] = k;
            if (what == 'S') ++r.made;
        }
        at = out.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return r;
}

// One line of rounds: its own stores, one child at a time.
struct Lane {
    int number = 0;
    std::vector<Subject> subjects;
    unsigned round = 0;  // seeds the child's operations
    bool running = false;
    int fd = -1;  // the reports of its children
    std::string out;
};

// What the parent asks the spawner for: a child for a lane, killed `delay_us`
// after its `wanted`-th sync point. A lane of -1 ends the spawner.
struct Order {
    int lane;
    unsigned round;
    int wanted;
    long delay_us;
    std::uint32_t words[2];
};

// What the spawner tells of a child that ended.
struct Ended {
    int lane;
    int status;
};

// The spawner: a process forked before the test grew, so that forking the
// children stays cheap. Reads orders, forks children, reports their ends.
[[noreturn]] void Spawner(std::vector<Lane>& lanes, int orders, int ends) {
    std::vector<std::pair<pid_t, int>> children;  // pid, lane
    ::fcntl(orders, F_SETFL, O_NONBLOCK);
    for (;;) {
        pollfd p{orders, POLLIN, 0};
        ::poll(&p, 1, children.empty() ? -1 : 2);
        Order o;
        while (::read(orders, &o, sizeof o) == static_cast<ssize_t>(sizeof o)) {
            if (o.lane < 0) {
                for (auto& c : children)
                    ::kill(c.first, SIGKILL);
                _exit(0);
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                Lane& lane = lanes[static_cast<std::size_t>(o.lane)];
                Child(lane.subjects, o.round, lane.fd, o.wanted,
                      std::chrono::microseconds(o.delay_us), o.words);
            }
            if (pid < 0) _exit(12);
            children.emplace_back(pid, o.lane);
        }
        for (std::size_t i = 0; i < children.size();) {
            int status = 0;
            if (::waitpid(children[i].first, &status, WNOHANG) == children[i].first) {
                Ended e{children[i].second, status};
                if (::write(ends, &e, sizeof e) != static_cast<ssize_t>(sizeof e)) _exit(13);
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
}

// Checks that each store of a lane whose child has died is at exactly one of
// the sync points the child may have reached.
void Check(Lane& lane, int status, bool read_only, int* syncs, int* mid_sync) {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own, status " << status << "\n"
        << lane.out;
    const Reports reports = Parse(lane.out, lane.subjects.size());
    for (std::size_t i = 0; i < lane.subjects.size(); ++i) {
        Subject& s = lane.subjects[i];
        SCOPED_TRACE(s.what);
        const int k = reports.k[i];
        std::vector<Model> at = Replay(s, lane.round, static_cast<int>(i), k);
        Model got;
        std::string why;
        ASSERT_TRUE(ReadStore(s, read_only, &got, &why)) << why;
        *syncs += k;
        if (Same(got, at[static_cast<std::size_t>(k)])) {
            s.model = at[static_cast<std::size_t>(k)];
        } else if (reports.what[i] == 'B' && Same(got, at[static_cast<std::size_t>(k - 1)])) {
            s.model = at[static_cast<std::size_t>(k - 1)];
        } else {
            FAIL() << "the store is at no sync point: last report " << reports.what[i] << " " << k
                   << "; " << Describe(got, at[static_cast<std::size_t>(k)]) << "\n"
                   << lane.out;
        }
        if (reports.what[i] == 'B') ++*mid_sync;
    }
}

std::unique_ptr<TempDir> MemoryBackedDir() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir ? tmpdir : "";
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    auto dir = std::make_unique<TempDir>();
    if (tmpdir)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return dir;
}

TEST(StoreCrash, KilledAtAnyMomentAStoreOpensAtItsLastSyncPoint) {
    const auto dir = MemoryBackedDir();
    int rounds = 200;
    if (const char* env = std::getenv("PEL_CRASH_ROUNDS")) rounds = std::max(1, std::atoi(env));
    // Several lines of rounds at once: most of a round is the child's start.
    std::vector<Lane> lanes(4);
    std::vector<std::array<int, 2>> reports(lanes.size());
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        Lane& lane = lanes[l];
        lane.number = static_cast<int>(l);
        lane.subjects = Subjects(*dir, lane.number);
        for (Subject& s : lane.subjects) {
            ASSERT_NE(s.cfg, nullptr);
            MakeStore(&s);
        }
        ASSERT_EQ(::pipe(reports[l].data()), 0);
        lane.fd = reports[l][1];  // the spawner's children write here
    }
    int order_pipe[2], end_pipe[2];
    ASSERT_EQ(::pipe(order_pipe), 0);
    ASSERT_EQ(::pipe(end_pipe), 0);
    const pid_t spawner = ::fork();
    ASSERT_GE(spawner, 0);
    if (spawner == 0) {
        ::close(order_pipe[1]);
        ::close(end_pipe[0]);
        for (auto& r : reports)
            ::close(r[0]);
        Spawner(lanes, order_pipe[0], end_pipe[1]);
    }
    ::close(order_pipe[0]);
    ::close(end_pipe[1]);
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        ::close(reports[l][1]);
        lanes[l].fd = reports[l][0];  // the parent reads here
        ::fcntl(lanes[l].fd, F_SETFL, O_NONBLOCK);
    }
    ::fcntl(end_pipe[0], F_SETFL, O_NONBLOCK);

    std::mt19937 timing(77);
    int started = 0, finished = 0, mid_sync = 0, syncs = 0;
    // The child dies at a random moment after its first few sync points
    // (counted, so that a slow machine makes as many): in the middle of an
    // operation, a sync or a close.
    auto start = [&](Lane& lane) {
        Order o{lane.number,
                static_cast<unsigned>(started++),
                static_cast<int>(timing() % 3),
                static_cast<long>(timing() % 5000),
                {0, 0}};
        for (std::size_t i = 0; i < 2; ++i)
            o.words[i] = static_cast<std::uint32_t>(lane.subjects[i].model.words.size());
        lane.round = o.round;
        lane.running = true;
        lane.out.clear();
        return ::write(order_pipe[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    };
    for (Lane& lane : lanes) {
        if (started < rounds) {
            ASSERT_TRUE(start(lane));
        }
    }
    char buf[4096];
    auto drain = [&](Lane& lane) {
        for (ssize_t r; (r = ::read(lane.fd, buf, sizeof buf)) > 0;)
            lane.out.append(buf, static_cast<std::size_t>(r));
    };
    while (finished < rounds) {
        std::vector<pollfd> polls{pollfd{end_pipe[0], POLLIN, 0}};
        for (Lane& lane : lanes)
            polls.push_back(pollfd{lane.fd, POLLIN, 0});
        ASSERT_GT(::poll(polls.data(), polls.size(), 60000), 0) << "no child ended in a minute";
        for (Lane& lane : lanes)
            drain(lane);
        Ended e;
        while (::read(end_pipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
            Lane& lane = lanes[static_cast<std::size_t>(e.lane)];
            drain(lane);
            lane.running = false;
            SCOPED_TRACE("lane " + std::to_string(lane.number) + ", round " +
                         std::to_string(lane.round));
            Check(lane, e.status, finished % 2 == 1, &syncs, &mid_sync);
            if (HasFatalFailure()) break;
            ++finished;
            if (started < rounds) {
                ASSERT_TRUE(start(lane));
            }
        }
        if (HasFatalFailure()) break;
    }
    Order stop{-1, 0, 0, 0, {0, 0}};
    ASSERT_EQ(::write(order_pipe[1], &stop, sizeof stop), static_cast<ssize_t>(sizeof stop));
    ::waitpid(spawner, nullptr, 0);
    ::close(order_pipe[1]);
    ::close(end_pipe[0]);
    for (Lane& lane : lanes) {
        ::close(lane.fd);
        for (Subject& s : lane.subjects)
            IfsConfigFree(s.cfg);
    }
    // The kills landed in the middle of syncs too, not only between them.
    RecordProperty("sync_points", syncs);
    RecordProperty("kills_in_a_sync", mid_sync);
    EXPECT_GT(mid_sync, 0);
    EXPECT_GT(syncs, rounds);
}

// ---- Injected failures ------------------------------------------------------

// Counts the driver's writes and flushes (of the store file and of its
// journal) and fails the n-th, and with `sticky` every one after it too.
struct Injection {
    long count = 0;
    long fail_at = 0;  // 0: none
    bool sticky = false;
    bool failed = false;
    bool Fails() {
        ++count;
        if (fail_at == 0 || count < fail_at || (count > fail_at && !sticky)) return false;
        failed = true;
        return true;
    }
};
Injection g_injection;

int InjectAppend(IfsHandle h, const std::uint8_t* b, int size) {
    return g_injection.Fails() ? 1 : FileDrvAppend(h, b, size);
}
int InjectWrite(IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
    return g_injection.Fails() ? 1 : FileDrvWritePage(h, b, n, size);
}
int InjectSync(IfsHandle h) {
    return g_injection.Fails() ? 1 : FileDrvSync(h);
}
int InjectTruncate(IfsHandle h, std::uint32_t pages, int size) {
    return g_injection.Fails() ? 1 : FileDrvTruncate(h, pages, size);
}
int InjectWriteJournal(IfsHandle j, const std::uint8_t* b, int n, std::int64_t at) {
    return g_injection.Fails() ? 1 : FileDrvWriteJournal(j, b, n, at);
}

IfsFileDriver InjectingDriver() {
    IfsFileDriver d = FileDriver();
    d.AppendPage = InjectAppend;
    d.WritePage = InjectWrite;
    d.Sync = InjectSync;
    d.Truncate = InjectTruncate;
    d.WriteJournal = InjectWriteJournal;
    return d;
}

constexpr int kInjectedOps = 70;
constexpr int kInjectedGap = 12;  // operations between sync points

struct Outcome {
    bool reported = false;  // an operation or a sync gave an error
    bool in_sync = false;   // the failure came while a sync was being made
    Model synced;           // the last sync point made
    Model attempted;        // the sync point being made when it failed
};

// Runs the workload on the store at `path` through `cfg` until an error is
// reported, and closes the store.
Outcome RunInjected(const Subject& s, IfsConfig* cfg, unsigned seed) {
    Outcome o;
    o.synced = s.model;
    IfsStore* store = IfsOpen(s.path.c_str(), cfg, 0);
    if (!store) {
        o.reported = true;
        return o;
    }
    Open open = OpenObjects(store, s.entries);
    if (!open.Ok(s.packed)) {
        open.Close();
        EXPECT_EQ(IfsClose(store, nullptr), 0);
        o.reported = true;
        return o;
    }
    std::mt19937 rng(seed);
    Model m = s.model;
    for (int op = 1; op <= kInjectedOps && !o.reported; ++op) {
        if (!Step(rng, &m, &open, s.max_record, s.packed)) {
            o.reported = true;
            break;
        }
        if (op % kInjectedGap == 0) {
            if (IfsSync(store) != 0) {
                o.reported = true;
                o.in_sync = true;
                o.attempted = m;
                break;
            }
            o.synced = m;
        }
    }
    open.Close();
    // With no error before, the close is the sync point being made.
    const bool closing = !o.reported;
    if (IfsClose(store, nullptr) != 0) {
        o.reported = true;
        if (closing) {
            o.in_sync = true;
            o.attempted = m;
        }
    }
    return o;
}

TEST(StoreCrash, AFailedWriteOrFlushGivesAnErrorAndLeavesTheLastSyncPoint) {
    const auto dir = MemoryBackedDir();
    std::vector<Subject> subjects = Subjects(*dir, 0);
    const IfsFileDriver injecting = InjectingDriver();
    long runs = 0;
    for (Subject& s : subjects) {
        SCOPED_TRACE(s.what);
        ASSERT_NE(s.cfg, nullptr);
        MakeStore(&s);
        // A first sync point with something in every object.
        {
            IfsStore* store = IfsOpen(s.path.c_str(), s.cfg, 0);
            ASSERT_NE(store, nullptr);
            Open open = OpenObjects(store, s.entries);
            std::mt19937 rng(1);
            for (int op = 0; op < 60; ++op)
                ASSERT_TRUE(Step(rng, &s.model, &open, s.max_record, s.packed));
            open.Close();
            ASSERT_EQ(IfsClose(store, nullptr), 0);
        }
        const std::vector<std::uint8_t> base = ReadAll(s.path);
        IfsConfig* cfg = IfsConfigNew(s.cfg->capacity, s.cfg->page_size,
                                      s.cfg->inner ? s.cfg->inner->page_size : 0, injecting);
        ASSERT_NE(cfg, nullptr);
        // How many writes and flushes the whole run makes.
        g_injection = Injection{};
        Outcome clean = RunInjected(s, cfg, 2);
        ASSERT_FALSE(clean.reported);
        const long calls = g_injection.count;
        ASSERT_GT(calls, 20);
        for (long n = 1; n <= calls; ++n) {
            for (bool sticky : {false, true}) {
                SCOPED_TRACE("failure at call " + std::to_string(n) + (sticky ? " and on" : ""));
                WriteAll(s.path, base);
                g_injection = Injection{};
                g_injection.fail_at = n;
                g_injection.sticky = sticky;
                Outcome o = RunInjected(s, cfg, 2);
                ++runs;
                ASSERT_TRUE(g_injection.failed);
                EXPECT_TRUE(o.reported) << "the failure reached no caller";
                g_injection = Injection{};
                Model got;
                std::string why;
                ASSERT_TRUE(ReadStore(s, n % 3 == 0, &got, &why)) << why;
                // A sync whose journal header could not be flushed, with
                // every write failing after it, may have made its point.
                const bool ok =
                    Same(got, o.synced) || (sticky && o.in_sync && Same(got, o.attempted));
                ASSERT_TRUE(ok) << Describe(got, o.synced);
                EXPECT_FALSE(std::filesystem::exists(s.path + "-journal"));
            }
        }
        IfsConfigFree(cfg);
    }
    for (Subject& s : subjects)
        IfsConfigFree(s.cfg);
    EXPECT_GT(runs, 100);
}

}  // namespace
