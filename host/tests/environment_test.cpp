#include "host/files/environment.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/kernel/last_error.h"

namespace {

// Sets a variable for one test and removes it at the end.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
};

TEST(EnvironmentTest, GetEnvironmentVariableFillsOrSaysWhatItNeeds) {
    ScopedVariable v("PEL_ENV_TEST_VALUE", "a=b c");  // 5 characters
    struct Case {
        const char* name;
        DWORD size;          // buffer size given
        DWORD rc;            // result
        DWORD error;         // last error
        const char* buffer;  // buffer afterwards ("#" marks untouched)
    };
    const Case cases[] = {
        {"PEL_ENV_TEST_VALUE", 64, 5, ERROR_SUCCESS, "a=b c"},
        {"PEL_ENV_TEST_VALUE", 6, 5, ERROR_SUCCESS, "a=b c"},  // just fits with its NUL
        {"PEL_ENV_TEST_VALUE", 5, 6, ERROR_SUCCESS, "#"},      // one short: the size it needs
        {"PEL_ENV_TEST_VALUE", 0, 6, ERROR_SUCCESS, "#"},
        {"pel_env_test_value", 64, 0, ERROR_ENVVAR_NOT_FOUND, "#"},  // names compare exactly
        {"PEL_ENV_NOT_SET", 64, 0, ERROR_ENVVAR_NOT_FOUND, "#"},
        {nullptr, 64, 0, ERROR_ENVVAR_NOT_FOUND, "#"},
    };
    for (const Case& c : cases) {
        char buffer[64] = "#";
        SetLastError(12345);
        EXPECT_EQ(GetEnvironmentVariableA(c.name, buffer, c.size), c.rc) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        EXPECT_STREQ(buffer, c.buffer) << c.size;
    }
    // A null buffer asks for the size alone.
    EXPECT_EQ(GetEnvironmentVariableA("PEL_ENV_TEST_VALUE", nullptr, 0), 6u);
}

TEST(EnvironmentTest, AnEmptyValueIsSetNotMissing) {
    ScopedVariable v("PEL_ENV_TEST_EMPTY", "");
    char buffer[8] = "#";
    SetLastError(12345);
    EXPECT_EQ(GetEnvironmentVariableA("PEL_ENV_TEST_EMPTY", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(host::EnvironmentValue("PEL_ENV_TEST_EMPTY"), std::string());
    EXPECT_EQ(host::EnvironmentValue("PEL_ENV_NOT_SET"), std::nullopt);
    EXPECT_EQ(host::EnvironmentValue(nullptr), std::nullopt);
}

TEST(EnvironmentTest, ValuesOfAnyLength) {
    const std::string long_value(100000, 'x');
    ScopedVariable v("PEL_ENV_TEST_LONG", long_value.c_str());
    EXPECT_EQ(host::EnvironmentValue("PEL_ENV_TEST_LONG"), long_value);
    EXPECT_EQ(GetEnvironmentVariableA("PEL_ENV_TEST_LONG", nullptr, 0), 100001u);
}

bool Holds(const std::vector<host::EnvironmentEntry>& all, const std::string& name,
           const std::string& value) {
    return std::any_of(all.begin(), all.end(), [&](const host::EnvironmentEntry& e) {
        return e.name == name && e.value == value;
    });
}

bool Names(const std::vector<host::EnvironmentEntry>& all, const std::string& name) {
    return std::any_of(all.begin(), all.end(),
                       [&](const host::EnvironmentEntry& e) { return e.name == name; });
}

TEST(EnvironmentTest, SnapshotIsACopyOfTheWholeEnvironment) {
    std::vector<host::EnvironmentEntry> before;
    {
        ScopedVariable v("PEL_ENV_TEST_SNAP", "x=y=z");
        before = host::EnvironmentSnapshot();
        EXPECT_TRUE(Holds(before, "PEL_ENV_TEST_SNAP", "x=y=z"));  // split at the first "="
    }
    // A copy: the variable's removal does not reach it.
    EXPECT_TRUE(Holds(before, "PEL_ENV_TEST_SNAP", "x=y=z"));
    EXPECT_FALSE(Names(host::EnvironmentSnapshot(), "PEL_ENV_TEST_SNAP"));
    std::size_t count = 0;
    for (char** e = environ; *e != nullptr; ++e)
        ++count;
    EXPECT_EQ(host::EnvironmentSnapshot().size(), count);
}

// A program may be given an environment text without "=": it is a name with
// an empty value. Checked in a child started with such an environment.
TEST(EnvironmentTest, ATextWithoutEqualsIsANameWithAnEmptyValue) {
    char filter[] = "--gtest_filter=EnvironmentChild.SeesBareName";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter, nullptr};
    char marker[] = "PEL_ENV_CHILD=1";
    char bare[] = "PEL_ENV_BARE";
    char* envp[] = {marker, bare, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs only as the child of the test above.
TEST(EnvironmentChild, SeesBareName) {
    if (!host::EnvironmentValue("PEL_ENV_CHILD")) GTEST_SKIP() << "runs as a child process only";
    const std::vector<host::EnvironmentEntry> all = host::EnvironmentSnapshot();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(Holds(all, "PEL_ENV_CHILD", "1"));
    EXPECT_TRUE(Holds(all, "PEL_ENV_BARE", ""));
}

}  // namespace
