#include "search/rescore/relevance_feedback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "search/micro/feedback_terms.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

namespace fs = std::filesystem;

// Terms alpha and beta are each in 4 of the 7 documents, gamma in 3: alpha
// and beta have the same idf, log10(7/4).
const char* const kPages[] = {"alpha beta", "alpha beta", "alpha alpha", "beta beta",
                              "gamma",      "beta gamma", "alpha gamma"};
constexpr std::uint32_t kUrls = 40;  // "reldocnums" rows

void Index(const std::string& name, const std::vector<std::string>& pages) {
    VtdSizes z;
    z.urls = kUrls;
    z.terms = 2000;
    ASSERT_EQ(
        IndexPages(name, z, QueryInput({"alpha or beta or gamma or wa or omega or delta"}), pages),
        static_cast<int>(pages.size()));
}

void Mark(const std::string& vtd, const std::vector<std::int32_t>& marks) {
    ASSERT_EQ(MarkRelevantDocuments(vtd, marks), 0);
}

ScoringSettings Settings(const std::string& vtd) {
    ScoringSettings s;
    s.database = vtd;
    return s;
}

std::vector<std::int32_t> Relevances(const std::string& vtd) {
    DbReader db(vtd);
    std::vector<std::int32_t> r;
    for (std::int64_t d = 1; d <= static_cast<std::int64_t>(std::size(kPages)); ++d)
        r.push_back(db.Word("relevance", d));
    return r;
}

class Feedback : public ::testing::Test {
  protected:
    WorkDir dir;
    void SetUp() override { Index("a", {std::begin(kPages), std::end(kPages)}); }
};

// Hand-worked: with i = log10(7/4) and every weight 50 (w),
//   marks 1:    r = (1, 1, 0), S = 2iw; "alpha beta" x = S -> 100,
//               "alpha alpha" x = 4iw = 2S -> 0, "beta gamma" x = S/2 -> 50;
//   marks 1, 3: r = (mean 1.5 -> 2, 0.5 -> 1, 0), S = (8 + 1)iw;
//               "alpha beta" x = 3iw -> 33.3 -> 33, "alpha alpha" x = 8iw ->
//               88.9 -> 88 (cut, not rounded), "beta beta" 4iw -> 44,
//               "beta gamma" 1iw -> 11, "alpha gamma" 2iw -> 22.
TEST_F(Feedback, RelevanceFollowsTheReferenceOfTheMarkedDocuments) {
    struct Case {
        std::vector<std::int32_t> marks;
        std::vector<std::int32_t> want;
    };
    const Case cases[] = {
        {{1}, {100, 100, 0, 0, 0, 50, 50}},
        {{1, 3}, {33, 33, 88, 44, 0, 11, 22}},
        {{2, 0, 3}, {100, 100, 0, 0, 0, 50, 50}},  // the marks end at the first 0
        {{1, 99, -4}, {100, 100, 0, 0, 0, 50, 50}},
        {{99, 1}, {100, 100, 0, 0, 0, 50, 50}},  // no such document
        {{5}, {0, 0, 0, 0, 100, 100, 100}},      // only gamma has a reference
    };
    for (const Case& c : cases) {
        Mark("a.vtd", c.marks);
        EXPECT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), 0);
        EXPECT_EQ(Relevances("a.vtd"), c.want) << ::testing::PrintToString(c.marks);
    }
}

// Weights from the user's list, or (WeightSource 1) the stored ones: with
// alpha 100 and beta 50, marks 1: S = (100 + 50)i; "alpha gamma" x = 100i
// -> 66, "beta gamma" 50i -> 33, "beta beta" 4 x 50i = 200i in (S, 2S] ->
// (300 - 200) / 150 -> 66, "alpha alpha" 400i > 2S -> 0.
TEST_F(Feedback, TermWeightsWeighTheCells) {
    Mark("a.vtd", {1});
    ScoringSettings s = Settings("a.vtd");
    s.search.query.weighted_terms = {{"ALPHA", 100}, {"gamma", 0}, {"beta", 150}};
    ASSERT_EQ(RunRelevanceFeedbackWith(s), 0);
    EXPECT_EQ(Relevances("a.vtd"), (std::vector<std::int32_t>{100, 100, 0, 66, 0, 33, 66}));

    // Stored: alpha 50, beta 100 (terms 1 and 2: the query's first words).
    {
        DbReader db("a.vtd", 0);
        ASSERT_EQ(db.Text("termsfound", 1), "alpha");
        ASSERT_EQ(db.Text("termsfound", 2), "beta");
        db.Set("termweight", 1, 0, 50);
        db.Set("termweight", 1, 1, 100);
    }
    s = Settings("a.vtd");
    s.weight_source = 1;
    s.search.query.weighted_terms = {{"alpha", 100}};  // not read
    ASSERT_EQ(RunRelevanceFeedbackWith(s), 0);
    EXPECT_EQ(Relevances("a.vtd"), (std::vector<std::int32_t>{100, 100, 66, 0, 0, 66, 33}));
}

