#include "search/rescore/rescore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/scoring/postfix_evaluator.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

namespace fs = std::filesystem;

// Every page holds a word of each query below, so every page is stored
// under either.
const std::string kPages[] = {"cat and bird", "dog only here",     "cat dog bird",
                              "fish and cat", "bird bird dog dog", "fish dog cat bird",
                              "the cat sat",  "dog fish"};
// A proximity scores again only when the search had it: the stored counts
// hold no positions.
const std::vector<std::string> kIndexQuery = {"cat or dog or bird or fish", "cat near sat"};
const std::vector<std::string> kUserQuery = {"cat and dog", "bird or fish or dog", "cat near sat"};

const char* const kMethodArrays[] = {"mebirmethod", "ebirmethod", "booleanmethod", "vsmmethod",
                                     "fuzzymethod"};

VtdSizes Sizes() {
    VtdSizes z;
    z.urls = 20;
    z.terms = 100;
    return z;
}

// Indexes every page into a fresh <name>.vtd under in.
void Index(const std::string& name, const MicroSearchInput& in) {
    ASSERT_EQ(IndexPages(name, Sizes(), in, {std::begin(kPages), std::end(kPages)}),
              static_cast<int>(std::size(kPages)));
}

ScoringSettings Settings(const std::string& vtd, const MicroSearchInput& in, std::int32_t method,
                         std::int32_t multiple) {
    ScoringSettings s;
    s.database = vtd;
    s.search = in;
    s.search.query.method_selection = method;
    s.multiple_methods = multiple;
    return s;
}

// Document numbers of a database by URL.
std::map<std::string, std::int64_t> Documents(DbReader& db) {
    std::map<std::string, std::int64_t> docs;
    const std::int32_t n = db.Word("doccount", 1);
    for (std::int64_t d = 1; d <= n; ++d)
        docs[db.Text("urlname", d)] = d;
    return docs;
}

// Method m's rows of got equal those of want, page by page.
void ExpectSameRows(const std::string& got_vtd, const std::string& want_vtd, int m,
                    const std::string& what) {
    DbReader got(got_vtd), want(want_vtd);
    const auto got_docs = Documents(got), want_docs = Documents(want);
    ASSERT_EQ(got_docs.size(), std::size(kPages)) << what;
    ASSERT_EQ(want_docs.size(), std::size(kPages)) << what;
    bool any = false;
    for (const auto& [url, d] : got_docs) {
        const auto row = got.Row(kMethodArrays[m - 1], d);
        EXPECT_EQ(row, want.Row(kMethodArrays[m - 1], want_docs.at(url)))
            << what << " method " << m << " " << url;
        for (std::uint32_t c : row)
            any = any || c != 0;
    }
    EXPECT_TRUE(any) << what << " method " << m << " scored nothing";
}

// "finalscore", "avgqone" and "avgqtwo" of every document follow from its
// method rows 1-4 as stored.
void ExpectFinalScores(const std::string& vtd) {
    DbReader db(vtd);
    for (std::int64_t d = 1; d <= db.Word("doccount", 1); ++d) {
        std::int64_t sum = 0, methods_hit = 0;
        std::vector<bool> query_hit(5, false);
        std::int64_t q1 = 0, q2 = 0;
        for (int m = 1; m <= 4; ++m) {
            const auto row = db.Row(kMethodArrays[m - 1], d);
            bool hit = false;
            for (std::size_t q = 0; q < row.size(); ++q) {
                const auto c = static_cast<std::int32_t>(row[q]);
                if (c == 0) continue;
                sum += c;
                hit = true;
                query_hit[q] = true;
            }
            methods_hit += hit ? 1 : 0;
            q1 += static_cast<std::int32_t>(row[0]);
            q2 += static_cast<std::int32_t>(row[1]);
        }
        std::int64_t queries_hit = 0;
        for (bool h : query_hit)
            queries_hit += h ? 1 : 0;
        const std::int64_t cells = methods_hit * queries_hit;
        const std::int64_t final_score = cells == 0 ? 0 : (10 * sum / cells + 5) / 10;
        EXPECT_EQ(db.Word("finalscore", d), final_score) << d;
        EXPECT_EQ(db.Word("avgqone", d), (10 * q1 / 4 + 5) / 10) << d;
        EXPECT_EQ(db.Word("avgqtwo", d), (10 * q2 / 4 + 5) / 10) << d;
    }
}

