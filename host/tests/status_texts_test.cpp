/*
 * Checks a store that keeps status texts and result texts in two files and returns a number for
 * each saved text. The tests save through SaveStatus and SaveResult, read back by number, and in
 * one case damage the file directly to see what is refused. PELINAR_STATUS_DIR picks the
 * directory, so the fixture sets it before a test body runs. The last test adds a child process
 * that saves into the same files and reports its numbers through a fifo, so the parent can check
 * both processes against one numbering.
 */
#include "host/files/status_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "host/files/modules.h"
#include "host/tests/peer_util.h"
#include "host/tests/temp_dir.h"

namespace {

// dir_ is built before SetUp and removed after the test body, so a test starts with nothing saved
// and its first number is 1. SetUp also overwrites whatever the test before left in the variable.
class StatusTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("PELINAR_STATUS_DIR", dir_.path().c_str(), 1);
    }
    peer::TempDir dir_;
};

TEST_F(StatusTextsTest, StatusAndResultAreNumberedSeparatelyFromOne) {
    EXPECT_EQ(SaveStatus("http://a.example/"), 1);
    EXPECT_EQ(SaveStatus("http://b.example/"), 2);
    EXPECT_EQ(SaveResult("page line"), 1);
    // An empty text still uses up a number. It reads back as length 0, which differs from the -1
    // of a failed read.
    EXPECT_EQ(SaveStatus(""), 3);
    EXPECT_EQ(SaveResult("verdict line"), 2);
    char buf[kStatusTextBytes];
    EXPECT_EQ(GetStatus(2, buf), 17);
    EXPECT_STREQ(buf, "http://b.example/");
    EXPECT_EQ(GetResult(1, buf), 9);
    EXPECT_STREQ(buf, "page line");
    EXPECT_EQ(GetStatus(3, buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(StatusTextsTest, BadNumbersAndArgumentsFailWithoutWriting) {
    ASSERT_EQ(SaveStatus("one"), 1);
    char buf[kStatusTextBytes];
    // With one text saved, 2 is the first number past the end. The huge ones strain the position
    // arithmetic: at 1032 bytes a record, INT32_MAX needs an offset far beyond 32 bits. The 'x'
    // fill proves that the failed read itself stored the empty string.
    for (LONG n : {0, -1, 2, 1000000, INT32_MAX, INT32_MIN}) {
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(GetStatus(n, buf), -1) << n;
        EXPECT_EQ(buf[0], '\0') << n;
    }
    EXPECT_EQ(GetResult(1, buf), -1);  // no result saved yet
    EXPECT_EQ(GetStatus(1, nullptr), -1);
    EXPECT_EQ(SaveStatus(nullptr), -1);
    EXPECT_EQ(SaveResult(nullptr), -1);
    setenv("PELINAR_STATUS_DIR", (dir_.path() + "/missing/dir").c_str(), 1);
    EXPECT_EQ(SaveStatus("nowhere"), -1);
}

TEST_F(StatusTextsTest, LongTextsAreCutToTheLimitAndCopiedWithBounds) {
    const std::string exact(1023, 'e');
    const std::string longer(5000, 'l');
    ASSERT_EQ(SaveResult(exact.c_str()), 1);
    ASSERT_EQ(SaveResult(longer.c_str()), 2);
    // The reader's buffer is exactly the documented size: a guard after it
    // must survive.
    std::vector<char> area(kStatusTextBytes + 16, 'G');
    EXPECT_EQ(GetResult(1, area.data()), 1023);
    EXPECT_EQ(std::string(area.data()), exact);
    EXPECT_EQ(GetResult(2, area.data()), 1023);
    EXPECT_EQ(std::string(area.data()), longer.substr(0, 1023));
    for (std::size_t i = kStatusTextBytes; i < area.size(); ++i)
        ASSERT_EQ(area[i], 'G');
}

TEST_F(StatusTextsTest, DamagedOrTornRecordsAreRefusedAndTornTailIsReused) {
    ASSERT_EQ(SaveStatus("first"), 1);
    ASSERT_EQ(SaveStatus("second"), 2);
    const std::string file = dir_.path() + "/VtStatus.dat";
    // A crash in the middle of a third record leaves a partial tail.
    {
        // Two whole records take 2 * 1032 = 2064 bytes. The 100 bytes appended here begin a third
        // with number 3, length 10 and two letters, so number 3 must be neither readable nor
        // counted as used.
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const char junk[100] = {3, 0, 0, 0, 10, 0, 0, 0, 'p', 'a'};
        ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
        close(fd);
    }
    char buf[kStatusTextBytes];
    EXPECT_EQ(GetStatus(3, buf), -1);
    EXPECT_EQ(SaveStatus("third"), 3);  // written over the torn tail
    EXPECT_EQ(GetStatus(3, buf), 5);
    EXPECT_STREQ(buf, "third");
    // A damaged length or number is refused.
    struct Patch {
        long offset;
        unsigned char byte;
    };
    // Record 2 starts at byte 1032 with a four-byte number and a four-byte length, low byte first.
    // Patching the length's second byte turns 6 into 0x1006 = 4102, more than a record holds;
    // patching the first byte makes the number 9 instead of 2.
    for (Patch p : {Patch{1032 + 4 + 1, 0x10}, Patch{1032, 9}}) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(p.offset);
        f.put(static_cast<char>(p.byte));
        f.close();
        EXPECT_EQ(GetStatus(2, buf), -1) << p.offset;
    }
    EXPECT_EQ(GetStatus(1, buf), 5);
}

TEST_F(StatusTextsTest, WithoutTheVariableTheFilesAreInTheCurrentDirectory) {
    for (const char* unset_as : {"unset", "empty"}) {
        // Lives for one round, so both rounds number from 1 in a new directory, and the old
        // working directory comes back at the end.
        testfs::WorkDir work("status-cwd");
        ASSERT_FALSE(work.path().empty());
        if (std::string(unset_as) == "unset") {
            unsetenv("PELINAR_STATUS_DIR");
        } else {
            setenv("PELINAR_STATUS_DIR", "", 1);
        }
        EXPECT_EQ(SaveStatus("here"), 1) << unset_as;
        EXPECT_EQ(SaveResult("also here"), 1) << unset_as;
        EXPECT_TRUE(work.Exists("VtStatus.dat")) << unset_as;
        EXPECT_TRUE(work.Exists("VtResult.dat")) << unset_as;
        EXPECT_FALSE(dir_.Exists("VtStatus.dat")) << unset_as;
        char buf[kStatusTextBytes];
        EXPECT_EQ(GetResult(1, buf), 9) << unset_as;
        EXPECT_STREQ(buf, "also here") << unset_as;
    }
}

TEST_F(StatusTextsTest, ServedAsTheBuiltinStatusLibrary) {
    const HMODULE lib = LoadLibrary("vtapi.DLL");
    ASSERT_NE(lib, 0u);
    auto save = reinterpret_cast<SaveTextProc>(GetProcAddress(lib, "SaveResult"));
    auto get = reinterpret_cast<GetTextProc>(GetProcAddress(lib, "GetResult"));
    ASSERT_NE(save, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(save("through the module"), 1);
    char buf[kStatusTextBytes];
    EXPECT_EQ(get(1, buf), 18);
    EXPECT_STREQ(buf, "through the module");
    EXPECT_TRUE(FreeLibrary(lib));
}

// A child process saves texts from 4 threads while this process saves from
// 4 threads of its own, and 4 more threads of this process read every child
// text back by its number as soon as the child reports it.
TEST_F(StatusTextsTest, TwoProcessesOfFourThreadsEachShareTheNumbering) {
    constexpr int kEach = 60;
    const std::string fifo = dir_.File("numbers");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = peer::StartPeer({"save-texts", fifo, std::to_string(kEach)});
    ASSERT_GT(child, 0);

    std::mutex mutex;
    std::map<LONG, std::string> statuses, results;  // number -> id
    std::vector<std::string> faults;
    // Both processes' numbers go into the same maps, so emplace fails on a number given out twice,
    // whichever process got it.
    auto record = [&](bool status, LONG n, const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        auto& into = status ? statuses : results;
        if (n < 1 || !into.emplace(n, id).second)
            faults.push_back("number " + std::to_string(n) + " for " + id);
    };
    auto check = [&](bool status, LONG n, const std::string& id) {
        char buf[kStatusTextBytes];
        const LONG len = status ? GetStatus(n, buf) : GetResult(n, buf);
        const std::string want = peer::SampleText(id);
        if (len != static_cast<LONG>(want.size()) || want != buf) {
            std::lock_guard<std::mutex> lock(mutex);
            faults.push_back("text of " + id);
        }
    };

    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        savers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                for (bool status : {true, false}) {
                    const std::string id = "parent-" + std::to_string(t) + "-" + std::to_string(i) +
                                           (status ? "-s" : "-r");
                    const std::string text = peer::SampleText(id);
                    const LONG n = status ? SaveStatus(text.c_str()) : SaveResult(text.c_str());
                    record(status, n, id);
                    check(status, n, id);
                }
            }
        });
    }
    // The child's reports go to the readers as they arrive, while it saves on.
    struct Report {
        bool status;
        LONG n;
        std::string id;
    };
    std::deque<Report> reports;
    bool reports_done = false;
    std::condition_variable reported;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex);
                reported.wait(lock, [&] { return reports_done || !reports.empty(); });
                if (reports.empty()) return;
                const Report r = std::move(reports.front());
                reports.pop_front();
                // Must come before check, which locks the same mutex to note a fault and would
                // otherwise block on itself. It also lets the four readers read at the same time.
                lock.unlock();
                check(r.status, r.n, r.id);
            }
        });
    }
    std::FILE* in = std::fopen(fifo.c_str(), "r");
    if (in != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            char kind = 0;
            long n = 0;
            char id[200];
            if (std::sscanf(line, "%c %ld %199s", &kind, &n, id) != 3) {
                ADD_FAILURE() << "bad report: " << line;
                continue;
            }
            // Takes the mutex itself, so it has to run before the lock below.
            record(kind == 'S', static_cast<LONG>(n), id);
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back({kind == 'S', static_cast<LONG>(n), id});
            reported.notify_one();
        }
        std::fclose(in);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that a reader can't test the flag, miss the notification and then
        // sleep for good. Readers still empty the queue before they return.
        reports_done = true;
    }
    reported.notify_all();
    for (auto& th : readers)
        th.join();
    for (auto& th : savers)
        th.join();
    // Checked only after the joins: returning early would destroy joinable threads, which ends the
    // program.
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(peer::WaitPeer(child), 0);

    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    // Every number from 1 up was handed out exactly once.
    for (auto* numbers : {&statuses, &results}) {
        // 2 processes * 4 threads * 60 texts = 480 of each kind. 480 distinct numbers with least 1
        // and greatest 480 leave no gap.
        ASSERT_EQ(numbers->size(), static_cast<std::size_t>(8 * kEach));
        EXPECT_EQ(numbers->begin()->first, 1);
        EXPECT_EQ(numbers->rbegin()->first, 8 * kEach);
    }
}

}  // namespace
