#include "search/scoring/query_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/micro/micro_search.h"
#include "search/scoring/query_lexicon.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/term_weights.h"
#include "search/scoring/weighted_terms.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

class QueryModel : public ::testing::Test {
  protected:
    WorkDir dir;
    void SetUp() override {
        VtdSizes z;
        z.urls = 20;
        z.terms = 60;
        ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    }
    // The terms the model registered, in term-number order.
    static std::vector<std::string> Terms() {
        std::vector<std::string> out;
        WithMicroSearchDatabase([&](ResultDatabase& db) { out = db.terms.texts; });
        return out;
    }
    static std::vector<std::int32_t> Expression(int q) {
        std::vector<std::int32_t> out;
        WithMicroSearchDatabase([&](ResultDatabase& db) { out = db.query->cube.expressions[q]; });
        return out;
    }
    static CompoundRecord Compound(int k) {
        CompoundRecord out;
        WithMicroSearchDatabase(
            [&](ResultDatabase& db) { out = db.query->cube.compound_set.records[k - 1]; });
        return out;
    }
};

TEST_F(QueryModel, CompoundsFirstThenWordsWithTheQueryIndexOnRepeats) {
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"A NEAR b", "a near B", "c"}), nullptr),
              0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"a near b", "a near b1", "a", "b", "c"}));
    // The evaluator's form: one operand, the compound's term number.
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{1, kOpNear, 0}));
    EXPECT_EQ(Expression(1), (std::vector<std::int32_t>{2, kOpNear, 0}));
    EXPECT_EQ(Expression(2), (std::vector<std::int32_t>{5, 0}));
    const CompoundRecord c = Compound(2);
    EXPECT_EQ(c.op, kOpNear);
    EXPECT_EQ(c.distance, 10);
    EXPECT_EQ(c.members, (std::vector<std::int32_t>{3, 4}));
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Text("termsfound", 1), "a near b");
    EXPECT_EQ(db.Text("termsfound", 2), "a near b1");
    EXPECT_EQ(db.Text("termsfound", 3), "a");
    EXPECT_EQ(db.Word("termcount", 1), 5);
}

TEST_F(QueryModel, QueryIndexBeyondNineStaysDistinct) {
    VtdSizes z;
    z.urls = 5;
    z.terms = 60;
    z.queries = 12;
    ASSERT_EQ(VtdCreate("many.vtd", z), 0);
    ASSERT_EQ(InitializeMicroSearchWith(
                  "many", QueryInput(std::vector<std::string>(12, "x before y")), nullptr),
              0);
    const auto terms = Terms();
    ASSERT_EQ(terms.size(), 14u);
    EXPECT_EQ(terms[0], "x before y");
    EXPECT_EQ(terms[10], "x before y10");
    EXPECT_EQ(terms[11], "x before y11");
}

TEST_F(QueryModel, PhraseIsABeforeCompoundOfItsWords) {
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"\"Red Fox Den\" or cub"}), nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"red fox den", "cub", "red", "fox", "den"}));
    const CompoundRecord c = Compound(1);
    EXPECT_EQ(c.op, kOpBefore);
    EXPECT_EQ(c.distance, 1);
    EXPECT_EQ(c.members, (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, "the red fox den", 15), 0);
    EXPECT_EQ(RunMicroSearch("http://a/2", "t", 2, "red den fox", 11), 0);
    EXPECT_EQ(RunMicroSearch("http://a/3", "t", 2, "red fox. den", 12), 0);
}

// A proximity of a phrase is a compound of a compound.
TEST_F(QueryModel, PhraseInsideAProximity) {
    MicroSearchInput in = QueryInput({"\"red fox\" near den"});
    in.query.method_selection = 3;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(),
              (std::vector<std::string>{"red fox near den", "red fox", "den", "red", "fox"}));
    EXPECT_EQ(Compound(1).members, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(Compound(2).members, (std::vector<std::int32_t>{4, 5}));
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, "den x red fox", 13), 0);
    EXPECT_EQ(RunMicroSearch("http://a/2", "t", 2, "red x fox den", 13), 0);
}