class Rescore : public ::testing::Test {
  protected:
    WorkDir dir;
    void SetUp() override {
        Index("a", QueryInput(kIndexQuery));
        ASSERT_EQ(CopyResultDatabase("a", "b"), 0);  // kept as indexed
    }
};

// Scored again under other query strings, methods and weights, a database
// holds what indexing the same pages under those settings gives: methods 1-3
// as indexing scores each page, method 4 as the re-run scores all of them,
// method 5 (which indexing never scores) as re-scoring the freshly indexed
// database gives.
TEST_F(Rescore, EachMethodAloneAndCombinedScoresAsFreshIndexing) {
    std::vector<UserWeightedTerm> weights = {{"CAT", 90}, {"bird", 0}, {"fish", 150}};
    for (bool weighted : {false, true}) {
        MicroSearchInput in = QueryInput(kUserQuery);
        if (weighted) in.query.weighted_terms = weights;
        const std::string w = weighted ? "weighted " : "";
        Index("f", in);
        MicroSearchInput vsm = in;
        vsm.query.method_selection = 4;
        ASSERT_EQ(VtdCreate("v.vtd", Sizes()), 0);
        ASSERT_EQ(RerunMicroSearchWith("a", "v", vsm), 0);
        ASSERT_EQ(RescoreResultDatabaseWith(Settings("f.vtd", in, 5, 0)), 0);

        struct Case {
            std::int32_t method, multiple;
        };
        for (const Case c :
             {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{3, 1}, Case{5, 1}}) {
            ASSERT_EQ(CopyResultDatabase("b", "c"), 0);
            const std::string what = w + "selection " + std::to_string(c.method) +
                                     (c.multiple ? " with all below" : " alone");
            ASSERT_EQ(RescoreResultDatabaseWith(Settings("c.vtd", in, c.method, c.multiple)), 0)
                << what;
            const int first = c.multiple ? 1 : c.method;
            for (int m = first; m <= c.method; ++m) {
                const char* fresh = m <= 3 ? "f.vtd" : m == 4 ? "v.vtd" : "f.vtd";
                ExpectSameRows("c.vtd", fresh, m, what);
            }
            // The methods not scored keep the rows indexing gave.
            for (int m = 1; m <= 5; ++m) {
                if (m >= first && m <= c.method) continue;
                DbReader got("c.vtd"), before("b.vtd");
                for (std::int64_t d = 1; d <= 8; ++d)
                    EXPECT_EQ(got.Row(kMethodArrays[m - 1], d), before.Row(kMethodArrays[m - 1], d))
                        << what << " method " << m;
            }
            ExpectFinalScores("c.vtd");
            fs::remove("c.vtd");
            fs::remove("c.ifs");
        }
        fs::remove("f.vtd");
        fs::remove("f.ifs");
        fs::remove("v.vtd");
        fs::remove("v.ifs");
    }
}

// The weights re-scoring used are stored as "termweight", unless
// WeightSource 1 takes them from there: then the stored weights score,
// whatever the user's list says now.
TEST_F(Rescore, TermWeightsAreStoredAndWeightSourceOneKeepsThem) {
    MicroSearchInput in = QueryInput(kUserQuery);
    in.query.weighted_terms = {{"CAT", 90}, {"bird", 0}, {"fish", 150}};
    Index("f", in);
    ASSERT_EQ(RescoreResultDatabaseWith(Settings("a.vtd", in, 1, 0)), 0);
    std::map<std::string, std::int32_t> weight;
    {
        DbReader db("a.vtd");
        const auto row = db.Row("termweight", 1);
        for (std::int64_t t = 1; t <= db.Word("termcount", 1); ++t)
            weight[db.Text("termsfound", t)] = static_cast<std::int32_t>(row[t - 1]);
    }
    EXPECT_EQ(weight["cat"], 90);
    EXPECT_EQ(weight["fish"], 50);  // outside 1 .. 100
    EXPECT_EQ(weight["bird"], 50);  // 0: not weighted, the default
    EXPECT_EQ(weight["dog"], 50);
    ExpectSameRows("a.vtd", "f.vtd", 1, "weighted");

    // WeightSource 1 under a list weighting nothing: cat still weighs 90.
    ASSERT_EQ(CopyResultDatabase("b", "c"), 0);
    {
        DbReader from("a.vtd");
        DbReader to("c.vtd", 0);
        const auto row = from.Row("termweight", 1);
        for (std::size_t i = 0; i < row.size(); ++i)
            to.Set("termweight", 1, i, static_cast<std::int32_t>(row[i]));
    }
    ScoringSettings stored = Settings("c.vtd", QueryInput(kUserQuery), 1, 0);
    stored.weight_source = 1;
    ASSERT_EQ(RescoreResultDatabaseWith(stored), 0);
    ExpectSameRows("c.vtd", "f.vtd", 1, "stored weights");
    DbReader c("c.vtd"), a("a.vtd");
    EXPECT_EQ(c.Row("termweight", 1), a.Row("termweight", 1));

    // Without them the same query scores otherwise.
    ASSERT_EQ(RescoreResultDatabaseWith(Settings("b.vtd", QueryInput(kUserQuery), 1, 0)), 0);
    DbReader b("b.vtd");
    bool differs = false;
    for (std::int64_t d = 1; d <= 8; ++d)
        differs = differs || b.Row("mebirmethod", d) != c.Row("mebirmethod", d);
    EXPECT_TRUE(differs);
}

