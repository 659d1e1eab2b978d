// Readers beside writers, in processes of their own. A reader of a store
// reads its last sync point whole, or is refused as busy ("try again"); it
// never reads a torn store, and is never told a sound store is damaged:
// - a writer child works on a store with sync points (now and then closing
//   and opening it again, waiting while readers hold it), while the parent
//   opens it read-only over and over and reads everything; each read that
//   is let in must be the store at a sync point the writer made around it;
// - a writer child is killed with its journal beside the store, and several
//   reader children open it at once: one rolls the journal back, the others
//   are let in at the sync point or refused as busy.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/key_set.h"
#include "foundation/tests/store_test_util.h"
#include "foundation/tests/store_workload.h"

namespace {

using namespace storework;

struct Subject {
    std::string what;
    std::string path;
    bool packed = false;
    int max_record = 0;
    Entries entries;
};

IfsConfig* NewConfig(const Subject& s) {
    return s.packed ? IfsConfigNew(12, 1024, 256, FileDriver())
                    : IfsConfigNew(12, 512, 0, FileDriver());
}

Subject MakeSubject(const TempDir& dir, bool packed, const std::string& name) {
    Subject s;
    s.what = packed ? "packed" : "single level";
    s.packed = packed;
    s.max_record = packed ? 200 : 400;
    s.path = dir.File(name);
    IfsConfig* cfg = NewConfig(s);
    EXPECT_NE(cfg, nullptr);
    if (!cfg) return s;
    IfsStore* store = IfsCreate(s.path.c_str(), cfg, 0);
    EXPECT_NE(store, nullptr);
    if (store) {
        EXPECT_TRUE(MakeObjects(store, &s.entries));
        EXPECT_EQ(IfsClose(store, nullptr), 0);
    }
    IfsConfigFree(cfg);
    return s;
}

// Operations between sync point k - 1 and sync point k.
int Gap(std::mt19937& cadence) {
    return 3 + static_cast<int>(cadence() % 25);
}

// The store at each sync point 0..last of a writer seeded with `seed`.
std::vector<Model> SyncPoints(const Subject& s, unsigned seed, int last) {
    std::vector<Model> at(1);
    Model m;
    std::mt19937 rng(seed), cadence(seed + 1000);
    for (int k = 1; k <= last; ++k) {
        for (int gap = Gap(cadence); gap > 0; --gap)
            Step(rng, &m, nullptr, s.max_record, s.packed);
        at.push_back(m);
    }
    return at;
}

// The page stream holds what its pages hold: its words may run past the
// model's last one, as zeros.
bool Same(const Model& got, const Model& want) {
    Model a = got;
    if (a.words.size() < want.words.size()) return false;
    for (std::size_t i = want.words.size(); i < a.words.size(); ++i)
        if (a.words[i] != 0) return false;
    a.words.resize(want.words.size());
    return a == want;
}

// What a read-only open gave.
struct Reading {
    int error = 0;  // the refusal's code, 0 when the store opened
    std::string why;
    bool whole = false;  // it opened and every object read
    Model got;
};

Reading ReadOnly(const Subject& s) {
    Reading r;
    IfsConfig* cfg = NewConfig(s);
    if (!cfg) {
        r.error = -1;
        r.why = "no configuration";
        return r;
    }
    IfsStore* store = IfsOpen(s.path.c_str(), cfg, kIfsReadOnly);
    if (!store) {
        r.error = cfg->error;
        r.why = cfg->reason ? cfg->reason : "";
        IfsConfigFree(cfg);
        return r;
    }
    Open o = OpenObjects(store, s.entries);
    r.whole = o.Ok(s.packed) && Read(&o, &r.got, 0);
    if (r.whole && o.words) {
        const auto wpp = static_cast<std::uint32_t>(IfsPageSize(store) / 4);
        const std::uint32_t have = o.words->level.page_count * wpp;
        r.got.words.resize(have);
        r.whole = have == 0 ||
                  PageStreamRead(o.words, r.got.words.data(), 1, static_cast<int>(have)) == 0;
    }
    if (!r.whole) r.why = "an object does not read, error " + std::to_string(cfg->error);
    o.Close();
    EXPECT_EQ(IfsClose(store, nullptr), 0);
    IfsConfigFree(cfg);
    return r;
}

void Report(int fd, char what, int k) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%c %d\n", what, k);
    if (::write(fd, line, static_cast<std::size_t>(n)) != n) _exit(9);
}