// "a near b near c" is rewritten as (a near c) near (b near c): two compounds
// and the compound of both, which the query scores.
TEST_F(QueryModel, ProximityOfAProximityIsACompoundOfCompounds) {
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"a near b near c"}), nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"a near c", "b near c", "a near c near b near c",
                                                 "a", "c", "b"}));
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{3, kOpNear, 0}));
    EXPECT_EQ(Compound(1).members, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(Compound(2).members, (std::vector<std::int32_t>{6, 5}));
    EXPECT_EQ(Compound(3).members, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Compound(3).op, kOpNear);
    EXPECT_EQ(Compound(3).distance, 10);
    // a 1, b 2, c 3: both inner compounds occur at 3, and so the outer one.
    // Its weight is the mean of its members' (each the default 50), one
    // occurrence, threshold 12:
    //   method 1: (floor(50 x 1000 / 1200) + 5) / 10 = (41 + 5) / 10 = 4
    //   method 2: (floor(50 x 10 / 1) + 5) / 10 = 50
    //   method 3: 100
    //   final:    (floor(10 x (4 + 50 + 100) / 3) + 5) / 10 = (513 + 5) / 10 = 51
    EXPECT_EQ(RunMicroSearch("http://a/1", "t", 2, "a b c", 5), 51);
    EXPECT_EQ(RunMicroSearch("http://a/2", "t", 2, "a c", 3), 0);  // no b
    const std::string far = "b x x x x x x x x x x x a c";         // b 13 before c
    EXPECT_EQ(RunMicroSearch("http://a/3", "t", 2, far.data(), std::ssize(far)), 0);
    EXPECT_EQ(RunMicroSearch("http://a/4", "t", 2, "c b a", 5), 51);
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Word("booleanmethod", 2), 100);
    EXPECT_EQ(db.Row("count", 2)[2], 1u);  // the outer compound, once
}

// A term against a group that holds a proximity, and two proximities.
TEST_F(QueryModel, NestedProximitiesInGroups) {
    MicroSearchInput in = QueryInput({"((a near b) or x) before c", "(a near b) near (c near d)"});
    in.query.method_selection = 3;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(),
              (std::vector<std::string>{"a before c", "b before c", "a before c near b before c",
                                        "x before c", "a near b", "c near d",
                                        "a near b near c near d", "a", "c", "b", "x", "d"}));
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{3, kOpNear, 4, kOpBefore, kOpOr, 0}));
    EXPECT_EQ(Expression(1), (std::vector<std::int32_t>{7, kOpNear, 0}));
    // Query 1 holds through x before c; query 2 through all four near.
    EXPECT_EQ(RunMicroSearch("http://a/1", "t", 2, "x c", 3), 0);  // query 2 fails: Boolean 0
    EXPECT_GT(RunMicroSearch("http://a/2", "t", 2, "a b c d", 7), 0);
}

// The same phrase written in other letter cases, in one query or in two, is
// one compound term scored in each.
TEST_F(QueryModel, OnePhraseInTwoLetterCasesIsOneCompound) {
    MicroSearchInput in = QueryInput({"\"New York\"", "\"new york\" or \"NEW YORK\""});
    in.query.method_selection = 3;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"new york", "new", "york"}));
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(Expression(1), (std::vector<std::int32_t>{1, 1, kOpOr, 0}));
    EXPECT_EQ(RunMicroSearch("http://a/1", "t", 2, "york new", 8), 0);
    EXPECT_GT(RunMicroSearch("http://a/2", "t", 2, "in new york", 11), 0);
}

// A compound text made distinct by its query's index never lands on another
// proximity that already has that text: "a near b" of the second query is
// not "a near b1" of the first.
TEST_F(QueryModel, DistinctCompoundTextsNeverMeetAnotherProximity) {
    MicroSearchInput in = QueryInput({"(a near b1) or (a near b)", "a near b"});
    in.query.method_selection = 3;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        const auto& e = db.query->cube.expressions[1];
        ASSERT_GE(e.size(), 2u);
        const CompoundRecord& c = db.query->cube.compound_set.records[e[0] - 1];
        ASSERT_EQ(c.members.size(), 2u);
        EXPECT_EQ(db.terms.texts[c.members[0] - 1], "a");
        EXPECT_EQ(db.terms.texts[c.members[1] - 1], "b");
    });
    // Both queries hold on this page: the Boolean score is 100 for each.
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, "a b", 3), 0);
    FinishMicroSearch();
    DbReader db("db.vtd");
    const auto row = db.Row("booleanmethod", 1);
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row[0], 100u);
    EXPECT_EQ(row[1], 100u);
}