// A document marked deleted keeps every row it had; with methods 1-3 scored
// again, "finalscore" still combines method 4's cells as stored.
TEST_F(Rescore, DeletedDocumentsKeepTheirRowsAndStoredMethodFourCounts) {
    Poke("a.vtd", "urlsdeleted", 2, 0, 1);
    Poke("a.vtd", "mebirmethod", 2, 0, 77);
    Poke("a.vtd", "finalscore", 2, 0, 55);
    Poke("a.vtd", "avgqone", 2, 0, 44);
    for (std::int64_t d = 1; d <= 8; ++d)
        Poke("a.vtd", "vsmmethod", d, 2, 60);
    ASSERT_EQ(RescoreResultDatabaseWith(Settings("a.vtd", QueryInput(kUserQuery), 3, 1)), 0);
    DbReader db("a.vtd"), before("b.vtd");
    EXPECT_EQ(db.Word("mebirmethod", 2), 77);
    EXPECT_EQ(db.Row("ebirmethod", 2), before.Row("ebirmethod", 2));
    EXPECT_EQ(db.Word("finalscore", 2), 55);
    EXPECT_EQ(db.Word("avgqone", 2), 44);
    EXPECT_NE(db.Row("mebirmethod", 3), before.Row("mebirmethod", 3));
    for (std::int64_t d : {1, 3, 4, 5, 6, 7, 8}) {
        EXPECT_EQ(db.Word("vsmmethod", d, 2), 60);
        // Query 3 holds method 4's 60 beside the re-scored cells.
        std::int64_t sum = 0, methods_hit = 0;
        std::vector<bool> hit(3, false);
        for (int m = 1; m <= 4; ++m) {
            const auto row = db.Row(kMethodArrays[m - 1], d);
            bool any = false;
            for (std::size_t q = 0; q < 3; ++q) {
                if (row[q] == 0) continue;
                sum += static_cast<std::int32_t>(row[q]);
                any = hit[q] = true;
            }
            methods_hit += any;
        }
        const std::int64_t cells = methods_hit * (hit[0] + hit[1] + hit[2]);
        EXPECT_EQ(db.Word("finalscore", d), (10 * sum / cells + 5) / 10) << d;
    }
}

// Re-scoring through the current user specification: DatabaseName names the
// ".vtd", MethodSelection the method, the User Query Strings the query.
TEST_F(Rescore, TheCurrentUserSpecificationGivesTheSettings) {
    EXPECT_EQ(RescoreResultDatabase(), kSettingsNoSpec);
    Index("f", QueryInput({"dog", "cat or bird or fish"}));
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(RecListInsert(spec->user_query_strings, "dog", 3, nullptr), 0);
    ASSERT_EQ(RecListInsert(spec->user_query_strings, "cat or bird or fish", 19, nullptr), 0);
    ASSERT_NE(SpecAddKey(spec->application_values, "MethodSelection", "2"), 0u);
    ASSERT_NE(SpecAddKey(spec->application_strings, "DatabaseName", "a.vtd"), 0u);
    SetCurrentUserSpec(spec);
    EXPECT_EQ(RescoreResultDatabase(), 0);
    SetCurrentUserSpec(nullptr);
    UserSpecFree(spec);
    ExpectSameRows("a.vtd", "f.vtd", 2, "current specification");
    DbReader a("a.vtd"), before("b.vtd");
    for (std::int64_t d = 1; d <= 8; ++d)
        EXPECT_EQ(a.Row("mebirmethod", d), before.Row("mebirmethod", d)) << d;
}

