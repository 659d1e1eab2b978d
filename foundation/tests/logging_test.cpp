/*
 * Exercises the logging library from its pure formatting functions up to its running log thread,
 * and checks the exact bytes that reach the log files. The format tests build a record by hand and
 * compare the returned text. The fixture tests go through one cycle: LogStart names the default
 * file and starts the thread, a mode call chooses the categories, LogPost queues records, and
 * LogStop has them written before the file is read back. Mode, default file name and thread are
 * state shared by the whole process, so the fixture resets it around each test. The failing thread
 * start is tried in a child process.
 */
#include "foundation/log/logging.h"
#include "host/kernel/clock.h"
#include "host/kernel/threads.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// POSIX leaves this declaration to the program; posix_spawn below needs it to hand the current
// environment to the child.
extern char** environ;

namespace {

// TearDown runs before the members are destroyed, so the log thread has ended by the time tmp_
// goes away. Its LogStop is harmless after a test that has already stopped the log, because a
// second stop does nothing.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        LogAllOff();
    }
    void TearDown() override {
        LogStop();
        LogAllOff();
    }
    // An empty name gives the directory with a trailing separator, which the file name length test
    // relies on.
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Gives an empty string for a file that cannot be opened as well as for an empty one, so tests
    // that care about absence ask fs::exists instead. Binary mode keeps the bytes as written.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testfs::TempDir tmp_{"log_test"};
    fs::path dir_;
};

// The fixed thread number 0x1a2b shows up in the expected headers as lower-case hex, "1a2b".
LogRecord Record(std::uint32_t header, std::uint32_t body, const std::string& data,
                 const std::string& category = "WEB_ERRORS") {
    LogRecord r;
    r.thread = 0x1a2b;
    r.data = data;
    r.header_flags = header;
    r.body_flags = body;
    r.category = category;
    return r;
}

const LogTime kTime{2026, 3, 5, 7, 4, 9, 31};

}  // namespace