// Opens the store for writing, waiting while readers hold it.
IfsStore* OpenWaiting(const Subject& s, IfsConfig* cfg, int* waits) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        IfsStore* store = IfsOpen(s.path.c_str(), cfg, 0);
        if (store || cfg->error != kIfsErrBusy) return store;
        if (std::chrono::steady_clock::now() > give_up) return nullptr;
        ++*waits;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// The writer: `last` sync points, every third made by closing the store and
// opening it again after a pause (readers are let in meanwhile). Reports
// "B k" before sync point k and "S k" once it is made, "W n" with the times
// it waited for readers, and ends with status 0.
[[noreturn]] void Writer(const Subject& s, unsigned seed, int last, int fd) {
    IfsConfig* cfg = NewConfig(s);
    int waits = 0;
    IfsStore* store = cfg ? OpenWaiting(s, cfg, &waits) : nullptr;
    if (!store) _exit(3);
    Open open = OpenObjects(store, s.entries);
    if (!open.Ok(s.packed)) _exit(4);
    Model m;
    std::mt19937 rng(seed), cadence(seed + 1000);
    for (int k = 1; k <= last; ++k) {
        for (int gap = Gap(cadence); gap > 0; --gap)
            if (!Step(rng, &m, &open, s.max_record, s.packed)) _exit(5);
        Report(fd, 'B', k);
        if (k % 3 == 0) {
            open.Close();
            if (IfsClose(store, nullptr) != 0) _exit(6);
            Report(fd, 'S', k);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            store = OpenWaiting(s, cfg, &waits);
            if (!store) _exit(7);
            open = OpenObjects(store, s.entries);
            if (!open.Ok(s.packed)) _exit(4);
        } else {
            if (IfsSync(store) != 0) _exit(8);
            Report(fd, 'S', k);
        }
    }
    open.Close();
    if (IfsClose(store, nullptr) != 0) _exit(6);
    Report(fd, 'W', waits);
    _exit(0);
}

// The last "B k", "S k" and "W n" read from the writer so far.
struct Progress {
    int begun = 0, synced = 0, waits = 0;
    std::string partial;
    void Drain(int fd) {
        char buf[4096];
        for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;)
            partial.append(buf, static_cast<std::size_t>(r));
        std::size_t at;
        while ((at = partial.find('\n')) != std::string::npos) {
            char what = 0;
            int k = 0;
            if (std::sscanf(partial.c_str(), "%c %d", &what, &k) == 2) {
                if (what == 'B') begun = k;
                if (what == 'S') synced = k;
                if (what == 'W') waits = k;
            }
            partial.erase(0, at + 1);
        }
    }
};

