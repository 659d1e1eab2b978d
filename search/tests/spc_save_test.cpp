// Saving never costs the user the file already there: a save that fails,
// for a text the file cannot hold or for the file system, leaves the old
// file byte for byte and no temporary file beside it, and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "host/tests/file_size_limit.h"
#include "search/spec/engine_query.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using namespace spectest;

// The working directory with the engine file and a saved specification.
struct SavedJob {
    WorkDir dir;
    CurrentReset reset;
    UserSpec* spec = nullptr;
    std::string saved;
    SavedJob() {
        WriteFullFixtures(dir);
        spec = LoadUserSpecifications("job.spc");
        EXPECT_NE(spec, nullptr);
        if (spec) {
            EXPECT_EQ(SaveUserSpecifications("job.spc", spec), 0);
        }
        saved = ReadFile(dir / "job.spc");
    }
    ~SavedJob() { UserSpecFree(spec); }
    void SetQuery(std::uint32_t n, const std::string& text) {
        RecList* queries = UserSpecGetUserQueryStrings(spec);
        EXPECT_EQ(RecListGoto(queries, n), 0);
        ASSERT_EQ(RecListReplace(queries, text.data(), static_cast<int>(text.size()), nullptr), 0);
    }
    // The file is exactly as saved, alone beside the engine file, and loads.
    void ExpectUntouched() {
        EXPECT_EQ(ReadFile(dir / "job.spc"), saved);
        EXPECT_EQ(DirNames(dir.path()), (std::set<std::string>{"engine2.une", "job.spc"}));
        UserSpec* current = CurrentUserSpec();
        UserSpec* again = LoadUserSpecifications("job.spc");
        EXPECT_NE(again, nullptr);
        UserSpecFree(again);
        SetCurrentUserSpec(current);
    }
};

TEST(SpecSave, ASaveThatFailsLeavesTheOldFileExactlyAsItWas) {
    SavedJob job;
    ASSERT_NE(job.spec, nullptr);
    ASSERT_GT(job.saved.size(), 800u);
    struct Case {
        const char* what;
        std::string query;
    };
    const std::vector<Case> cases = {
        {"a query END", "END"},
        {"a query over 1023 characters", std::string(1024, 'q')},
        {"a query over two lines", "apple\n[Exclude List]\nred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job.SetQuery(3, c.query);
        EXPECT_EQ(SaveUserSpecifications("job.spc", job.spec), -1);
        EXPECT_EQ(LastSpecFileError().fault, SpecFault::kUnwritable);
        EXPECT_EQ(LastSpecFileError().file, "job.spc");
        EXPECT_EQ(LastSpecFileError().section, "[User Query Strings]");
        job.ExpectUntouched();
    }
}

// A key that would split at its '|' on reading: "a|b|1" reads as the key
// "a", and "7|8" where keys stand alone as "7".
TEST(SpecSave, AKeyHoldingABarIsRefusedAndTheOldFileKept) {
    const struct {
        KeySet* (*set)(const UserSpec*);
        const char* key;
        const char* section;
    } cases[] = {
        {UserSpecGetWeightedTerms, "a|b", "[Weighted Terms]"},
        {UserSpecGetFeedbackDocNumbers, "7|8", "[Relevance Feedback Document Numbers]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SavedJob job;
        ASSERT_NE(job.spec, nullptr);
        ASSERT_NE(SpecAddKey(c.set(job.spec), c.key, "1"), 0u);
        EXPECT_EQ(SaveUserSpecifications("job.spc", job.spec), -1);
        EXPECT_EQ(LastSpecFileError().fault, SpecFault::kUnwritable);
        EXPECT_EQ(LastSpecFileError().section, c.section);
        job.ExpectUntouched();
    }
}

// The file system refuses the write half way (a file size limit, in a child
// process): the old file stays whole.
TEST(SpecSave, AWriteTheFileSystemRefusesLeavesTheOldFile) {
    SavedJob job;
    ASSERT_NE(job.spec, nullptr);
    job.SetQuery(3, std::string(1000, 'w'));
    job.SetQuery(4, std::string(1000, 'x'));
    const int code = testfs::RunWithFileSizeLimit(512, [&] {
        const int r = SaveUserSpecifications("job.spc", job.spec);
        return r == -1 && LastSpecFileError().fault == SpecFault::kCannotWrite ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    job.ExpectUntouched();
    // Where the file system lets it, the same save goes through.
    ASSERT_EQ(SaveUserSpecifications("job.spc", job.spec), 0);
    EXPECT_NE(ReadFile(job.dir / "job.spc").find(std::string(1000, 'x')), std::string::npos);
}

TEST(SpecSave, AFileThatCannotBeWrittenIsRefusedWithItsReason) {
    SavedJob job;
    ASSERT_NE(job.spec, nullptr);
    EXPECT_EQ(SaveUserSpecifications("missing/job.spc", job.spec), -1);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kCannotWrite);
    EXPECT_EQ(LastSpecFileError().file, "missing/job.spc");
    std::filesystem::create_directory(job.dir / "folder.spc");
    EXPECT_EQ(SaveUserSpecifications("folder.spc", job.spec), -1);
    EXPECT_TRUE(std::filesystem::is_directory(job.dir / "folder.spc"));
    EXPECT_EQ(SaveUserSpecifications("", job.spec), -1);
    ASSERT_EQ(SaveUserSpecifications("job.spc", job.spec), 0);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kNone);
}

// The engine definitions and the two lists written beside them stay as they
// were when the definitions cannot be written.
TEST(SpecSave, FailedEngineDefinitionsLeaveTheOldFiles) {
    WorkDir dir;
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(AddEngineToSpec(spec, "http://a.test/s?q=%QUERY_STRING%", 0, 1, "Web", "Alpha",
                              nullptr, 0, 1),
              0);
    ASSERT_EQ(SaveEngineDefinitions("out.une", spec), 0);
    const std::string une = ReadFile(dir / "out.une");
    const std::string lst = ReadFile(dir / "engine.lst");
    const std::string htm = ReadFile(dir / "engine.htm");
    EXPECT_EQ(lst, "Alpha\n");
    ASSERT_EQ(AddEngineToSpec(spec, "http://b.test/s?q=%QUERY_STRING%\nMethodType=1", 0, 1, "Web",
                              "Beta", nullptr, 0, 1),
              0);
    EXPECT_EQ(SaveEngineDefinitions("out.une", spec), -1);
    EXPECT_EQ(ReadFile(dir / "out.une"), une);
    EXPECT_EQ(ReadFile(dir / "engine.lst"), lst);
    EXPECT_EQ(ReadFile(dir / "engine.htm"), htm);
    EXPECT_EQ(DirNames(dir.path()), (std::set<std::string>{"engine.htm", "engine.lst", "out.une"}));
    UserSpecFree(spec);
}

}  // namespace
}  // namespace search