// A phrase whose text is that of a proximity ("a near b" quoted) is a
// phrase of its own.
TEST_F(QueryModel, PhraseWithTheTextOfAProximityIsAPhrase) {
    MicroSearchInput in = QueryInput({"(a near b) or \"a near b\""});
    in.query.method_selection = 3;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, "b a", 3), 0);
    EXPECT_GT(RunMicroSearch("http://a/2", "t", 2, "a near b", 8), 0);
    const std::string apart = "a x x x x x x x x x x x near b";  // a and b 13 apart
    EXPECT_EQ(RunMicroSearch("http://a/3", "t", 2, apart.data(), std::ssize(apart)), 0);
    CloseMicroSearchDatabase();
    // The text the first phrase was moved to is another phrase's own text.
    in = QueryInput({"(a near b) or \"a near b\" or \"a near b0\""});
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms().size(), 7u);  // 3 compounds, a, b, near, b0
}

// The distance reaches the compound: a NEAR b holds at |d| <= distance.
TEST_F(QueryModel, NearDistanceFromTheSettingsOrTen) {
    struct Case {
        std::int32_t setting;
        int gap;  // words between a and b
        bool stored;
    };
    const Case cases[] = {{0, 9, true}, {0, 10, false}, {3, 2, true}, {3, 3, false}, {-4, 9, true}};
    int n = 0;
    for (const Case& c : cases) {
        MicroSearchInput in = QueryInput({"a near b"});
        in.query.near_distance = c.setting;
        ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
        std::string page = "b";
        for (int i = 0; i < c.gap; ++i)
            page += " x";
        page += " a";
        const std::string url = "http://a/" + std::to_string(++n);
        EXPECT_EQ(RunMicroSearch(url.c_str(), "t", 2, page.data(), std::ssize(page)) > 0, c.stored)
            << c.setting << " " << c.gap;
        CloseMicroSearchDatabase();
    }
}

TEST_F(QueryModel, WeightedTermsAreRegisteredWeightedAndMatchedByPrefix) {
    MicroSearchInput in = QueryInput({"cat"});
    in.query.weighted_terms = {{"Red", 80}, {"dog*", 60}, {"3d", 50}};
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"cat", "red", "dog*"}));
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.query->cube.weights[1], 80);
        EXPECT_EQ(db.query->cube.weights[2], 60);
        EXPECT_EQ(db.query->cube.weights_found, 2);
        ASSERT_TRUE(db.query->has_automaton);
        std::vector<std::int32_t> t;
        EXPECT_EQ(MatchWeightedTerm(db.query->automaton, "dogs", &t), 0);
        EXPECT_EQ(t, std::vector<std::int32_t>{3});
    });
    const std::string page = "cat dogs doggy dot red";
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, page.data(), std::ssize(page)), 0);
    FinishMicroSearch();
    DbReader db("db.vtd");
    const auto row = db.Row("count", 1);
    EXPECT_EQ(row[1], 1u);  // red
    EXPECT_EQ(row[2], 2u);  // dog*: dogs and doggy
    EXPECT_EQ(db.Word("termweight", 1, 1), 80);
}

TEST_F(QueryModel, StarredQueryWordsMatchByPrefix) {
    MicroSearchInput in = QueryInput({"wolf* and moon"});
    in.query.method_selection = 3;  // stored only when the Boolean AND holds
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"wolf*", "moon"}));
    EXPECT_EQ(RunMicroSearch("http://a/1", "t", 2, "the moon", 8), 0);
    EXPECT_GT(RunMicroSearch("http://a/2", "t", 2, "wolfish and the moon", 20), 0);
}