TEST(LogFormat, HeaderAndBodyBytes) {
    struct Case {
        std::uint32_t header;
        std::string category;
        std::string expected;
    };
    // The header flags are bits: 1 prints the date, 2 the time, 4 the thread and 8 the category,
    // so 15 prints them all and 0 drops the header together with its leading blank line. A field
    // that is off leaves blanks of its own width, except the thread at the end of the line. The
    // category is right-aligned in 20 columns and cut there, so "A_CATEGORY_LONGER_THAN_TWENTY"
    // becomes "A_CATEGORY_LONGER_TH".
    const Case cases[] = {
        {0, "WEB_ERRORS", "body text\n"},
        {15, "WEB_ERRORS",
         "\n--->           WEB_ERRORS   03/05/26 07:04:09.031   Thread: 1a2b\nbody text\n"},
        {8, "A_CATEGORY_LONGER_THAN_TWENTY",
         "\n---> A_CATEGORY_LONGER_TH                           \nbody text\n"},
        {1, "X", "\n--->                        03/05/26                \nbody text\n"},
        {4, "X", "\n--->                                                Thread: 1a2b\nbody text\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogRecordText(Record(c.header, 2, "body text", c.category), kTime), c.expected)
            << "header flags " << c.header;
    }
}

TEST(LogFormat, HexDumpLines) {
    // Ten letters 41 to 4A, then the values 0A to 13: one full line of 16 bytes and a short one of
    // 4, with the offset 000010 in hex.
    std::string data20;
    for (int i = 0; i < 20; ++i)
        data20.push_back(static_cast<char>(i < 10 ? 'A' + i : i));
    const std::string expected20 =
        "  000000   41 42 43 44 45 46 47 48   49 4A 0A 0B 0C 0D 0E 0F |ABCDEFGHIJ......|\n"
        "  000010   10 11 12 13                                       |....            |\n";
    std::string out;
    LogHexDump(&out, data20.data(), data20.size());
    EXPECT_EQ(out, expected20);

    // Exactly 16 bytes, so no empty second line may follow. The last three mark the edge of the
    // printable range: 7E is shown as itself, while 7F and FF become dots.
    const std::string data16 = "0123456789 {}~\x7f\xff";
    out.clear();
    LogHexDump(&out, data16.data(), data16.size());
    EXPECT_EQ(out,
              "  000000   30 31 32 33 34 35 36 37   38 39 20 7B 7D 7E 7F FF |0123456789 {}~..|\n");

    // Every line has the same width, whatever its length.
    for (std::size_t n = 1; n <= 16; ++n) {
        // LogHexDump appends to the string, so it is emptied for each length. The 80 characters
        // are 11 for the offset, 50 for the two hex groups with the gap between them, 18 for the
        // text with its bars, and the line feed.
        out.clear();
        LogHexDump(&out, data16.data(), n);
        EXPECT_EQ(out.size(), 80u) << n;
    }
    // A whole record: header, dump, then the closing line feed.
    EXPECT_EQ(LogRecordText(Record(0, 1, "AB"), kTime),
              "  000000   41 42                                             |AB              |\n"
              "\n");
}

// Mode 0 silences everything and mode 1 lets everything through. Mode 2 lets through categories
// that were switched on by a call or that exist as environment variables, whatever the letter
// case. An empty value is enough: GENERAL is set to "" here, and the null and empty categories,
// which count as General, are on.
TEST_F(LogTest, FilterByModeAndCategory) {
    ::setenv("Mixed_Case_Cat", "1", 1);
    ::unsetenv("NOT_SET_CATEGORY");
    ::setenv("GENERAL", "", 1);
    ASSERT_EQ(LogStart(Path("f.log").c_str()), 1);
    struct Case {
        const char* category;
        int mode0, mode1, mode2;  // LogIsOff under each mode
    };
    const Case cases[] = {
        {"mixed_case_cat", 1, 0, 0},   {"MIXED_CASE_CAT", 1, 0, 0}, {"Mixed_Case_Cat", 1, 0, 0},
        {"not_set_category", 1, 0, 1}, {nullptr, 1, 0, 0},          {"", 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string name = c.category ? c.category : "(null)";
        LogAllOff();
        EXPECT_EQ(LogIsOff(c.category), c.mode0) << name;
        LogAllOn();
        EXPECT_EQ(LogIsOff(c.category), c.mode1) << name;
        // Enabling a category that no case uses moves the filter to mode 2 without touching the
        // answers for the names under test.
        LogEnableCategory("unrelated");  // mode 2
        EXPECT_EQ(LogIsOff(c.category), c.mode2) << name;
    }
    // Switches made by the library itself override the environment.
    EXPECT_EQ(LogDisableCategory("MIXED_case_cat"), 0);
    // Still in mode 2 from the last pass of the loop. The variable Mixed_Case_Cat is still set, so
    // only the disabling call can account for this 1.
    EXPECT_EQ(LogIsOff("Mixed_Case_Cat"), 1);
    EXPECT_EQ(LogEnableCategory("Not_Set_Category"), 0);
    EXPECT_EQ(LogIsOff("not_set_category"), 0);
    EXPECT_EQ(LogDisableCategory(nullptr), 0);
    // Disabling the null category switches off the empty name and "general" too, since all three
    // stand for the same category.
    EXPECT_EQ(LogIsOff(""), 1);
    EXPECT_EQ(LogIsOff("general"), 1);
    ::unsetenv("Mixed_Case_Cat");
    ::unsetenv("GENERAL");
}

TEST_F(LogTest, OnlySwitchedOnCategoriesReachTheFile) {
    ::setenv("LOGTEST_FROM_ENV", "on", 1);
    ASSERT_EQ(LogStart(Path("cat.log").c_str()), 1);
    LogEnableCategory("test");  // mode 2
    // "test" is on by call and "logtest_from_env" by its variable. "TEST" passes because case is
    // ignored, yet the header prints it as the caller spelled it. "other" and null are dropped,
    // the latter as long as no GENERAL variable exists.
    const char* cats[] = {"test", "other", "logtest_from_env", "TEST", nullptr};
    for (const char* c : cats) {
        const std::string msg = std::string("msg-") + (c ? c : "null");
        LogPost(nullptr, msg.data(), msg.size(), 8, 2, c);
    }
    LogStop();
    EXPECT_EQ(Read(Path("cat.log")),
              "\n--->                 test                           \nmsg-test\n"
              "\n--->     logtest_from_env                           \nmsg-logtest_from_env\n"
              "\n--->                 TEST                           \nmsg-TEST\n");
    ::unsetenv("LOGTEST_FROM_ENV");
}

TEST_F(LogTest, NullCategoryIsPrintedGeneral) {
    ASSERT_EQ(LogStart(Path("g.log").c_str()), 1);
    LogAllOn();
    // Body flags 0 give plain text, just as 2 does; only the category name is of interest here.
    LogPost(nullptr, "x", 1, 8, 0, nullptr);
    LogPost(nullptr, "y", 1, 8, 0, "");
    LogStop();
    EXPECT_EQ(Read(Path("g.log")),
              "\n--->              General                           \nx\n"
              "\n--->              General                           \ny\n");
}

TEST_F(LogTest, RecordNamesItsOwnFileAndUnwritableFileIsSkipped) {
    ASSERT_EQ(LogStart(Path("default.log").c_str()), 1);
    LogAllOn();
    const std::string other = Path("other.log");
    // The parent folder does not exist and must not be created by the log. The record posted after
    // this one shows that a failed open does not end the log thread.
    const std::string bad = Path("no_such_dir/x.log");
    LogPost(other.c_str(), "one", 3, 0, 0, "C");
    LogPost(bad.c_str(), "lost", 4, 0, 0, "C");
    LogPost(nullptr, "two", 3, 0, 0, "C");
    LogStop();
    EXPECT_EQ(Read(other), "one\n");
    EXPECT_EQ(Read(Path("default.log")), "two\n");
    EXPECT_FALSE(fs::exists(bad));
}

TEST_F(LogTest, PostsWithoutThreadAreDroppedAndStartTwiceFails) {
    LogAllOn();
    LogPost(nullptr, "nobody", 6, 15, 0, "C");  // no thread: freed, not leaked
    EXPECT_EQ(LogThreadId(), 0u);
    ASSERT_EQ(LogStart(Path("s.log").c_str()), 1);
    EXPECT_NE(LogThreadId(), 0u);
    // A refused second start leaves the running log alone: the next record still goes to s.log,
    // and s2.log never appears.
    EXPECT_EQ(LogStart(Path("s2.log").c_str()), 0);
    LogPost(nullptr, "kept", 4, 0, 0, "C");
    LogStop();
    EXPECT_EQ(LogThreadId(), 0u);
    LogPost(nullptr, "after", 5, 0, 0, "C");
    LogStop();  // a second stop does nothing
    EXPECT_EQ(Read(Path("s.log")), "kept\n");
    EXPECT_FALSE(fs::exists(Path("s2.log")));
}

TEST_F(LogTest, ThreadHandleIsTheRunningLogThreads) {
    EXPECT_EQ(LogThreadHandle(), 0u);
    ASSERT_EQ(LogStart(Path("handle.log").c_str()), 1);
    const HANDLE h = LogThreadHandle();
    ASSERT_NE(h, 0u);
    // A zero timeout only polls. WAIT_TIMEOUT means the handle is not signalled, so the thread is
    // still running.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // A stored handle is what the accessor gives; the stop still waits for
    // the thread that was started, so the record is written when it returns.
    LogSetThreadHandle(h + 1000);
    EXPECT_EQ(LogThreadHandle(), h + 1000);
    LogAllOn();
    LogPost(nullptr, "z", 1, 0, 0, "C");
    LogStop();
    EXPECT_EQ(LogThreadHandle(), 0u);
    EXPECT_EQ(Read(Path("handle.log")), "z\n");
}

// A log file in a folder that does not exist is no reason to refuse the
// start: records name their own files, and those the default file would get
// are dropped. A log thread that cannot start is: 0, and nothing runs.
TEST_F(LogTest, StartFailsOnlyWhenTheThreadCannotStart) {
    ASSERT_EQ(LogStart(Path("no_such_dir/x.log").c_str()), 1);
    LogAllOn();
    LogPost(nullptr, "lost", 4, 0, 0, "C");
    LogPost(Path("named.log").c_str(), "kept", 4, 0, 0, "C");
    LogStop();
    EXPECT_FALSE(fs::exists(Path("no_such_dir")));
    EXPECT_EQ(Read(Path("named.log")), "kept\n");

    // The filter that blocks thread creation cannot be taken off again and would spoil later tests
    // in this process, so a fresh copy of this program runs the one test. The variable has to be
    // set before the spawn, which passes on the environment, and is removed afterwards so that the
    // child test skips itself when this process reaches it.
    const std::string out = Path("child.txt");
    setenv("PEL_LOG_CHILD_OUT", out.c_str(), 1);
    const char* argv[] = {"/proc/self/exe", "--gtest_filter=LogStartChild.NoThreadCanStart",
                          "--gtest_brief=1", nullptr};
    pid_t child = 0;
    const int rc =
        posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
    unsetenv("PEL_LOG_CHILD_OUT");
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The exit status alone proves little, as the child ends with 0 even when it could not install
    // the filter. In that case the text is "no filter" and this comparison fails.
    EXPECT_EQ(Read(out), "start 0 id 0 handle 0 file no");
}

TEST_F(LogTest, MkLogSzCutsLongMessages) {
    const std::string big(10000, 'u');
    const char* text = MkLogSz("ParseUrl failed ... URL:\n %s", big.c_str());
    // One byte of the buffer is kept for the terminating null, so the cut text is still a valid C
    // string.
    EXPECT_EQ(std::strlen(text), kLogMessageSize - 1);
    EXPECT_EQ(std::string(text, 26), "ParseUrl failed ... URL:\n ");
    EXPECT_STREQ(MkLogSz("%d-%s", 42, "x"), "42-x");
    // Compares addresses, not text. A result is therefore good only until the next MkLogSz call on
    // the same thread.
    EXPECT_EQ(MkLogSz("a"), MkLogSz("b"));  // one buffer per thread
}

TEST_F(LogTest, DefaultFileNameIsCutAndDefaults) {
    const std::string dir = Path("");
    // Pads the path to exactly kLogFileNameLength characters, the longest name kept; the 40 added
    // below must be cut off. The temporary directory's path has to be shorter than the limit, as
    // the subtraction is unsigned.
    const std::string kept = dir + std::string(kLogFileNameLength - dir.size(), 'n');
    const std::string long_name = kept + std::string(40, 'x');
    ASSERT_EQ(LogStart(long_name.c_str()), 1);
    LogAllOn();
    LogPost(nullptr, "a", 1, 0, 0, "C");
    LogStop();
    EXPECT_EQ(Read(kept), "a\n");

    // No name: "file.log" in the current directory.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    ASSERT_EQ(LogStart(""), 1);
    LogPost(nullptr, "b", 1, 0, 0, "C");
    LogSetFileName("second.log");
    LogStop();
    ASSERT_EQ(LogStart("third.log"), 1);
    // A null name brings back "file.log". No record is posted while "third.log" is the default, so
    // that file is never created, and "c" can only go to file.log.
    LogSetFileName(nullptr);
    LogPost(nullptr, "c", 1, 0, 0, "C");
    LogStop();
    fs::current_path(before);
    // A record takes the default name in force when it is written, so "b"
    // lies in one of the two files.
    const std::string first = Read(Path("file.log"));
    const std::string second = Read(Path("second.log"));
    EXPECT_TRUE(first == "b\nc\n" || (first == "c\n" && second == "b\n")) << first << second;
    EXPECT_FALSE(fs::exists(Path("third.log")));
}

// Records from different threads may mix in the file, but those of one thread must keep their
// order, and no record may be split by another.
TEST_F(LogTest, EightThreadsKeepEveryRecordWholeAndInOrder) {
    const std::string file = Path("threads.log");
    ASSERT_EQ(LogStart(file.c_str()), 1);
    LogAllOn();
    constexpr int kThreads = 8;
    constexpr int kPosts = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i) {
                // Each thread reuses one buffer for all its messages, so the checks below pass
                // only if LogPost has taken its own copy of the text before it returns.
                const char* msg = MkLogSz("t%d n%d %s", t, i, "payload-payload-payload");
                LogPost(nullptr, msg, std::strlen(msg), 15, 2, "WEB_ERRORS");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    LogStop();

    std::ifstream in(file);
    std::string line;
    std::map<int, int> next;  // thread -> next number expected
    int headers = 0, bodies = 0;
    // The eleven blanks are one separator plus ten of padding, since WEB_ERRORS fills 10 of the 20
    // columns.
    const std::regex kHeader(
        "---> {11}WEB_ERRORS   \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}   Thread: "
        "[0-9a-f]+");
    while (std::getline(in, line)) {
        // Every header starts with a line feed, which reads back as an empty line.
        if (line.empty()) continue;
        if (line.rfind("---> ", 0) == 0) {
            ++headers;
            EXPECT_TRUE(std::regex_match(line, kHeader)) << line;
            continue;
        }
        int t = -1, n = -1;
        char tail[64] = "";
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d n%d %63s", &t, &n, tail), 3) << line;
        EXPECT_STREQ(tail, "payload-payload-payload");
        // A thread seen for the first time starts at 0, the value the map gives a new key. A lost,
        // repeated or swapped record breaks the count at once.
        EXPECT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
        ++bodies;
    }
    EXPECT_EQ(headers, kThreads * kPosts);
    EXPECT_EQ(bodies, kThreads * kPosts);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kPosts);
}

namespace {

// 2026-03-05 07:04:09.031 UTC.
class FixedClock : public host::HostClock {
  public:
    DWORD TickCount() override { return 1; }
    std::int64_t UnixTimeMs() override { return 1772694249031LL; }
};

}  // namespace

// The header's date, time and thread are the system's own: the local time
// the host's clock gives, and the id GetCurrentThreadId gives the posting
// thread (the id every other part of the programs knows it by).
TEST_F(LogTest, HeaderShowsTheHostClockAndThreadId) {
    const char* old_tz = ::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved_tz = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    FixedClock clock;
    host::SetHostClockForTest(&clock);
    ASSERT_EQ(LogStart(Path("h.log").c_str()), 1);
    LogAllOn();
    DWORD poster = 0;
    std::thread t([&poster] {
        // Read on the posting thread itself, and used only after the join, so there is no race on
        // poster.
        poster = GetCurrentThreadId();
        LogPost(nullptr, "x", 1, 7, 0, "C");
    });
    t.join();
    LogStop();
    // The clock lives on this stack frame, so it is withdrawn before the function ends, and only
    // after LogStop has ended the thread that might ask it for the time.
    host::SetHostClockForTest(nullptr);
    if (old_tz)
        ::setenv("TZ", saved_tz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    char thread[32];
    // Flags 7 leave out the category, so the expected line has blanks in its place and ends with
    // this thread id in hex.
    std::snprintf(thread, sizeof thread, "Thread: %x", static_cast<unsigned>(poster));
    EXPECT_EQ(
        Read(Path("h.log")),
        std::string("\n--->                        03/05/26 07:04:09.031   ") + thread + "\nx\n");
}

namespace {

// Makes every later thread creation of this process fail as when the system
// has no room for one (clone and clone3 answer EAGAIN). False where it
// cannot be done.
bool RefuseNewThreads() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    // The filter is written for two architectures only; elsewhere the child reports "no filter".
    return false;
#endif
    // Jump counts are the instructions to skip. System call numbers depend on the architecture, so
    // a call made under another one is let through before its number is looked at. For clone, the
    // fifth instruction skips two and lands on the last, which answers EAGAIN; clone3 skips one
    // from the sixth and lands there too. Any other number falls through to the allow before it.
    // Adding an instruction means recounting these jumps.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel accepts a filter only once no_new_privs is set, so the order
    // of the two calls matters.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// Runs only as the child of StartFailsOnlyWhenTheThreadCannotStart. It ends
// with _exit: the sanitizers' own work at exit needs threads too.
TEST(LogStartChild, NoThreadCanStart) {
    const char* out = std::getenv("PEL_LOG_CHILD_OUT");
    // In an ordinary run of the whole program the variable is absent and the test must do nothing,
    // because the filter and _exit would end the run for the tests after it.
    if (out == nullptr) GTEST_SKIP() << "runs as a child process only";
    const std::string log = std::string(out) + ".log";
    std::string result = "no filter";
    if (RefuseNewThreads()) {
        const int started = LogStart(log.c_str());
        // With everything switched on, the category filter cannot be what drops the record; it is
        // lost because no thread exists.
        LogAllOn();
        LogPost(nullptr, "nobody", 6, 0, 0, "C");
        LogStop();  // nothing runs: returns at once
        result = "start " + std::to_string(started) + " id " + std::to_string(LogThreadId()) +
                 " handle " + std::to_string(LogThreadHandle()) + " file " +
                 (fs::exists(log) ? "yes" : "no");
    }
    // The temporary stream is closed at the end of this statement, which puts the text on disk.
    // That matters because _exit runs no destructors and flushes no buffers, which is also why
    // fflush comes next.
    std::ofstream(out) << result;
    std::fflush(nullptr);
    _exit(0);
}
