// File names of the search library take '\' as well as '/' between their
// parts: specifications, engine and group files, result databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/spec/engine_files.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using namespace spectest;

TEST(SpecPaths, BackslashesSeparateLikeSlashes) {
    WorkDir dir;
    CurrentReset reset;
    std::filesystem::create_directory(dir / "sub");
    // Only the specification goes under sub. The engine file stays at the top, because engine
    // files live in the working directory.
    WriteFullFixtures(dir, "sub/job.spc");

    UserSpec* spec = LoadUserSpecifications("sub\\job.spc");
    ASSERT_NE(spec, nullptr) << LastSpecFileError().Text();
    UserSpec* same = LoadUserSpecifications("sub/job.spc");
    ASSERT_NE(same, nullptr);
    UserSpecFree(same);

    // The result is compared with full_saved.spc, the saved form of the text, not with the
    // full.spc that was loaded.
    ASSERT_EQ(SaveUserSpecifications("sub\\out.spc", spec), 0);
    EXPECT_EQ(ReadFile(dir / "sub/out.spc"), Fixture("full_saved.spc"));
    ASSERT_EQ(SaveEngineDefinitions("sub\\engines.une", spec), 0);
    EXPECT_EQ(ReadFile(dir / "sub/engines.une"), Fixture("engines.une"));
    // No file took the backslash into its name.
    EXPECT_EQ(DirNames(dir.path()),
              (std::set<std::string>{"engine.htm", "engine.lst", "engine2.une", "sub"}));
    // engine.lst and engine.htm are absent here: the save put them in the working directory,
    // although the definitions themselves were named under sub.
    EXPECT_EQ(DirNames(dir / "sub"), (std::set<std::string>{"engines.une", "job.spc", "out.spc"}));

    WriteFile(dir / "sub/engine.gdb", "[Engine List]\nAlpha|1\nEND\n\n[Engine Groups]\nEND\n\n");
    EXPECT_EQ(LoadEngineGroups(spec, "sub\\engine.gdb"), 0) << LastSpecFileError().Text();
    UserSpecFree(spec);

    // A result database made and opened by either name.
    VtdSizes sizes;
    sizes.urls = 4;
    sizes.terms = 10;
    ASSERT_EQ(VtdCreate("sub\\db.vtd", sizes), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/db.vtd"));
    MicroSearchInput input;
    input.query.query_strings = {"cat"};
    input.selected_engines = {0, 1, 2, 3, 4, 5};
    // This name has no extension, unlike the one given to VtdCreate. The database made as db.vtd
    // is found through it, and the run leaves db.ifs beside it.
    ASSERT_EQ(InitializeMicroSearchWith("sub\\db", input, nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://p/1", "one", 2, "cat", 3), 0);
    FinishMicroSearch();
    ASSERT_EQ(OpenQueryDatabase("sub\\db"), 0);
    // The 4 is the capacity set in sizes.urls, not a count of documents, since only one was
    // searched.
    EXPECT_EQ(QueryDatabaseUrlSize(), 4);
    EXPECT_EQ(IsUrlDeleted(1), 0);
    EXPECT_EQ(CloseQueryDatabase(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/db.ifs"));
    // The same listing as before the database work, so neither db.vtd nor db.ifs landed at the top
    // under a name holding the backslash.
    EXPECT_EQ(DirNames(dir.path()),
              (std::set<std::string>{"engine.htm", "engine.lst", "engine2.une", "sub"}));
}

}  // namespace
}  // namespace search