TEST_F(QueryModel, RefusalsAndMissingSets) {
    MicroSearchInput in = QueryInput({"cat"});
    in.query.has_weighted_set = false;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), kModelNoWeightedSet);
    in = QueryInput({"cat"});
    in.query.has_user_spec = false;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), kModelNoUserSpec);
    in = QueryInput({"cat"});
    in.query.relevance_feedback = 1;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), kModelNoFeedbackTerm);
    in = QueryInput({"cat"});
    in.query.settings_code = 1531;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), 1531);
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat near 42abc"}), nullptr),
              kModelDigitWord);
    in = QueryInput({"cat"});
    in.query.method_selection = 7;  // kept as 1
    std::int32_t method = 0;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, &method), 0);
    EXPECT_EQ(method, 1);
    in.query.method_selection = 3;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, &method), 0);
    EXPECT_EQ(method, 3);
}

TEST_F(QueryModel, RelevanceFeedbackBuildsOrExpressionsFromTheCollectedWords) {
    MicroSearchInput in = QueryInput({"ignored"});
    in.query.relevance_feedback = 1;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), kModelNoFeedbackTerm);  // no collector
    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>* blocks) {
        *blocks = {{}, {"9lives"}};  // nothing a page can hold
        return 0;
    });
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), kModelNoFeedbackTerm);
    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>*) { return 1356; });
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), 1356);
    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>* blocks) {
        *blocks = {{"Owl", "moth", "owl"}, {"bat"}};
        return 0;
    });
    std::int32_t method = 0;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, &method), 0);
    EXPECT_EQ(method, kVsmMethod);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"owl", "moth", "bat"}));
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{1, 2, kOpOr, 1, kOpOr, 0}));
    EXPECT_EQ(Expression(1), (std::vector<std::int32_t>{3, 0}));
    SetFeedbackTermCollector(nullptr);
}

TEST_F(QueryModel, QueryFormatOneJoinsTheWordsWithOr) {
    MicroSearchInput in = QueryInput({"black cat"});
    in.query.query_format = 1;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    EXPECT_EQ(Terms(), (std::vector<std::string>{"black", "cat"}));
    EXPECT_EQ(Expression(0), (std::vector<std::int32_t>{1, 2, kOpOr, 0}));
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, "a cat", 5), 0);
}

// A term set of its own in a scratch store, for the expression builders
// called directly.
struct ScratchTermSet {
    IfsConfigPtr cfg{IfsConfigCreate(0, 0)};
    IfsStorePtr store{IfsCreate(nullptr, cfg.get(), kIfsInnermost)};
    KeySetPtr owner{KeySetCreateAt(store.get(), 1, 0)};
    KeySet* set = owner.get();
};

// Re-scoring builds its expressions against the database a search stored:
// the query words take the stored term numbers, nothing is added, and a
// word the database never saw scores as an absent term.
class StoredExpressions : public QueryModel {
  protected:
    TermMirror stored;
    QueryRecord record;
    void SetUp() override {
        QueryModel::SetUp();
        ASSERT_EQ(InitializeMicroSearchWith(
                      "db", QueryInput({"cat and dog", "(a near b) or \"red fox\""}), nullptr),
                  0);
        ASSERT_GT(RunMicroSearch("http://a/1", "t", 2, "cat dog", 7), 0);
        ASSERT_GT(RunMicroSearch("http://a/2", "t", 2, "cat", 3), 0);
        FinishMicroSearch();
        ASSERT_EQ(OpenQueryDatabase("db"), 0);
        record.queries = 5;
        record.term_capacity = 60;
    }
    void TearDown() override { CloseQueryDatabase(); }
    // Builds against the stored term set; the mirror receives its terms.
    int Build(std::vector<std::string> queries, QueryExpressions* out) {
        QueryModelInput in;
        in.query_strings = std::move(queries);
        stored = TermMirror{};
        int rc = -1;
        WithQueryDatabase([&](QueryDatabase& qd) {
            rc = BuildQueryExpressions(&record, qd.term_set.get(), nullptr, in, &stored, nullptr,
                                       out);
        });
        return rc;
    }
    // The score of stored document d for one expression under method m, as
    // re-scoring reckons it: the stored counts, the loader's weights.
    std::int32_t Score(const std::vector<std::int32_t>& expression, std::int32_t d,
                       std::int32_t m) {
        ScoreCube cube;
        ScoringJob job;
        job.documents = 20;
        job.queries = 1;
        job.capacity = record.term_capacity;
        job.singles = record.term_capacity;
        job.expressions = {expression};
        EXPECT_EQ(ScoringJobSetup(&cube, job), 0);
        EXPECT_EQ(LoadTermWeights({}, stored, job.capacity, 1, &cube.weights, nullptr), 0);
        std::vector<std::uint32_t> row;
        WithQueryDatabase([&](QueryDatabase& qd) {
            int error = 0;
            const IfsArrayPtr count(IfsArrayOpen(qd.stream.get(), "count", &error));
            EXPECT_NE(count, nullptr);
            EXPECT_EQ(ReadRowWords(count.get(), d, &row), 0);
        });
        cube.document_table.counts.assign(row.begin(), row.end());
        return ScoreDocumentMethod(&cube, d, m);
    }
};