// Databases of their own pages, document 1 marked:
TEST(FeedbackOfOwnPages, IdfAndRounding) {
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        std::vector<std::int32_t> want;
    };
    const Case cases[] = {
        {"a term in every document has idf 0 and counts for nothing: marking \"omega delta\", "
         "the pages holding omega alone score 0",
         {"omega delta", "omega", "omega omega omega", "omega delta delta", "omega delta"},
         {100, 0, 0, 0, 100}},
        {"the tenth is rounded before the cut: five omega against six give x / S = (2 x 125 - "
         "180) / 125 = 0.56, which floating point makes 55.99999...",
         {"omega omega omega omega omega", "omega omega omega omega omega omega", "delta"},
         {100, 56, 0}},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        Index("e", c.pages);
        Mark("e.vtd", {1});
        ASSERT_EQ(RunRelevanceFeedbackWith(Settings("e.vtd")), 0) << c.what;
        DbReader db("e.vtd");
        std::vector<std::int32_t> got;
        for (std::size_t d = 1; d <= c.pages.size(); ++d)
            got.push_back(db.Word("relevance", static_cast<std::int64_t>(d)));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// Deleted documents are neither marks nor scored: their relevance stays.
TEST_F(Feedback, DeletedDocumentsAreDroppedAndKeepTheirRelevance) {
    Poke("a.vtd", "urlsdeleted", 3, 0, 1);
    Poke("a.vtd", "relevance", 3, 0, 7);
    Mark("a.vtd", {3, 1});
    ASSERT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), 0);
    EXPECT_EQ(Relevances("a.vtd"), (std::vector<std::int32_t>{100, 100, 7, 0, 0, 50, 50}));
    Mark("a.vtd", {3});
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), kFeedbackNoMarked);
    EXPECT_EQ(Relevances("a.vtd"), (std::vector<std::int32_t>{100, 100, 7, 0, 0, 50, 50}));
}

// At most 32 marks are read, however long "reldocnums" is.
TEST_F(Feedback, OnlyTheFirstThirtyTwoMarksCount) {
    std::vector<std::int32_t> marks(kMaxMarkedDocuments, 5);
    marks.push_back(1);
    Mark("a.vtd", marks);
    ASSERT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), 0);
    EXPECT_EQ(Relevances("a.vtd"), (std::vector<std::int32_t>{0, 0, 0, 0, 100, 100, 100}));
}

