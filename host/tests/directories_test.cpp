// Directories on real files in a temporary directory: wildcard matching as
// the platform matches, the search's entries and attribute bits, and the
// current-directory, make and remove calls with their error codes.
#include "host/files/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"
#include "host/tests/temp_dir.h"

namespace {

// Each row is checked in both respects that matter: wildcards and letter case. "*.*" needs no dot
// in the name, and the ".*" of "job.*" may match nothing at all, yet "jobs" fails because its "s"
// stands where only a dot or the end may come.
TEST(Wildcard, MatchesAsThePlatformMatches) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "a.txt", true},
        {"*.*", "a.txt", true},
        {"*.*", "noext", true},
        {"*.*", ".", true},
        {"*.txt", "A.TXT", true},
        {"*.TXT", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"job.*", "job", true},
        {"job.*", "jobs", false},
        {"x.spc", "X.SPC", true},
        {"", "a", false},
        {"**", "", true},
        {"*a", "bbbbbbbbbbbbbbbbbba", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    // A null pattern counts as no match; it must not be read.
    EXPECT_FALSE(host::WildcardMatch(nullptr, "a"));
}

// The tree is built anew for each test, so a test may change it freely. The names differ in case,
// size and mode so that each attribute has an entry that shows it.
class Directory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(dir_ / "a.txt") << "12345";
        std::ofstream(dir_ / "B.TXT") << "";
        std::ofstream(dir_ / ".hidden") << "";
        std::ofstream(dir_ / "ro.dat") << "";
        // Without write permission the search must report the file as read-only.
        chmod((dir_ / "ro.dat").c_str(), 0444);
        ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0700), 0);
    }
    // Runs one search to its end and keys the entries by name. An entry given twice makes emplace
    // report false, which fails the test instead of vanishing in the map.
    std::map<std::string, host::FoundFile> All(const std::string& pattern) {
        std::map<std::string, host::FoundFile> all;
        host::FileSearch search;
        host::FoundFile f;
        for (bool more = search.First(pattern.c_str(), &f); more; more = search.Next(&f))
            EXPECT_TRUE(all.emplace(f.name, f).second) << f.name << " twice";
        return all;
    }
    testfs::TempDir dir_;
};

TEST_F(Directory, SearchGivesEveryMatchWithItsAttributes) {
    // This search uses a backslash before the pattern and the later one a slash; both must work.
    const auto all = All(dir_.path() + "\\*.*");
    std::set<std::string> names;
    for (const auto& [name, f] : all)
        names.insert(name);
    EXPECT_EQ(names,
              (std::set<std::string>{".", "..", ".hidden", "B.TXT", "a.txt", "ro.dat", "sub"}));
    EXPECT_EQ(all.at("a.txt").attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(all.at("a.txt").size, 5u);
    EXPECT_GT(all.at("a.txt").written, 0);
    EXPECT_EQ(all.at("sub").attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(all.at(".").attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(all.at(".hidden").attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(all.at("ro.dat").attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    // Both spellings of the extension match, but the entries keep the case they have on disk.
    const auto txt = All(dir_.path() + "/*.txt");
    EXPECT_EQ(txt.size(), 2u);
    EXPECT_TRUE(txt.count("B.TXT") == 1 && txt.count("a.txt") == 1);
}

TEST_F(Directory, SearchFailuresAndTheEnd) {
    host::FileSearch search;
    host::FoundFile f;
    // The directory exists and merely holds no match, so the code differs from that of the missing
    // directory below.
    EXPECT_FALSE(search.First((dir_.path() + "/*.none").c_str(), &f));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(search.First((dir_.path() + "/missing/*").c_str(), &f));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A path ending in a slash leaves no pattern to match. The failed First also leaves nothing
    // for Next to go on with.
    EXPECT_FALSE(search.First((dir_.path() + "/").c_str(), &f));
    EXPECT_FALSE(search.Next(&f));  // no search under way
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

    ASSERT_TRUE(search.First((dir_.path() + "/a.TXT").c_str(), &f));
    EXPECT_EQ(f.name, "a.txt");
    EXPECT_FALSE(search.Next(&f));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // The end stays the end: asking again does not restart the search.
    EXPECT_FALSE(search.Next(&f));
}

TEST_F(Directory, MakeRemoveAndTheCurrentDirectory) {
    // Relative names below are resolved here, and the expected current directory is built from its
    // path.
    testfs::WorkDir work;
    EXPECT_TRUE(CreateDirectory("new", nullptr));
    EXPECT_FALSE(CreateDirectory("new", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory("none\\deeper", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(CreateDirectory("new\\inner", nullptr));
    // It still holds "inner", made just above.
    EXPECT_FALSE(RemoveDirectory("new"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);

    ASSERT_TRUE(SetCurrentDirectory("new\\inner"));
    char cwd[4096];
    const DWORD n = GetCurrentDirectory(sizeof cwd, cwd);
    EXPECT_EQ(std::string(cwd, n), work.path() + "/new/inner");
    char small[4] = "xyz";
    // The result for a short buffer counts the terminator, one more than the length returned on
    // success.
    EXPECT_EQ(GetCurrentDirectory(sizeof small, small), n + 1);
    EXPECT_STREQ(small, "xyz") << "a buffer too small is left alone";
    // Stepping up to "new" makes the relative name "inner" valid for the removals below. The
    // failed changes that follow must leave the current directory there.
    EXPECT_TRUE(SetCurrentDirectory(".."));
    EXPECT_FALSE(SetCurrentDirectory("nowhere"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectory(nullptr));

    EXPECT_TRUE(RemoveDirectory("inner"));
    EXPECT_FALSE(RemoveDirectory("inner"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::ofstream("file") << "x";
    // The name exists but is a plain file, which has a code of its own, unlike a missing name.
    EXPECT_FALSE(RemoveDirectory("file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectory(nullptr));
}

}  // namespace