TEST_F(Rescore, ErrorsGiveTheirCodesAndChangeNothing) {
    const MicroSearchInput in = QueryInput(kUserQuery);
    // Each database lacks one array; its page store is a's.
    struct Case {
        const char* omit;
        int code;
    };
    const Case cases[] = {
        {"urlsdeleted", kRescoreNoDeleted},
        {"avgqone", 1090},
        {"avgqtwo", 1092},
        {"count", 1012},
        {"termsfound", 1011},
        {"finalscore", 1043},
        {"termweight", 1045},
        {"doccount", 1035},
        {"termcount", 1037},
        {"mebirmethod", 1048},
        {"ebirmethod", 1050},
        {"booleanmethod", 1052},
        {"fuzzymethod", 1054},
        {"vsmmethod", 1056},
        {"query", 20},
        {"method", 20},
        {"area", 20},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("x") + c.omit;
        ASSERT_EQ(VtdCreate((name + ".vtd").c_str(), Sizes(), {c.omit}), 0);
        fs::copy_file("a.ifs", name + ".ifs");
        EXPECT_EQ(RescoreResultDatabaseWith(Settings(name + ".vtd", in, 1, 0)), c.code) << c.omit;
    }
    // "postings" is read by method 4 only.
    ASSERT_EQ(VtdCreate("xpostings.vtd", Sizes(), {"postings"}), 0);
    fs::copy_file("a.ifs", "xpostings.ifs");
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("xpostings.vtd", in, 3, 1)), 0);
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("xpostings.vtd", in, 4, 0)), 1039);

    EXPECT_EQ(RescoreResultDatabaseWith(Settings("missing.vtd", in, 1, 0)), kRescoreNoDatabase);
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("", in, 1, 0)), kRescoreNoDatabase);
    // The ".vtd" itself must be named; its term set must be there.
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("a", in, 1, 0)), kRescoreNoDatabase);
    ASSERT_EQ(VtdCreate("bare.vtd", Sizes()), 0);
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("bare.vtd", in, 1, 0)), kRescoreNoDatabase);

    ScoringSettings s = Settings("a.vtd", QueryInput({}), 1, 0);
    EXPECT_EQ(RescoreResultDatabaseWith(s), kRescoreNoQueryStrings);
    s.search.query.has_query_strings = false;
    EXPECT_EQ(RescoreResultDatabaseWith(s), kRescoreNoQueryStrings);
    s = Settings("a.vtd", in, 1, 0);
    s.database_code = 1531;
    EXPECT_EQ(RescoreResultDatabaseWith(s), 1531);
    s = Settings("a.vtd", in, 1, 0);
    s.multiple_methods_code = 1531;
    EXPECT_EQ(RescoreResultDatabaseWith(s), 1531);
    s = Settings("a.vtd", in, 1, 0);
    s.search.query.settings_code = 1531;
    EXPECT_EQ(RescoreResultDatabaseWith(s), 1531);

    // None of these touched a.
    for (const char* ext : {".vtd", ".ifs"}) {
        std::ifstream x(std::string("a") + ext, std::ios::binary),
            y(std::string("b") + ext, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(x), {},
                               std::istreambuf_iterator<char>(y), {}))
            << ext;
    }
    // A word the database never saw is in no document.
    EXPECT_EQ(RescoreResultDatabaseWith(Settings("a.vtd", QueryInput({"zebra"}), 1, 0)), 0);
    DbReader a("a.vtd");
    for (std::int64_t d = 1; d <= 8; ++d)
        EXPECT_EQ(a.Word("mebirmethod", d), 0) << d;
}

std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The copy holds the same bytes, so every array and set is the same, and
// stays apart from its source.
TEST_F(Rescore, CopyIsByteIdenticalAndIndependent) {
    EXPECT_EQ(FileBytes("a.vtd"), FileBytes("b.vtd"));
    EXPECT_EQ(FileBytes("a.ifs"), FileBytes("b.ifs"));
    ASSERT_EQ(RescoreResultDatabaseWith(Settings("b.vtd", QueryInput(kUserQuery), 2, 0)), 0);
    Poke("b.vtd", "relevance", 1, 0, 9);
    EXPECT_NE(FileBytes("a.vtd"), FileBytes("b.vtd"));
    DbReader a("a.vtd"), b("b.vtd");
    EXPECT_EQ(a.Word("relevance", 1), 0);
    EXPECT_EQ(b.Word("relevance", 1), 9);
    EXPECT_EQ(a.Text("urlname", 5), b.Text("urlname", 5));
    // The copy is a database of its own: the micro search opens it.
    ASSERT_EQ(OpenQueryDatabase("b"), 0);
    EXPECT_EQ(QueryDatabaseUrlSize(), 20);
    EXPECT_EQ(CloseQueryDatabase(), 0);
}

