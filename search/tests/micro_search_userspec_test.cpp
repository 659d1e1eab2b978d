// The micro search set up from a user specification: its query strings,
// settings, weighted terms, Exclude List and selected engines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/micro/micro_search.h"
#include "search/scoring/query_parser.h"
#include "search/spec/user_spec.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

class SpecSetUp : public ::testing::Test {
  protected:
    WorkDir dir;
    UserSpec* spec = nullptr;

    void SetUp() override {
        VtdSizes z;
        z.urls = 10;
        z.terms = 50;
        z.engines = 5;
        ASSERT_EQ(VtdCreate("job.vtd", z), 0);
        spec = UserSpecNew(nullptr);
        ASSERT_NE(spec, nullptr);
        for (const char* q : {"Cat near dog", "bird", "", "", ""})
            ASSERT_EQ(
                RecListInsert(spec->user_query_strings, q, static_cast<int>(strlen(q)), nullptr),
                0);
        SpecAddKey(spec->engine_list, "Alpha", "0");
        SpecAddKey(spec->engine_list, "Beta", "1");
        SpecAddKey(spec->engine_list, "Gamma", "1");
        SpecAddKey(spec->weighted_terms, "Red", "80");
        SpecAddKey(spec->weighted_terms, "fox*", "60");
        SpecAddKey(spec->weighted_terms, "*gone", "70");  // deleted
        SpecAddKey(spec->exclude_list, "Spam", "0");
        SpecAddKey(spec->application_values, "NearDistance", "3");
        SpecAddKey(spec->application_values, "MethodSelection", "2");
        SetCurrentUserSpec(spec);
    }
    void TearDown() override {
        CloseMicroSearchDatabase();
        if (spec != nullptr) UserSpecFree(spec);
    }
    static int Run(const char* url, const std::string& page, int engine = 2) {
        return RunMicroSearch(url, "t", engine, page.data(), std::ssize(page));
    }
};

TEST_F(SpecSetUp, TakesQueriesSettingsWeightsAndEngines) {
    std::int32_t method = 0;
    ASSERT_EQ(InitializeMicroSearch("job.spc", nullptr, 0, &method, spec), 0);
    EXPECT_EQ(method, 2);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.terms.texts,
                  (std::vector<std::string>{"cat near dog", "cat", "dog", "bird", "red", "fox*"}));
        EXPECT_EQ(db.query->cube.compound_set.records[0].distance, 3);
        EXPECT_EQ(db.query->cube.weights[4], 80);
        EXPECT_EQ(db.query->cube.weights[5], 60);
        EXPECT_EQ(db.selected_engines, (std::vector<std::int32_t>{0, 0, 1, 2}));
        EXPECT_EQ(db.exclude.count("spam"), 1u);
    });
    // The Exclude List was copied: the specification may go.
    UserSpecFree(spec);
    spec = nullptr;
    EXPECT_EQ(Run("http://a/1", "bird spam"), kIndexExcluded);
    EXPECT_GT(Run("http://a/2", "cat x x dog foxes", 3), 0);
    FinishMicroSearch();
    DbReader db("job.vtd");
    EXPECT_EQ(db.Row("hits", 1), (std::vector<std::uint32_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(db.Row("count", 1)[5], 1u);  // foxes counts for fox*
}

// The settings getters' codes end set-up: a negative RelevanceFeedback
// reads with the status -1, which set-up returns rather than going on as if
// the setting were 0.
TEST_F(SpecSetUp, SettingsCodesEndSetUp) {
    struct Case {
        const char* key;
        const char* value;
        int code;
    };
    const Case cases[] = {
        {"RelevanceFeedback", "-1", -1},
        {"RelevanceFeedback", "-7", -1},
        {"RelevanceFeedback", "0", 0},
        {"RelevanceFeedback", "2", 0},  // not 1: the query strings
    };
    for (const Case& c : cases) {
        SpecAddKey(spec->application_values, c.key, c.value);
        EXPECT_EQ(InitializeMicroSearch("job", nullptr, 0, nullptr, spec), c.code) << c.value;
        EXPECT_EQ(MicroSearchIsOpen(), c.code == 0) << c.value;
        CloseMicroSearchDatabase();
    }
}

// QueryFormat 1 in the worker's set-up with no "lexicon.ifs" beside it: a
// missing lexicon filters nothing, so the keyword "and" stays a word of the
// OR list rather than an operator without operands.
TEST_F(SpecSetUp, QueryFormatOneWithoutALexicon) {
    ASSERT_FALSE(std::filesystem::exists("lexicon.ifs"));
    RecList* queries = RecListCreateInMemory(0);
    ASSERT_NE(queries, nullptr);
    for (const char* q : {"cats and dogs", "not Near or", "spam fish"})
        ASSERT_EQ(RecListInsert(queries, q, static_cast<int>(strlen(q)), nullptr), 0);
    SpecAddKey(spec->application_values, "QueryFormat", "1");
    const int rc = InitializeMicroSearch("job", queries, 0, nullptr, spec);
    RecListFreeInMemory(queries);
    ASSERT_EQ(rc, 0);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        // The Exclude List still drops "spam".
        EXPECT_EQ(db.terms.texts, (std::vector<std::string>{"cats", "and", "dogs", "not", "near",
                                                            "or", "fish", "red", "fox*"}));
        EXPECT_EQ(db.query->cube.expressions[0],
                  (std::vector<std::int32_t>{1, 2, kOpOr, 3, kOpOr, 0}));
        EXPECT_EQ(db.query->cube.expressions[2], (std::vector<std::int32_t>{7, 0}));
    });
    EXPECT_GT(Run("http://a/1", "two dogs"), 0);
    EXPECT_GT(Run("http://a/2", "this or that"), 0);
    EXPECT_EQ(Run("http://a/3", "birds only"), 0);
}

TEST_F(SpecSetUp, MissingSpecificationAndSets) {
    EXPECT_EQ(InitializeMicroSearch("job", nullptr, 0, nullptr, nullptr), kModelNoQuery);
    EXPECT_FALSE(MicroSearchIsOpen());
    // Without any Engine List entry the selected engines cannot be had.
    UserSpec* bare = UserSpecNew(nullptr);
    ASSERT_NE(bare, nullptr);
    const char* q = "cat";
    ASSERT_EQ(RecListInsert(bare->user_query_strings, q, 3, nullptr), 0);
    SetCurrentUserSpec(bare);
    EXPECT_EQ(InitializeMicroSearch("job", nullptr, 0, nullptr, bare), 1601);
    UserSpecFree(bare);
    SetCurrentUserSpec(spec);
}

}  // namespace
}  // namespace search