TEST_F(Feedback, ErrorsGiveTheirCodes) {
    Mark("a.vtd", {});
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), kFeedbackNoMarked);
    Mark("a.vtd", {-1, 1});
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), kFeedbackNoMarked);
    Mark("a.vtd", {8, 39});  // slots without a document
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("a.vtd")), kFeedbackNoMarked);
    EXPECT_EQ(Relevances("a.vtd"), std::vector<std::int32_t>(7, 0));

    // Marks that do not fit with their end, or nowhere to write them.
    EXPECT_EQ(MarkRelevantDocuments("a.vtd", std::vector<std::int32_t>(kUrls, 1)), -2);
    {
        DbReader db("a.vtd");
        EXPECT_EQ(db.Word("reldocnums", 1), 8);  // as they were
    }
    EXPECT_EQ(MarkRelevantDocuments("a.vtd", std::vector<std::int32_t>(kUrls - 1, 1)), 0);
    EXPECT_EQ(MarkRelevantDocuments("missing.vtd", std::vector<std::int32_t>{1}), -1);

    struct Case {
        const char* omit;
        int code;
    };
    const Case cases[] = {
        {"reldocnums", kFeedbackNoMarks},
        {"urlsdeleted", kFeedbackNoDeleted},
        {"relevance", 1041},
        {"count", 1012},
        {"postings", 1039},
        {"termsfound", 1011},
        {"termweight", 1045},
        {"doccount", 1035},
        {"termcount", 1037},
        {"url", 20},
        {"area", 20},
    };
    VtdSizes z;
    z.urls = kUrls;
    for (const Case& c : cases) {
        const std::string vtd = std::string("x") + c.omit + ".vtd";
        ASSERT_EQ(VtdCreate(vtd.c_str(), z, {c.omit}), 0);
        EXPECT_EQ(RunRelevanceFeedbackWith(Settings(vtd)), c.code) << c.omit;
        if (std::strcmp(c.omit, "reldocnums") == 0) {
            EXPECT_EQ(MarkRelevantDocuments(vtd, std::vector<std::int32_t>{1}), -1);
        }
    }
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("missing.vtd")), kFeedbackNoDatabase);
    EXPECT_EQ(RunRelevanceFeedbackWith(Settings("")), kFeedbackNoDatabase);
    ScoringSettings s = Settings("a.vtd");
    s.database_code = 1531;
    EXPECT_EQ(RunRelevanceFeedbackWith(s), 1531);
    EXPECT_EQ(RunRelevanceFeedback(), kSettingsNoSpec);
}

// Sets the element count and the one dimension of a set by hand, as
// damage would, with the file grown to hold that many words.
void PatchSetSize(const char* vtd, const char* name, std::uint32_t size) {
    const IfsConfigPtr config(IfsConfigCreate(0, 0));
    const IfsStorePtr store(IfsOpen(vtd, config.get(), 0));
    ASSERT_NE(store, nullptr);
    const IfsStreamPtr stream(IfsStreamOpen(store.get(), 4));
    int error = 0;
    const IfsArrayPtr set(IfsArrayOpen(stream.get(), name, &error));
    ASSERT_NE(set, nullptr) << name;
    ASSERT_EQ(set->Dims(), 1) << name;
    const auto put = [&](std::int64_t word, std::uint32_t value) {
        std::uint8_t bytes[4];
        le::Put32(bytes, value);
        ASSERT_GE(IfsStreamSeek(stream.get(), 0, word * 4, 1), 0);
        ASSERT_EQ(IfsStreamWrite(stream.get(), bytes, 4), 4);
    };
    put(std::int64_t{set->First()} + size - 1, 0);
    put(std::int64_t{set->header_pos} + 1, size);
    put(std::int64_t{set->header_pos} + 5, size);
}

// A damaged database whose "area" set asks for more cells (6 terms in use x
// areas) than a buffer may hold (64 MiB) gets that buffer's code.
TEST_F(Feedback, CellBuffersADamagedDatabaseAsksForGiveTheirCodes) {
    struct Case {
        const char* what;
        std::uint32_t areas;
        int code;
    };
    const std::uint32_t words = kMaxRowWords;  // 64 MiB
    const Case cases[] = {
        {"the postings row's words", words / 6 + 1, kFeedbackNoPostings},
        {"the idf table's doubles (the postings row fits)", words / 2 / 6 + 1, kFeedbackNoIdf},
    };
    Mark("a.vtd", {1});
    ASSERT_EQ(DbReader("a.vtd").Word("termcount", 1), 6);
    for (const Case& c : cases) {
        fs::copy_file("a.vtd", "x.vtd", fs::copy_options::overwrite_existing);
        PatchSetSize("x.vtd", "area", c.areas);
        EXPECT_EQ(RunRelevanceFeedbackWith(Settings("x.vtd")), c.code) << c.what;
    }
}