TEST_F(Rescore, CopyRefusesToOverwriteAndSeesOneDatabaseUnderTwoNames) {
    const std::string a_vtd = FileBytes("a.vtd");
    // Another letter case names other files here.
    EXPECT_EQ(CopyResultDatabase("a", "A"), 0);
    EXPECT_EQ(FileBytes("A.vtd"), a_vtd);
    EXPECT_EQ(FileBytes("A.ifs"), FileBytes("a.ifs"));
    // One database, whatever the spelling: 0, nothing copied or changed.
    fs::create_directory("sub");
    fs::create_symlink(fs::absolute("a.vtd"), "sub/l.vtd");
    fs::create_symlink(fs::absolute("a.ifs"), "sub/l.ifs");
    const std::string cwd = fs::current_path().string();
    for (const std::string& same : {std::string("a"), std::string("a.vtd"), std::string("./a.ifs"),
                                    cwd + "/a", std::string("sub/../a"), std::string("sub/l")}) {
        EXPECT_EQ(CopyResultDatabase("a", same.c_str()), 0) << same;
        EXPECT_EQ(FileBytes("a.vtd"), a_vtd) << same;
    }
    // A target already there, whole or half.
    Poke("b.vtd", "relevance", 1, 0, 9);
    const std::string b_vtd = FileBytes("b.vtd");
    EXPECT_EQ(CopyResultDatabase("a", "b"), -1);
    EXPECT_EQ(FileBytes("b.vtd"), b_vtd);
    std::ofstream("h.ifs") << "mine";
    EXPECT_EQ(CopyResultDatabase("a", "h"), -1);
    EXPECT_EQ(FileBytes("h.ifs"), "mine");
    EXPECT_FALSE(fs::exists("h.vtd"));  // half a database is none
    std::ofstream("g.vtd") << "mine";
    EXPECT_EQ(CopyResultDatabase("a", "g"), -1);
    EXPECT_EQ(FileBytes("g.vtd"), "mine");
    EXPECT_FALSE(fs::exists("g.ifs"));
    // A source without its page store, or none at all.
    ASSERT_EQ(VtdCreate("bare.vtd", Sizes()), 0);
    EXPECT_EQ(CopyResultDatabase("bare", "n"), -1);
    EXPECT_EQ(CopyResultDatabase("missing", "n"), -1);
    EXPECT_EQ(CopyResultDatabase(nullptr, "n"), -1);
    EXPECT_EQ(CopyResultDatabase("a", nullptr), -1);
    EXPECT_FALSE(fs::exists("n.vtd"));
    EXPECT_FALSE(fs::exists("n.ifs"));
}

// Re-running the micro search into a new database under the settings the
// old one was made with reproduces its documents and their scores.
TEST_F(Rescore, ReRunReproducesTheDocuments) {
    ASSERT_EQ(VtdCreate("r.vtd", Sizes()), 0);
    ASSERT_GT(RerunMicroSearchWith("a", "r", QueryInput(kIndexQuery)), 0);
    DbReader a("a.vtd"), r("r.vtd");
    EXPECT_EQ(r.Word("doccount", 1), 8);
    EXPECT_EQ(r.Word("termcount", 1), a.Word("termcount", 1));
    EXPECT_EQ(r.Row("postings", 1), a.Row("postings", 1));
    for (std::int64_t d = 1; d <= 8; ++d) {
        EXPECT_EQ(r.Text("urlname", d), a.Text("urlname", d));
        EXPECT_EQ(r.Row("count", d), a.Row("count", d)) << d;
        EXPECT_EQ(r.Word("urlsize", d), a.Word("urlsize", d)) << d;
        for (const char* m : kMethodArrays)
            EXPECT_EQ(r.Row(m, d), a.Row(m, d)) << m << " " << d;
    }
}

}  // namespace
}  // namespace search
