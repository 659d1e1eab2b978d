/*
 * Checks the table of built-in modules through the calls a program makes: LoadLibrary,
 * GetProcAddress and FreeLibrary. Each test names a module, loads it to get a handle and looks
 * functions up through that handle. The table outlives a single test, so hiding and unregistering
 * are told apart by whether RestoreBuiltinModules brings the entry back. Failures are checked by
 * their last-error code as well as by the empty result.
 */
#include "host/files/modules.h"

#include <gtest/gtest.h>

#include "host/kernel/last_error.h"

namespace {

int Seven() {
    return 7;
}
int Eight() {
    return 8;
}

class ModulesTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends the test early, so a module or function hidden by one test is
    // visible again in the next.
    void TearDown() override { RestoreBuiltinModules(); }
};

TEST_F(ModulesTest, LoadsByNameWithoutCaseOrDirectoryAndCountsLoads) {
    RegisterBuiltinModule("probe.dll", {{"Seven", reinterpret_cast<FARPROC>(&Seven)},
                                        {"Eight", reinterpret_cast<FARPROC>(&Eight)}});
    const HMODULE a = LoadLibrary("PROBE.DLL");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(LoadLibrary("C:\\Windows\\System\\probe"), a);  // ".dll" added, directory ignored
    auto seven = reinterpret_cast<int (*)()>(GetProcAddress(a, "Seven"));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven(), 7);
    EXPECT_EQ(GetProcAddress(a, "seven"), nullptr);  // function names keep their case
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Two loads returned the same handle, so this takes the count from 2 to 1 and the next
    // FreeLibrary takes it to 0.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(a, "Eight"), nullptr);  // one load still counts
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetProcAddress(a, "Eight"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(a));
    // Loaded again, it gets a new handle; the freed one stays dead.
    const HMODULE again = LoadLibrary("probe.dll");
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, a);
    EXPECT_EQ(GetProcAddress(a, "Eight"), nullptr);
    EXPECT_NE(GetProcAddress(again, "Eight"), nullptr);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModulesTest, MissingModulesAndHiddenOnes) {
    for (const char* name :
         {"rasapi32.dll", "nothing.dll", "", static_cast<const char*>(nullptr)}) {
        // Cleared in each round, so that the code left by the round before cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(name), 0u) << (name ? name : "null");
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    RegisterBuiltinModule("probe2.dll", {{"Seven", reinterpret_cast<FARPROC>(&Seven)}});
    RemoveBuiltinModule("Probe2.dll");
    EXPECT_EQ(LoadLibrary("probe2.dll"), 0u);
    RestoreBuiltinModules();
    const HMODULE m = LoadLibrary("probe2.dll");
    ASSERT_NE(m, 0u);
    // Hidden while a handle is held: the handle stays valid, so the error is about the function,
    // and the same handle finds it again after the restore.
    RemoveBuiltinFunction("probe2.dll", "Seven");
    EXPECT_EQ(GetProcAddress(m, "Seven"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    RestoreBuiltinModules();
    EXPECT_NE(GetProcAddress(m, "Seven"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, AnUnregisteredModuleNoLongerLoadsNorAnswers) {
    RegisterBuiltinModule("probe3.dll", {{"Seven", reinterpret_cast<FARPROC>(&Seven)}});
    const HMODULE m = LoadLibrary("probe3.dll");
    ASSERT_NE(m, 0u);
    UnregisterBuiltinModule("PROBE3");
    EXPECT_EQ(GetProcAddress(m, "Seven"), nullptr) << "a handle still held finds nothing";
    EXPECT_EQ(LoadLibrary("probe3.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    RestoreBuiltinModules();
    EXPECT_EQ(LoadLibrary("probe3.dll"), 0u) << "not merely hidden";
    // The load made before the module was unregistered can still be released.
    EXPECT_TRUE(FreeLibrary(m));
    UnregisterBuiltinModule("never-registered.dll");
    UnregisterBuiltinModule(nullptr);
}

TEST_F(ModulesTest, StatusLibraryIsBuiltIn) {
    const HMODULE m = LoadLibrary("VtApi.dll");
    ASSERT_NE(m, 0u);
    for (const char* fn : {"SaveStatus", "SaveResult", "GetStatus", "GetResult"}) {
        EXPECT_NE(GetProcAddress(m, fn), nullptr) << fn;
    }
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