TEST_F(StoredExpressions, WordsTakeTheStoredNumbers) {
    // Stored: a near b 1, red fox 2, cat 3, dog 4, a 5, b 6, red 7, fox 8.
    const std::vector<std::string> terms = {"a near b", "red fox", "cat", "dog",
                                            "a",        "b",       "red", "fox"};
    using E = std::vector<std::vector<std::int32_t>>;
    struct Case {
        std::vector<std::string> queries;
        E expressions;
    };
    const Case cases[] = {
        {{"cat and dog"}, {{3, 4, kOpAnd, 0}}},
        {{"Dog AND cat"}, {{4, 3, kOpAnd, 0}}},
        // bird was never stored: the unseen number 9.
        {{"cat and bird"}, {{3, 9, kOpAnd, 0}}},
        {{"\"Red Fox\" or (a near b)", "fish or cat"},
         {{2, 1, kOpNear, kOpOr, 0}, {9, 3, kOpOr, 0}}},
        // Proximities never stored: never occurred.
        {{"b near a"}, {{9, 9, kOpOr, 0}}},
        {{"cat or a not near b"}, {{3, 9, 9, kOpOr, kOpNot, kOpOr, 0}}},
        {{"\"fox red\""}, {{9, 0}}},
    };
    for (const Case& c : cases) {
        QueryExpressions out;
        ASSERT_EQ(Build(c.queries, &out), 0) << c.queries[0];
        out.expressions.resize(c.expressions.size());
        EXPECT_EQ(out.expressions, c.expressions) << c.queries[0];
        EXPECT_EQ(out.compounds, 2) << c.queries[0];
        EXPECT_EQ(stored.texts, terms) << c.queries[0];
    }
    QueryExpressions out;
    ASSERT_EQ(Build({"(a near b) or \"red fox\""}, &out), 0);
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].term, 1);
    EXPECT_EQ(out.entries[0].members, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(out.entries[1].term, 2);
    EXPECT_EQ(out.entries[1].members, (std::vector<std::int32_t>{7, 8}));
    // Nothing was added to the stored term set.
    EXPECT_TRUE(WithQueryDatabase([](QueryDatabase& qd) {
        int length = 0;
        EXPECT_EQ(KeySetGet(qd.term_set.get(), 9, &length), nullptr);
    }));
    // A term set with no slot left for the unseen number.
    record.term_capacity = 8;
    EXPECT_EQ(Build({"cat and dog"}, &out), 0);
    EXPECT_EQ(Build({"cat and bird"}, &out), kModelTooManyTerms);
}

TEST_F(StoredExpressions, AWordNeverStoredScoresAsAnAbsentTerm) {
    QueryExpressions with_bird, with_dog;
    ASSERT_EQ(Build({"cat and bird"}, &with_bird), 0);
    ASSERT_EQ(Build({"cat and dog"}, &with_dog), 0);
    // Document 1 holds cat and dog, document 2 cat alone: "cat and bird" on
    // document 1 scores as "cat and dog" where dog is absent, on document 2.
    for (std::int32_t m : {kMebirMethod, kEbirMethod, kBooleanMethod, kFuzzyMethod}) {
        const std::int32_t bird = Score(with_bird.expressions[0], 1, m);
        EXPECT_EQ(bird, Score(with_dog.expressions[0], 2, m)) << m;
        EXPECT_LT(bird, Score(with_dog.expressions[0], 1, m)) << m;
    }
}