TEST(StoreReaders, BesideALiveWriterAReaderReadsASyncPointWholeOrIsBusy) {
    TempDir dir;
    int rounds = 0, whole = 0, busy = 0, writer_waits = 0;
    for (bool packed : {false, true}) {
        const Subject s = MakeSubject(dir, packed, packed ? "live-packed.ifs" : "live-single.ifs");
        SCOPED_TRACE(s.what);
        if (HasFatalFailure()) return;
        constexpr int kLast = 90;
        const unsigned seed = packed ? 11 : 7;
        const std::vector<Model> at = SyncPoints(s, seed, kLast);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(pipe_fds[0]);
            Writer(s, seed, kLast, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        Progress p;
        int status = 0;
        bool ended = false;
        while (!ended) {
            ended = ::waitpid(writer, &status, WNOHANG) == writer;
            // A sync point the reader may see lies between the last one made
            // before it opened and the last one begun after it closed.
            p.Drain(pipe_fds[0]);
            const int from = p.synced;
            Reading r = ReadOnly(s);
            p.Drain(pipe_fds[0]);
            const int to = ended ? kLast : p.begun;
            ++rounds;
            if (r.error == kIfsErrBusy) {
                ++busy;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            ASSERT_EQ(r.error, 0) << "refused: " << r.why;
            ASSERT_TRUE(r.whole) << r.why;
            bool found = false;
            for (int k = from; k <= to && !found; ++k)
                found = Same(r.got, at[static_cast<std::size_t>(k)]);
            ASSERT_TRUE(found) << "a reader read no sync point from " << from << " to " << to;
            ++whole;
            // The writer gets its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        p.Drain(pipe_fds[0]);
        ::close(pipe_fds[0]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
        ASSERT_EQ(p.synced, kLast);
        writer_waits += p.waits;
        // Alone at last: the last sync point.
        Reading r = ReadOnly(s);
        ASSERT_EQ(r.error, 0) << r.why;
        ASSERT_TRUE(r.whole) << r.why;
        EXPECT_TRUE(Same(r.got, at[kLast]));
    }
    RecordProperty("reads", rounds);
    RecordProperty("whole", whole);
    RecordProperty("busy", busy);
    RecordProperty("writer_waits", writer_waits);
    // Both outcomes came up, again and again (on a slow machine fewer
    // reads come in while the writer is closed).
    EXPECT_GT(whole, 10);
    EXPECT_GT(busy, 10);
}

// The writer of a dead-writer round: `syncs` sync points, then changes that
// leave many pages of the sync point in the journal; reports "D 0" and waits
// to be killed.
[[noreturn]] void DyingWriter(const Subject& s, unsigned seed, int syncs, int fd) {
    IfsConfig* cfg = NewConfig(s);
    IfsStore* store = cfg ? IfsOpen(s.path.c_str(), cfg, 0) : nullptr;
    if (!store) _exit(3);
    Open open = OpenObjects(store, s.entries);
    if (!open.Ok(s.packed)) _exit(4);
    Model m;
    std::mt19937 rng(seed), cadence(seed + 1000);
    for (int k = 1; k <= syncs; ++k) {
        for (int gap = Gap(cadence); gap > 0; --gap)
            if (!Step(rng, &m, &open, s.max_record, s.packed)) _exit(5);
        if (IfsSync(store) != 0) _exit(8);
    }
    for (int i = 0; i < 300; ++i)
        if (!Step(rng, &m, &open, s.max_record, s.packed)) _exit(5);
    Report(fd, 'D', 0);
    for (;;)
        ::pause();
}

TEST(StoreReaders, ReadersOfADeadWritersStoreAreLetInAtItsSyncPointOrBusy) {
    TempDir dir;
    constexpr int kRounds = 24;
    constexpr int kReaders = 5;
    int whole = 0, busy = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool packed = round % 2 == 1;
        const Subject s = MakeSubject(dir, packed, "dead-" + std::to_string(round) + ".ifs");
        SCOPED_TRACE(s.what + ", round " + std::to_string(round));
        if (HasFatalFailure()) return;
        const unsigned seed = 100 + static_cast<unsigned>(round);
        const int syncs = 2 + round % 4;
        const Model want = SyncPoints(s, seed, syncs).back();

        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(report[0]);
            DyingWriter(s, seed, syncs, report[1]);
        }
        ::close(report[1]);
        char c[4];
        ASSERT_EQ(::read(report[0], c, 4), 4) << "the writer died early";
        ::close(report[0]);
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(std::filesystem::exists(s.path + "-journal"));

        // The readers start together once all are forked.
        int go[2], answers[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(answers), 0);
        std::vector<pid_t> readers;
        for (int i = 0; i < kReaders; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                ::close(answers[0]);
                char x;
                if (::read(go[0], &x, 1) != 0) _exit(2);
                const Reading r = ReadOnly(s);
                char line[200];
                int n;
                if (r.error == 0 && r.whole && Same(r.got, want))
                    n = std::snprintf(line, sizeof line, "whole\n");
                else if (r.error == kIfsErrBusy)
                    n = std::snprintf(line, sizeof line, "busy\n");
                else
                    n = std::snprintf(line, sizeof line, "error %d: %s%s\n", r.error, r.why.c_str(),
                                      r.error == 0 && r.whole ? " (torn)" : "");
                if (::write(answers[1], line, static_cast<std::size_t>(n)) != n) _exit(9);
                _exit(0);
            }
            readers.push_back(pid);
        }
        ::close(go[0]);
        ::close(answers[1]);
        ::close(go[1]);  // go
        std::string out;
        char buf[1024];
        for (ssize_t r; (r = ::read(answers[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(r));
        ::close(answers[0]);
        for (pid_t pid : readers) {
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        int answered = 0;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos;
             at = end + 1) {
            const std::string line = out.substr(at, end - at);
            ++answered;
            if (line == "whole")
                ++whole;
            else if (line == "busy")
                ++busy;
            else
                ADD_FAILURE() << "a reader: " << line;
        }
        EXPECT_EQ(answered, kReaders) << out;
        // Alone, a reader is let in at the sync point, and the journal is gone.
        const Reading r = ReadOnly(s);
        ASSERT_EQ(r.error, 0) << r.why;
        ASSERT_TRUE(r.whole) << r.why;
        EXPECT_TRUE(Same(r.got, want));
        EXPECT_FALSE(std::filesystem::exists(s.path + "-journal"));
        std::filesystem::remove(s.path);
    }
    RecordProperty("whole", whole);
    RecordProperty("busy", busy);
    EXPECT_GT(whole, 0);
}

// A reader's file cut under it (by whatever ignores the store's lock): the
// pages past the cut fail to read, as driver errors, and the process goes
// on; the pages before it still read. Single level and packed, the file
// read through its mapping before the cut.
TEST(StoreReaders, AFileCutUnderAReaderFailsItsReadsWithoutEndingTheProcess) {
    TempDir dir;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "single level");
        const std::string path = dir.File(packed ? "cut_packed" : "cut_single");
        const auto config = [packed] {
            return IfsConfigPtr(packed ? IfsConfigNew(12, 1024, 256, FileDriver())
                                       : IfsConfigNew(12, 512, 0, FileDriver()));
        };
        constexpr int kKeys = 3000;
        const auto key = [](int i) { return "key " + std::to_string(i * 7919 % 100003); };
        {
            IfsConfigPtr cfg = config();
            IfsStorePtr store(IfsCreate(path.c_str(), cfg.get(), packed ? 0 : kIfsInnermost));
            ASSERT_NE(store, nullptr);
            KeySetPtr set(KeySetCreateAt(store.get(), 1, 4));
            ASSERT_NE(set, nullptr);
            for (int i = 0; i < kKeys; ++i)
                ASSERT_EQ(KeySetAdd(set.get(), key(i).c_str(), static_cast<int>(key(i).size()), &i),
                          static_cast<std::uint32_t>(i + 1));
            ASSERT_EQ(KeySetClose(set.release(), nullptr), 0);
            ASSERT_EQ(IfsClose(store.release(), nullptr), 0);
        }
        IfsConfigPtr cfg = config();
        IfsStorePtr store(IfsOpen(path.c_str(), cfg.get(), kIfsReadOnly));
        ASSERT_NE(store, nullptr);
        KeySetPtr set(KeySetOpenAt(store.get(), 1));
        ASSERT_NE(set, nullptr);
        const auto found = [&](int i) {
            const std::string k = key(i);
            const std::uint8_t* r =
                KeySetFind(set.get(), k.c_str(), static_cast<int>(k.size()), 0, nullptr);
            return r != nullptr && le::Get32(r) == static_cast<std::uint32_t>(i);
        };
        for (int i = 0; i < kKeys; ++i)
            ASSERT_TRUE(found(i)) << i;
        const auto size = std::filesystem::file_size(path);
        ASSERT_GT(size, 8u * 4096);
        std::filesystem::resize_file(path, size / 2 / 4096 * 4096);
        int lost = 0;
        for (int i = 0; i < kKeys; ++i)
            lost += found(i) ? 0 : 1;
        EXPECT_GT(lost, 0);
        EXPECT_LT(lost, kKeys);
        EXPECT_EQ(IfsStoreError(store->outer ? store->outer : store.get()), kIfsErrIo);
        set.reset();
        EXPECT_EQ(IfsClose(store.release(), nullptr), kIfsErrIo);
    }
}

}  // namespace