// The words of the marked documents' stored pages, for the query model.
TEST_F(Feedback, FeedbackTermsAreTheMarkedPagesWords) {
    std::vector<std::vector<std::string>> lists = {{"old"}};
    ASSERT_EQ(OpenQueryDatabase("a"), 0);
    EXPECT_EQ(CollectFeedbackTerms({"#1", "doc 3", "0", "none", "99"}, {}, &lists), 0);
    EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"alpha", "beta", "alpha", "alpha"}}));
    // A page holding an Exclude List word gives none.
    EXPECT_EQ(CollectFeedbackTerms({"6", "7"}, {"GAMMA"}, &lists), 0);
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(CollectFeedbackTerms({"6", "1"}, {"Gamma"}, &lists), 0);
    EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"alpha", "beta"}}));
    EXPECT_EQ(CloseQueryDatabase(), 0);
    // A deleted document gives none.
    Poke("a.vtd", "urlsdeleted", 1, 0, 1);
    ASSERT_EQ(OpenQueryDatabase("a"), 0);
    EXPECT_EQ(CollectFeedbackTerms({"1", "4"}, {}, &lists), 0);
    EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"beta", "beta"}}));
    EXPECT_EQ(CloseQueryDatabase(), 0);
    // No query database open.
    EXPECT_EQ(CollectFeedbackTerms({"4"}, {}, &lists), kFeedbackTermsNoUrlSet);
}

// A page gives at most 299 words; lists hold 298, at most 4 of them.
TEST(FeedbackTermLists, WordsFillBoundedLists) {
    WorkDir dir;
    auto word = [](int page, int i) {
        std::string w = "w";
        w += static_cast<char>('a' + page);
        for (int k = 0; k < 3; ++k, i /= 26)
            w += static_cast<char>('a' + i % 26);
        return w;
    };
    std::vector<std::string> pages;
    for (int p = 0; p < 5; ++p) {
        std::string text = "wa";
        for (int i = 0; i < 310; ++i)
            text += " " + word(p, i);
        pages.push_back(text);
    }
    Index("big", pages);
    std::vector<std::vector<std::string>> lists;
    ASSERT_EQ(OpenQueryDatabase("big"), 0);
    ASSERT_EQ(CollectFeedbackTerms({"1", "2", "3", "4", "5"}, {}, &lists), 0);
    EXPECT_EQ(CloseQueryDatabase(), 0);
    ASSERT_EQ(lists.size(), kFeedbackLists);
    for (const auto& l : lists)
        EXPECT_EQ(l.size(), kFeedbackListWords);
    // Page 1 gives "wa" and its first 298 words; page 2 follows.
    EXPECT_EQ(lists[0][0], "wa");
    EXPECT_EQ(lists[0][297], word(0, 296));
    EXPECT_EQ(lists[1][0], word(0, 297));
    EXPECT_EQ(lists[1][1], "wa");
    EXPECT_EQ(lists[1][2], word(1, 0));
    // 4 x 298 = 1192 words: pages 1-3 whole (897) and 295 of page 4.
    EXPECT_EQ(lists[3][297], word(3, 293));

    ASSERT_EQ(OpenQueryDatabase("big"), 0);
    ASSERT_EQ(CollectFeedbackTerms({"2"}, {}, &lists), 0);
    EXPECT_EQ(CloseQueryDatabase(), 0);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), kFeedbackPageWords - kFeedbackListWords);
}

// The wrapper opens the database DatabaseName names and closes it again.
TEST_F(Feedback, FeedbackTermsOfTheNamedDatabase) {
    std::vector<std::vector<std::string>> lists;
    EXPECT_EQ(CollectFeedbackTermsOfDatabase(nullptr, &lists), kFeedbackTermsNoUserSpec);
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(SpecAddKey(spec->feedback_doc_numbers, "4", nullptr), 0u);
    ASSERT_NE(SpecAddKey(spec->exclude_list, "gamma", nullptr), 0u);
    EXPECT_EQ(CollectFeedbackTermsOfDatabase(spec, &lists), kFeedbackTermsNoName);  // none current
    SetCurrentUserSpec(spec);
    ASSERT_NE(SpecAddKey(spec->application_strings, "DatabaseName", "missing"), 0u);
    EXPECT_EQ(CollectFeedbackTermsOfDatabase(spec, &lists), kFeedbackTermsNoDatabase);
    EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {}));
    ASSERT_NE(SpecAddKey(spec->application_strings, "DatabaseName", "a.vtd"), 0u);
    ASSERT_NE(SpecAddKey(spec->feedback_doc_numbers, "6", nullptr), 0u);
    EXPECT_EQ(CollectFeedbackTermsOfDatabase(spec, &lists), 0);
    EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"beta", "beta"}}));
    EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {}));  // closed again
    SetCurrentUserSpec(nullptr);
    UserSpecFree(spec);
}

}  // namespace
}  // namespace search
