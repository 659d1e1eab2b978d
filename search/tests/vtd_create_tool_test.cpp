// The result database maker run as the program a developer or a script
// runs: its exit codes, and the files it makes read back through the micro
// search and the query handle set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/micro/micro_search.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

// Runs the built tool with args, its standard error into *err (may be
// null); its exit status, or -1 when it did not exit by itself.
int RunTool(const std::vector<std::string>& args, std::string* err = nullptr) {
    return RunProgram(VTD_CREATE_PATH, args, nullptr, err);
}

TEST(VtdCreateTool, BadArgumentsExitWithTheirCodesAndMakeNothing) {
    WorkDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // 2: arguments the tool refuses to read; 1: sizes it read but cannot
    // make a database of.
    const Case cases[] = {
        {{}, 2},
        {{"x.vtd", "urls=0"}, 2},
        {{"x.vtd", "terms=-5"}, 2},
        {{"x.vtd", "terms=12abc"}, 2},
        {{"x.vtd", "urls=2147483648"}, 2},
        {{"x.vtd", "queries="}, 2},
        {{"x.vtd", "colours=3"}, 2},
        {{"x.vtd", "urls"}, 2},
        {{"--bogus", "x.vtd"}, 2},
        {{"-x.vtd"}, 2},
        {{"x.vtd", "-v"}, 2},
        {{"x.vtd", "--link-template", "y.idb", "3"}, 2},
        {{"x.vtd", "terms=65537", "areas=65536"}, 1},  // term rows past 32 bits
        {{"no/such/dir/x.vtd"}, 1},
        {{"--link-template", "x.vtd", "0"}, 2},
        {{"--link-template", "x.vtd"}, 2},
        {{"--link-template", "no/such/dir/x.vtd", "3"}, 1},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        std::string err;
        EXPECT_EQ(RunTool(c.args, &err), c.code) << line;
        // It says why: the usage, or what it could not make.
        EXPECT_NE(err.find(c.code == 2 ? "usage: vtd_create" : "vtd_create: cannot make"),
                  std::string::npos)
            << line << err;
        EXPECT_FALSE(std::filesystem::exists("x.vtd")) << line;
    }
}

// Help is printed, not made into a database, wherever it stands.
TEST(VtdCreateTool, HelpPrintsTheUsageAndMakesNothing) {
    WorkDir dir;
    const std::vector<std::string> cases[] = {
        {"--help"}, {"-h"}, {"x.vtd", "urls=5", "--help"}, {"--link-template", "-h", "3"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::string out, err;
        EXPECT_EQ(RunProgram(VTD_CREATE_PATH, args, &out, &err), 0);
        EXPECT_EQ(out.rfind("usage: vtd_create FILE.vtd", 0), 0u) << out;
        EXPECT_EQ(err, "");
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tool.err", "tool.out"}));
}

// A database that cannot be made leaves the one already there as it was:
// the new store is made beside it and renamed in only when complete.
TEST(VtdCreateTool, AFailedMakeLeavesTheOldDatabase) {
    WorkDir dir;
    ASSERT_EQ(RunTool({"keep.vtd", "urls=5", "terms=7"}), 0);
    std::ifstream in("keep.vtd", std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(before.empty());
    std::string err;
    EXPECT_EQ(RunTool({"keep.vtd", "urls=70000", "terms=70000"}, &err), 1);
    EXPECT_NE(err.find("vtd_create: cannot make keep.vtd"), std::string::npos) << err;
    std::ifstream after_in("keep.vtd", std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(after_in), {});
    EXPECT_EQ(after, before);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.vtd", "tool.err"}));
    DbReader db("keep.vtd");
    EXPECT_TRUE(db.Ok());
    EXPECT_FALSE(db.Row("urlname", 4).empty());
}

TEST(VtdCreateTool, MadeDatabasesWorkForTheMicroSearch) {
    WorkDir dir;
    std::string err;
    ASSERT_EQ(RunTool({"db.vtd", "urls=6", "terms=30", "queries=2", "engines=4", "areas=1",
                       "termoccur=3", "links"},
                      &err),
              0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(RunTool({"--link-template", "VesoLink.idb", "2"}), 0);

    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat", "dog"}), nullptr), 0);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.query->documents, 6);
        EXPECT_EQ(db.query->queries, 2);
        EXPECT_EQ(db.query->term_capacity, 30);
        EXPECT_EQ(db.engine_size, 4);
        EXPECT_EQ(db.query->min_occurrences.size(), 4u);  // "termoccur" + 1
        EXPECT_TRUE(db.links_on);
    });
    const std::string page = "cat <a href=\"http://l/1\">x</a> <a href=\"http://l/1\">";
    ASSERT_GT(RunMicroSearch("http://p/1", "one", 2, page.data(), std::ssize(page)), 0);
    ASSERT_GT(RunMicroSearch("http://p/2", "two", 3, "dog", 3), 0);
    FinishMicroSearch();

    ASSERT_EQ(OpenQueryDatabase("db"), 0);
    EXPECT_EQ(QueryDatabaseUrlSize(), 6);
    EXPECT_EQ(QueryDatabaseQuerySize(), 2);
    EXPECT_EQ(QueryDatabaseMethodSize(), 5);
    EXPECT_EQ(QueryDatabaseEngineSize(), 4);
    EXPECT_EQ(QueryDatabaseTermSize(), 30);
    EXPECT_EQ(IsUrlDeleted(2), 0);
    EXPECT_EQ(IsUrlDeleted(7), -1);
    EXPECT_EQ(CloseQueryDatabase(), 0);
    DbReader db("db.vtd");
    ASSERT_TRUE(db.Ok());
    EXPECT_EQ(db.Word("doccount", 1), 2);
    EXPECT_EQ(db.Text("urlname", 2), "http://p/2");
    EXPECT_EQ(db.Text("urltitle", 1), "one");
    EXPECT_EQ(db.Word("links", 1), 2);
    EXPECT_EQ(db.Row("hits", 2), (std::vector<std::uint32_t>{0, 0, 0, 1}));
    DbReader links("VesoLink.dba");
    ASSERT_TRUE(links.Ok());
    EXPECT_EQ(links.Text("urlname", 1), "http://l/1");
    EXPECT_EQ(links.Word("urlcount", 1), 2);

    // Made again over the old file: a fresh, empty database.
    ASSERT_EQ(RunTool({"db.vtd", "urls=3"}), 0);
    DbReader again("db.vtd");
    EXPECT_EQ(again.Word("doccount", 1), 0);
    EXPECT_EQ(again.Text("urlname", 2), "");
    EXPECT_FALSE(again.Row("urlname", 3).empty());
    EXPECT_TRUE(again.Row("urlname", 4).empty());  // 3 rows only
}

}  // namespace
}  // namespace search