// Files this process holds open.
std::size_t OpenFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The build opens "lexicon.ifs" itself when it is given no lexicon; it closes
// it again on every path, a refused query string included.
TEST_F(QueryModel, QueryFormatOneClosesTheLexiconItOpened) {
    ASSERT_EQ(LexiconCreate("lexicon.ifs", {"and"}), 0);
    QueryRecord record;
    record.queries = 3;
    record.term_capacity = 20;
    QueryModelInput in;
    in.query_format = 1;
    const std::size_t before = OpenFiles();
    struct Case {
        std::vector<std::string> queries;
        int code;
        std::vector<std::string> terms;
    };
    // 150 words: as word pairs they do not fit the postfix (115).
    std::string many = "x";
    for (int i = 1; i < 150; ++i)
        many += " x";
    const Case cases[] = {
        {{"cats and dogs", many}, kQueryTooLarge, {}},
        {{"cats and dogs", "3com"}, kModelDigitWord, {}},
        {{"x or y", "Cats AND dogs"}, 0, {"x", "or", "y", "cats", "dogs"}},
    };
    for (const Case& c : cases) {
        in.query_strings = c.queries;
        ScratchTermSet set;
        TermMirror mirror;
        QueryExpressions out;
        EXPECT_EQ(BuildQueryExpressions(&record, set.set, nullptr, in, &mirror, nullptr, &out),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(mirror.texts, c.terms);
        }
        EXPECT_EQ(OpenFiles(), before);
    }
}

// A term whose text cannot be written to "termsfound" is refused, and the
// refusal reaches the build; a term is never in the set without its text.
TEST_F(QueryModel, ATermWhoseRowCannotBeWrittenIsRefused) {
    QueryRecord record;
    record.queries = 3;
    record.term_capacity = 20;
    QueryModelInput in;
    in.query_strings = {"cat"};
    ScratchTermSet set;
    TermMirror mirror;
    QueryExpressions out;
    {
        DbReader read_only("db.vtd");
        const IfsArrayPtr termsfound = read_only.Array("termsfound");
        ASSERT_NE(termsfound, nullptr);
        EXPECT_EQ(RegisterTerm(set.set, termsfound.get(), "cat", &mirror), 0);
        EXPECT_EQ(
            BuildQueryExpressions(&record, set.set, termsfound.get(), in, &mirror, nullptr, &out),
            kModelTermSet);
        EXPECT_EQ(KeySetCount(set.set), 0u);
        EXPECT_TRUE(mirror.texts.empty());
    }
    {
        DbReader writable("db.vtd", 0);
        const IfsArrayPtr termsfound = writable.Array("termsfound");
        ASSERT_NE(termsfound, nullptr);
        EXPECT_EQ(RegisterTerm(set.set, termsfound.get(), "cat", &mirror), 1);
    }
    EXPECT_EQ(DbReader("db.vtd").Text("termsfound", 1), "cat");
}

class ExpressionBuild : public ::testing::Test {
  protected:
    ScratchTermSet scratch;
    KeySet* terms = scratch.set;
    QueryRecord record;
    TermMirror mirror;
    QueryExpressions out;

    void SetUp() override {
        ASSERT_NE(terms, nullptr);
        record.queries = 3;
        record.term_capacity = 20;
    }
    void TearDown() override { SetFeedbackTermCollector(nullptr); }
    std::uint32_t TermNumber(const std::string& text) {
        std::uint32_t n = 0;
        return KeySetFind(terms, text.data(), static_cast<int>(text.size()), 0, &n) ? n : 0;
    }
};

