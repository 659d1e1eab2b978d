/*
 * Checks that the four status functions are bound from the library together or not at all, and
 * that calls reach the right one by selector: 1 for status texts, 2 for result texts. The tests
 * alter the table of built-in modules, load the library through it and then call through the bound
 * functions. That table and the binding outlive a single test, so the fixture puts both back
 * afterwards. Each test also gets its own temporary directory, named in the environment before
 * anything is loaded.
 */
#include "search/bridge/status_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/files/status_texts.h"
#include "host/kernel/last_error.h"
#include "host/tests/temp_dir.h"

namespace {

// Returns a number unlike the one from FakeSave, so a result shows which kind of function was
// reached.
LONG FakeGet(LONG, char*) {
    return 4242;
}
LONG FakeSave(const char*) {
    return 4343;
}

class StatusLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        setenv("PELINAR_STATUS_DIR", dir_.c_str(), 1);
    }
    // The binding goes first, so that no test's functions stay bound while the table changes.
    // Registering the real four again then replaces any fakes a test left under this name.
    void TearDown() override {
        UnloadStatusLibrary();
        RestoreBuiltinModules();
        RegisterBuiltinModule(kStatusLibraryName,
                              {{"SaveStatus", reinterpret_cast<FARPROC>(&SaveStatus)},
                               {"SaveResult", reinterpret_cast<FARPROC>(&SaveResult)},
                               {"GetStatus", reinterpret_cast<FARPROC>(&GetStatus)},
                               {"GetResult", reinterpret_cast<FARPROC>(&GetResult)}});
    }
    // Without a binding a get returns 0 and a save returns -1, for both selectors. The preset text
    // shows that a get does not write to the buffer either.
    static void ExpectUnbound() {
        char buf[kStatusTextBytes] = "untouched";
        EXPECT_FALSE(StatusFunctionsBound());
        for (LONG sel : {1, 2}) {
            EXPECT_EQ(CallStatusGet(1, buf, sel), 0);
            EXPECT_EQ(CallStatusSave("x", sel), -1);
        }
        EXPECT_STREQ(buf, "untouched");
    }
    testfs::TempDir tmp_{"pelstatus"};
    std::string dir_;
};

TEST_F(StatusLibraryTest, BindsAllFourAndCallsThemBySelector) {
    ExpectUnbound();
    const HMODULE lib = LoadStatusLibrary();
    ASSERT_NE(lib, 0u);
    EXPECT_EQ(LoadStatusLibrary(), lib);  // already loaded: the same handle
    EXPECT_TRUE(StatusFunctionsBound());
    EXPECT_EQ(CallStatusSave("http://a.example/", 1), 1);
    // Results are numbered apart from statuses: this first result gets 1 although a status already
    // has 1, and the next status gets 2.
    EXPECT_EQ(CallStatusSave("result line", 2), 1);
    EXPECT_EQ(CallStatusSave("http://b.example/", 1), 2);
    char buf[kStatusTextBytes];
    // A get returns the length of the text, here 17 characters.
    EXPECT_EQ(CallStatusGet(2, buf, 1), 17);
    EXPECT_STREQ(buf, "http://b.example/");
    EXPECT_EQ(CallStatusGet(1, buf, 2), 11);
    EXPECT_STREQ(buf, "result line");
    EXPECT_EQ(CallStatusGet(9, buf, 2), -1);  // no such record
    // An unknown selector answers as if nothing were bound, so its get gives 0, while a missing
    // record gives -1.
    for (LONG sel : {0, 3, -1}) {
        EXPECT_EQ(CallStatusGet(1, buf, sel), 0) << sel;
        EXPECT_EQ(CallStatusSave("x", sel), -1) << sel;
    }
    UnloadStatusLibrary();
    ExpectUnbound();
    UnloadStatusLibrary();  // twice is harmless
}

TEST_F(StatusLibraryTest, LibraryLackingOneFunctionLeavesAllFourUnbound) {
    const char* names[] = {"GetStatus", "GetResult", "SaveStatus", "SaveResult"};
    for (const char* missing : names) {
        SCOPED_TRACE(missing);
        // Restoring first brings back the function removed in the previous round, so exactly one
        // is lacking each time.
        RestoreBuiltinModules();
        RemoveBuiltinFunction(kStatusLibraryName, missing);
        EXPECT_EQ(LoadStatusLibrary(), 0u);
        ExpectUnbound();
    }
    // The failed binding did not keep the library loaded: one load of our
    // own is the only one to free.
    RestoreBuiltinModules();
    const HMODULE own = LoadLibrary(kStatusLibraryName);
    ASSERT_NE(own, 0u);
    EXPECT_TRUE(FreeLibrary(own));
    // Had a failed load above kept a reference, this second free would succeed.
    EXPECT_FALSE(FreeLibrary(own));
}

TEST_F(StatusLibraryTest, ATestLibraryWithoutGetResultIsRefusedWhole) {
    RegisterBuiltinModule(kStatusLibraryName, {{"SaveStatus", reinterpret_cast<FARPROC>(&FakeSave)},
                                               {"SaveResult", reinterpret_cast<FARPROC>(&FakeSave)},
                                               {"GetStatus", reinterpret_cast<FARPROC>(&FakeGet)}});
    EXPECT_EQ(LoadStatusLibrary(), 0u);
    ExpectUnbound();
    // The complete test library binds, and its functions are the ones called.
    RegisterBuiltinModule(kStatusLibraryName, {{"SaveStatus", reinterpret_cast<FARPROC>(&FakeSave)},
                                               {"SaveResult", reinterpret_cast<FARPROC>(&FakeSave)},
                                               {"GetStatus", reinterpret_cast<FARPROC>(&FakeGet)},
                                               {"GetResult", reinterpret_cast<FARPROC>(&FakeGet)}});
    ASSERT_NE(LoadStatusLibrary(), 0u);
    char buf[kStatusTextBytes];
    // Selector 2 leads to GetResult, the entry that was lacking before.
    EXPECT_EQ(CallStatusGet(1, buf, 2), 4242);
    EXPECT_EQ(CallStatusSave("x", 1), 4343);
}

TEST_F(StatusLibraryTest, MissingLibraryLoadsNothing) {
    RemoveBuiltinModule(kStatusLibraryName);
    EXPECT_EQ(LoadStatusLibrary(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    ExpectUnbound();
}

TEST_F(StatusLibraryTest, SaversOnFourThreadsGetUniqueNumbers) {
    ASSERT_NE(LoadStatusLibrary(), 0u);
    constexpr int kEach = 50;
    std::mutex mutex;
    std::set<LONG> numbers;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = "t" + std::to_string(t) + " i" + std::to_string(i);
                const LONG n = CallStatusSave(text.c_str(), 1);
                char buf[kStatusTextBytes];
                // Reading back takes place outside the lock, so it overlaps with saves on the
                // other threads. The mutex guards only the set of numbers.
                EXPECT_EQ(CallStatusGet(n, buf, 1), static_cast<LONG>(text.size()));
                EXPECT_EQ(text, buf);
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_TRUE(numbers.insert(n).second) << n;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(numbers.size(), 4u * kEach);
    EXPECT_EQ(*numbers.begin(), 1);
    // 200 distinct numbers with 1 as the lowest and 200 as the highest leave no gaps.
    EXPECT_EQ(*numbers.rbegin(), 4 * kEach);
}

}  // namespace