TEST_F(ExpressionBuild, QueryStringsBecomeExpressionsInDatabaseTermNumbers) {
    QueryModelInput in;
    in.query_strings = {"A near b", "\"Red Fox\" or c", "b and c", "d"};
    in.method_selection = 3;
    in.near_distance = 4;
    std::int32_t method = 0;
    ASSERT_EQ(BuildQueryExpressions(&record, terms, nullptr, in, &mirror, &method, &out), 0);
    EXPECT_EQ(method, 3);
    // The proximity first, the phrase next, then the words in query order
    // and the phrase's members; "d" has no slot (three queries).
    const std::vector<std::string> want = {"a near b", "red fox", "a", "b", "c", "red", "fox"};
    EXPECT_EQ(mirror.texts, want);
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(TermNumber(want[i]), i + 1) << want[i];
    EXPECT_EQ(TermNumber("d"), 0u);
    EXPECT_EQ(out.expressions, (std::vector<std::vector<std::int32_t>>{
                                   {1, kOpNear, 0}, {2, 5, kOpOr, 0}, {4, 5, kOpAnd, 0}}));
    EXPECT_EQ(out.compounds, 2);
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].term, 1);
    EXPECT_EQ(out.entries[0].op, kOpNear);
    EXPECT_EQ(out.entries[0].distance, 4);
    EXPECT_EQ(out.entries[0].members, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(out.entries[1].term, 2);
    EXPECT_EQ(out.entries[1].op, kOpBefore);
    EXPECT_EQ(out.entries[1].distance, 1);
    EXPECT_EQ(out.entries[1].members, (std::vector<std::int32_t>{6, 7}));
}

TEST_F(ExpressionBuild, QueryStringRefusals) {
    struct Case {
        std::vector<std::string> queries;
        std::int32_t method_selection;
        int code;
        std::int32_t method;  // what *method holds afterwards
    };
    const Case cases[] = {
        {{"cat"}, 7, 0, 1},  // an unknown method keeps method 1
        {{"cat"}, 0, 0, 1},
        {{"cat", "42abc"}, 5, kModelDigitWord, 5},
        {{"a or b or c or d or e or f or g or h or i or j or k or l or m or n or o or p or q or "
          "r or s or t or u"},
         2,
         kModelTooManyTerms,
         2},
    };
    for (const Case& c : cases) {
        ScratchTermSet set;
        TermMirror fresh;
        QueryModelInput in;
        in.query_strings = c.queries;
        in.method_selection = c.method_selection;
        std::int32_t method = -1;
        EXPECT_EQ(BuildQueryExpressions(&record, set.set, nullptr, in, &fresh, &method, &out),
                  c.code)
            << c.queries[0];
        EXPECT_EQ(method, c.method) << c.queries[0];
    }
    QueryModelInput in;
    in.query_strings = {"a ("};
    EXPECT_NE(BuildQueryExpressions(&record, terms, nullptr, in, &mirror, nullptr, &out), 0);
    EXPECT_EQ(BuildQueryExpressions(nullptr, terms, nullptr, in, &mirror, nullptr, &out),
              kModelNoQuery);
    EXPECT_EQ(BuildQueryExpressions(&record, terms, nullptr, in, nullptr, nullptr, &out),
              kModelNoQuery);
}

// The check refuses what the build refuses for the string itself, never
// for a database's term count.
TEST(CheckQueryStrings, RefusesWhatTheBuildRefusesOfTheStringsThemselves) {
    WorkDir dir;  // QueryFormat 1 looks for "lexicon.ifs" here
    struct Case {
        std::vector<std::string> queries;
        std::int32_t format;
        int code;
        std::size_t bad;
    };
    const std::string many =
        "a or b or c or d or e or f or g or h or i or j or k or l or m or n or o or p or q or "
        "r or s or t or u";
    const Case cases[] = {
        {{"apple and pie", "\"red fox\" near cat", ""}, 0, 0, 0},
        {{many}, 0, 0, 0},
        {{"cherry pie"}, 0, kQueryTwoTerms, 0},
        {{"apple", "cherry pie"}, 0, kQueryTwoTerms, 1},
        {{"apple", "\"cherry\""}, 0, kQueryOneWordPhrase, 1},
        {{"red and 42apples"}, 0, kModelDigitWord, 0},
        {{"cherry pie"}, 1, 0, 0},  // the words, joined by OR
    };
    for (const Case& c : cases) {
        QueryModelInput in;
        in.query_strings = c.queries;
        in.query_format = c.format;
        std::size_t bad = 99;
        EXPECT_EQ(CheckQueryStrings(in, &bad), c.code) << c.queries.back();
        EXPECT_EQ(bad, c.code == 0 ? 99 : c.bad) << c.queries.back();
    }
}

TEST_F(ExpressionBuild, FeedbackWordsBecomeOrExpressionsAndMethodFour) {
    std::int32_t method = -1;
    EXPECT_EQ(FeedbackQueryModel(&record, terms, nullptr, &mirror, &method, &out),
              kModelNoFeedbackTerm);  // no collector
    EXPECT_EQ(method, -1);
    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>* blocks) {
        *blocks = {{"Owl", "moth", "owl"}, {}, {"bat"}, {"beyond"}};
        return 0;
    });
    ASSERT_EQ(FeedbackQueryModel(&record, terms, nullptr, &mirror, &method, &out), 0);
    EXPECT_EQ(method, kVsmMethod);
    // One slot per query (three here): the fourth block has none.
    EXPECT_EQ(mirror.texts, (std::vector<std::string>{"owl", "moth", "bat"}));
    EXPECT_EQ(TermNumber("bat"), 3u);
    EXPECT_EQ(out.expressions,
              (std::vector<std::vector<std::int32_t>>{{1, 2, kOpOr, 1, kOpOr, 0}, {}, {3, 0}}));
    EXPECT_EQ(out.compounds, 0);
    EXPECT_TRUE(out.entries.empty());

    // At most five blocks, whatever the query slots.
    record.queries = 8;
    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>* blocks) {
        *blocks = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}};
        return 0;
    });
    ScratchTermSet set;
    TermMirror fresh;
    ASSERT_EQ(FeedbackQueryModel(&record, set.set, nullptr, &fresh, nullptr, &out), 0);
    EXPECT_EQ(fresh.texts, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(out.expressions.size(), 8u);
    EXPECT_TRUE(out.expressions[5].empty());

    SetFeedbackTermCollector([](std::vector<std::vector<std::string>>*) { return 1356; });
    method = -1;
    EXPECT_EQ(FeedbackQueryModel(&record, terms, nullptr, &mirror, &method, &out), 1356);
    EXPECT_EQ(method, -1);
    EXPECT_EQ(FeedbackQueryModel(nullptr, terms, nullptr, &mirror, &method, &out), kModelNoQuery);
}

// A word is accepted by every starred term whose entered characters are a
// prefix of it, shortest first, whatever order the terms came in.
TEST(WeightedTermAutomaton, SharedPrefixesAndBadCharacters) {
    const std::vector<WeightedTerm> terms = {{"dog*", 7}, {"door*", 8}, {"do*", 9},
                                             {"cat", 10}, {"", 11},     {"b\x80*", 12},
                                             {"fox*", 5}, {"fox**", 6}};
    WeightedTermAutomaton a;
    ASSERT_EQ(BuildWeightedTermList(&terms, &a), 0);
    using T = std::vector<std::int32_t>;
    struct Case {
        const char* word;
        int rc;
        T terms;
    };
    const Case cases[] = {
        {"dogs", 0, {9, 7}}, {"door", 0, {9, 8}},  {"do", 0, {9}},    {"  cats", 0, {10}},
        {"do\x80", 0, {9}},  {"foxes", 0, {5, 6}}, {"d", 106, {}},    {"ca", 106, {}},
        {"x", 106, {}},      {"c\x7f", 112, {}},   {"\xff", 112, {}}, {"", 106, {}},
    };
    for (const Case& c : cases) {
        T got = {-1};
        EXPECT_EQ(MatchWeightedTerm(a, c.word, &got), c.rc) << c.word;
        EXPECT_EQ(got, c.terms) << c.word;
    }
    const std::vector<WeightedTerm> shorter_first = {{"do*", 1}, {"dog*", 2}};
    ASSERT_EQ(BuildWeightedTermList(&shorter_first, &a), 0);
    T got;
    EXPECT_EQ(MatchWeightedTerm(a, "dogs", &got), 0);
    EXPECT_EQ(got, (T{1, 2}));
    const std::vector<WeightedTerm> apart = {{"ab*", 1}, {"ac*", 2}, {"b*", 3}};
    ASSERT_EQ(BuildWeightedTermList(&apart, &a), 0);
    for (auto [w, want] : {std::pair{"abc", 1}, {"acb", 2}, {"bz", 3}}) {
        EXPECT_EQ(MatchWeightedTerm(a, w, &got), 0) << w;
        EXPECT_EQ(got, T{want}) << w;
    }
    EXPECT_EQ(BuildWeightedTermList(nullptr, &a), kWeightedNoSet);
}

}  // namespace
}  // namespace search
