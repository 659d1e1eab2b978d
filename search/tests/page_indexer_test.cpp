#include "search/micro/page_indexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "search/html/form_scanner.h"
#include "search/micro/micro_search.h"
#include "search/scoring/query_lexicon.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

std::vector<std::string> Words(std::string_view text, bool entities = false,
                               AnchorFindings* anchors = nullptr) {
    std::vector<std::string> out;
    ScanPageWords(
        text, entities,
        [&](std::string_view w) {
            out.emplace_back(w);
            return true;
        },
        anchors);
    return out;
}

using W = std::vector<std::string>;

TEST(PageScanner, CutsTextIntoWords) {
    struct Case {
        std::string text;
        bool entities;
        W want;
    };
    const std::string sixty(60, 'q');
    const Case cases[] = {
        {"Re-run.", false, {"re", "-", "run", "."}},
        {"3.5e+10", false, {}},
        {"1,000,000 x 2E5y", false, {"x", "y"}},
        {"3com", false, {"com"}},
        {sixty + " z", false, {std::string(50, 'q'), "z"}},
        {"HeLLo wORLD", false, {"hello", "world"}},
        {"don't", false, {"don", "'", "t"}},
        {"_a abc_1d a,b", false, {"_", "a", "abc_1d", "a", ",", "b"}},
        {"x < y <b>bold</b> <!-- c -->z", false, {"x", "y", "bold", "z"}},
        {"&amp;x", false, {"amp", "x"}},
        {"&amp;x &lt;", true, {"x"}},
        {"caf\xe9 \x80ok", false, {"caf", "ok"}},
        {"tail <b", false, {"tail"}},
        {"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Words(c.text, c.entities), c.want) << c.text;
}

TEST(PageScanner, AnchorsCountHrefsAndTakeLinksThatAreNoImages) {
    struct Case {
        std::string text;
        std::int32_t hrefs;
        W links;
    };
    const Case cases[] = {
        {"<a href=x.gif>", 1, {}},
        {"<a href=\"http://pic/x.Jpeg\">", 1, {}},
        {"<A HREF=\"http://h/p?q=1\" class=x>t</a>", 1, {"http://h/p?q=1"}},
        {"<a name=x href=\"rel.html\" HREF=\"HTTP://h/\">", 2, {"HTTP://h/"}},
        {"<a href=http://h/no-quote>", 1, {"http://h/no-quote"}},
        {"<abbr>x</abbr>", 0, {}},
        {"<a href=\"http://" + std::string(300, 'x'), 1, {"http://" + std::string(247, 'x')}},
    };
    for (const Case& c : cases) {
        AnchorFindings found;
        Words(c.text, false, &found);
        EXPECT_EQ(found.hrefs, c.hrefs) << c.text;
        EXPECT_EQ(found.links, c.links) << c.text;
    }
}

TEST(PageScanner, SkipToMarkup) {
    const char* text = "abc<d>";
    const char* start = nullptr;
    int rest = 0;
    EXPECT_EQ(SkipToMarkup(text, &start, 6, &rest), 0);
    EXPECT_EQ(start, text + 3);
    EXPECT_EQ(rest, 3);
    EXPECT_EQ(SkipToMarkup(text, &start, 3, &rest), -1);  // '<' beyond the length
    EXPECT_EQ(SkipToMarkup("plain", &start, 5, &rest), -1);
    EXPECT_EQ(SkipToMarkup(nullptr, &start, 5, &rest), -1);
}

class Indexing : public ::testing::Test {
  protected:
    WorkDir dir;
    VtdSizes sizes;

    void SetUp() override {
        sizes.urls = 10;
        sizes.terms = 40;
        sizes.queries = 5;
        sizes.engines = 6;
    }
    void TearDown() override { SetMemoryProbe(nullptr); }
    void Open(MicroSearchInput in, const char* name = "db") {
        ASSERT_EQ(VtdCreate((std::string(name) + ".vtd").c_str(), sizes), 0);
        ASSERT_EQ(InitializeMicroSearchWith(name, in, nullptr), 0);
    }
    static int Run(const std::string& url, const std::string& page, int engine = 2,
                   const char* title = "title") {
        return RunMicroSearch(url.c_str(), title, engine, page.data(),
                              static_cast<std::int64_t>(page.size()));
    }
};

TEST_F(Indexing, StoresExactCountsTermsAndScores) {
    Open(QueryInput({"cat and dog"}));
    const std::string body = "The cat saw a dog. Cat 42!";
    const std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body;
    const int score = Run("http://site/a", page, 2,
                          "A title that is longer than sixty-four "
                          "characters, so that it gets cut short");
    // Terms: cat 1, dog 2 from the query; the 3, saw 4, a 5, "." 6 new.
    // Positions: the 1, cat 2, saw 3, a 4, dog 5, . 6, cat 7.
    // Worked by hand: cat 2 times, dog once, threshold 12; no weighted term,
    // WeightMethod 0, so every term weighs the default 50.
    //   method 1: cat (floor(2 x 50 x 1000 / 1200) + 5) / 10 = (83 + 5) / 10
    //             = 8; dog (floor(50000 / 1200) + 5) / 10 = (41 + 5) / 10 = 4;
    //             AND = 100 - R((floor((92^2 + 96^2) x 10 / 2) + 5) / 10)
    //                 = 100 - R(8840) = 100 - 94 = 6
    //   method 2: cat (floor(100 x 10 / 2) + 5) / 10 = 50; dog 50;
    //             AND = 100 - R((floor((50^2 + 50^2) x 10 / 2) + 5) / 10)
    //                 = 100 - R(2500) = 50
    //   method 3: both present, 100
    //   final:    (floor(10 x (6 + 50 + 100) / 3) + 5) / 10 = (520 + 5) / 10 = 52
    EXPECT_EQ(score, 52);
    const std::int32_t cells[] = {6, 50, 100};
    FinishMicroSearch();

    DbReader db("db.vtd");
    ASSERT_TRUE(db.Ok());
    const std::vector<std::uint32_t> counts = {2, 1, 1, 1, 1, 1};
    auto row = db.Row("count", 1);
    ASSERT_EQ(row.size(), 40u);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 7),
              (std::vector<std::uint32_t>{2, 1, 1, 1, 1, 1, 0}));
    row = db.Row("totalcount", 1);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 7),
              (std::vector<std::uint32_t>{2, 1, 1, 1, 1, 1, 0}));
    row = db.Row("postings", 1);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 7),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(db.Word("doccount", 1), 1);
    EXPECT_EQ(db.Word("termcount", 1), 6);
    const char* terms[] = {"cat", "dog", "the", "saw", "a", "."};
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(db.Text("termsfound", t), terms[t - 1]) << t;
    EXPECT_EQ(db.Text("termsfound", 7), "");
    EXPECT_EQ(db.Text("urlname", 1), "http://site/a");
    EXPECT_EQ(db.Text("urltitle", 1),
              std::string("A title that is longer than sixty-four characters, so that it gets")
                  .substr(0, 64));
    EXPECT_EQ(db.Word("finalscore", 1), 52);
    EXPECT_EQ(db.Word("urlsize", 1), static_cast<std::int32_t>(body.size()));
    EXPECT_EQ(db.Word("links", 1), 0);
    for (int m = 1; m <= 3; ++m) {
        const char* names[] = {"mebirmethod", "ebirmethod", "booleanmethod"};
        EXPECT_EQ(db.Word(names[m - 1], 1, 0), cells[m - 1]) << m;
        EXPECT_EQ(db.Word(names[m - 1], 1, 1), 0) << m;  // slot 2 has no query
    }
    EXPECT_EQ(db.Word("vsmmethod", 1), 0);
    EXPECT_EQ(db.Row("hits", 1), (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 0}));

    // The page text and URL read back from the page store after close.
    ASSERT_EQ(OpenQueryDatabase("db"), 0);
    EXPECT_TRUE(WithQueryDatabase([&](QueryDatabase& qd) {
        std::uint32_t n = 0;
        const std::uint8_t* prefix = KeySetFind(qd.url_set.get(), "http://site/a", 13, 0, &n);
        ASSERT_NE(prefix, nullptr);
        EXPECT_EQ(n, 1u);
        const std::uint32_t offset = le::Get32(prefix);
        const std::uint32_t length = le::Get32(prefix + 4);
        ASSERT_EQ(length, body.size());
        std::string text(length, '\0');
        ASSERT_NE(IfsReadBytes(qd.ifs.get(), text.data(), offset, static_cast<int>(length)), 0u);
        EXPECT_EQ(text, body);
    }));
    EXPECT_EQ(QueryDatabaseUrlSize(), 10);
    EXPECT_EQ(IsUrlDeleted(1), 0);
    EXPECT_EQ(IsUrlDeleted(0), -1);
    EXPECT_EQ(IsUrlDeleted(11), -1);
    EXPECT_EQ(CloseQueryDatabase(), 0);
}

// "postings" holds, for each term and area, the stored documents whose count
// there is above 0: laid out as "count" and "totalcount" are, (t - 1) x
// areas + a, the way relevance feedback reads it. Pages fill area 0 only.
TEST_F(Indexing, PostingsArePerTermAndArea) {
    sizes.areas = 2;
    Open(QueryInput({"cat or dog"}));
    EXPECT_GT(Run("http://a/1", "cat dog cat"), 0);
    EXPECT_GT(Run("http://a/2", "cat bird"), 0);
    EXPECT_EQ(Run("http://a/3", "bird only"), 0);  // rolled back: counts nothing
    FinishMicroSearch();
    DbReader db("db.vtd");
    // Terms: cat 1, dog 2, bird 3, only never stored.
    const std::vector<std::uint32_t> postings = {2, 0, 1, 0, 1, 0, 0, 0};
    const std::vector<std::uint32_t> totals = {3, 0, 1, 0, 1, 0, 0, 0};
    auto row = db.Row("postings", 1);
    ASSERT_EQ(row.size(), 80u);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 8), postings);
    EXPECT_EQ(std::count(row.begin(), row.end(), 0u), 80 - 3);
    row = db.Row("totalcount", 1);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 8), totals);
    row = db.Row("count", 2);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 8),
              (std::vector<std::uint32_t>{1, 0, 0, 0, 1, 0, 0, 0}));
}

// The user's weighted terms reach the scores made while pages are indexed,
// by the rules re-scoring loads them with: an entry of 0 is skipped, one
// outside 1 .. 100 weighs 50, and every term without a weight of its own
// weighs the default, 50 (97 under WeightMethod 1). The page of
// StoresExactCountsTermsAndScores (cat twice, dog once) against
// "cat and dog", threshold 12.
TEST_F(Indexing, WeightedTermsChangeTheScoreAtIndexingTime) {
    struct Case {
        std::vector<UserWeightedTerm> weights;
        std::int32_t weight_method;
        std::int32_t cells[3];  // methods 1, 2, 3
        int score;
        std::int32_t dog;  // dog's weight written to "termweight"
    };
    const Case cases[] = {
        // No weight: cat 50, dog 50 (worked in StoresExactCountsTermsAndScores).
        {{}, 0, {6, 50, 100}, 52, 50},
        // An entry of 0 is skipped: as no weight at all.
        {{{"cat", 0}}, 0, {6, 50, 100}, 52, 50},
        // 150 is outside 1 .. 100: cat weighs 50, as the default does.
        {{{"cat", 150}}, 0, {6, 50, 100}, 52, 50},
        // cat 20, dog 50.
        //   m1: cat (floor(40000 / 1200) + 5) / 10 = (33 + 5) / 10 = 3;
        //       dog (floor(50000 / 1200) + 5) / 10 = (41 + 5) / 10 = 4;
        //       AND = 100 - R((floor((97^2 + 96^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(9313) = 100 - 97 = 3
        //   m2: cat (floor(40 x 10 / 2) + 5) / 10 = 20; dog 50;
        //       AND = 100 - R((floor((80^2 + 50^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(4450) = 100 - 67 = 33
        //   final: (floor(10 x (3 + 33 + 100) / 3) + 5) / 10 = (453 + 5) / 10 = 45
        {{{"cat", 20}}, 0, {3, 33, 100}, 45, 50},
        // cat 90, dog 50.
        //   m1: cat (floor(180000 / 1200) + 5) / 10 = 15; dog 4;
        //       AND = 100 - R((floor((85^2 + 96^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(8221) = 100 - 91 = 9
        //   m2: cat 90; dog 50; AND = 100 - R((floor((10^2 + 50^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(1300) = 100 - 36 = 64
        //   final: (floor(10 x (9 + 64 + 100) / 3) + 5) / 10 = (576 + 5) / 10 = 58
        {{{"Cat", 90}}, 0, {9, 64, 100}, 58, 50},
        // cat 100, dog 100.
        //   m1: cat (floor(200000 / 1200) + 5) / 10 = (166 + 5) / 10 = 17;
        //       dog (floor(100000 / 1200) + 5) / 10 = (83 + 5) / 10 = 8;
        //       AND = 100 - R((floor((83^2 + 92^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(7677) = 100 - 88 = 12
        //   m2: cat 100, dog 100, AND 100
        //   final: (floor(10 x (12 + 100 + 100) / 3) + 5) / 10 = (706 + 5) / 10 = 71
        {{{"cat", 100}, {"dog", 100}}, 0, {12, 100, 100}, 71, 100},
        // WeightMethod 1, no weight (or only a 0): cat 97, dog 97.
        //   m1: cat (floor(2 x 97 x 1000 / 1200) + 5) / 10 = (161 + 5) / 10 = 16;
        //       dog (floor(97000 / 1200) + 5) / 10 = (80 + 5) / 10 = 8;
        //       AND = 100 - R((floor((84^2 + 92^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(7760) = 100 - 88 = 12
        //   m2: cat 97, dog 97; AND = 100 - R((floor((3^2 + 3^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(9) = 97
        //   final: (floor(10 x (12 + 97 + 100) / 3) + 5) / 10 = (696 + 5) / 10 = 70
        {{}, 1, {12, 97, 100}, 70, 97},
        {{{"cat", 0}}, 1, {12, 97, 100}, 70, 97},
        // WeightMethod 1, cat 20: dog keeps the default 97.
        //   m1: cat 3; dog 8; AND = 100 - R((floor((97^2 + 92^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(8937) = 100 - 95 = 5
        //   m2: cat 20, dog 97; AND = 100 - R((floor((80^2 + 3^2) x 10 / 2) + 5) / 10)
        //           = 100 - R(3205) = 100 - 57 = 43
        //   final: (floor(10 x (5 + 43 + 100) / 3) + 5) / 10 = (493 + 5) / 10 = 49
        {{{"cat", 20}}, 1, {5, 43, 100}, 49, 97},
    };
    const std::string page = "The cat saw a dog. Cat 42!";
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "w" + std::to_string(++n);
        MicroSearchInput in = QueryInput({"cat and dog"});
        in.query.weighted_terms = c.weights;
        in.query.weight_method = c.weight_method;
        Open(in, name.c_str());
        EXPECT_EQ(Run("http://site/a", page), c.score) << name;
        FinishMicroSearch();
        DbReader db(name + ".vtd");
        EXPECT_EQ(db.Word("finalscore", 1), c.score) << name;
        const char* methods[] = {"mebirmethod", "ebirmethod", "booleanmethod"};
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ(db.Word(methods[m], 1), c.cells[m]) << name << " method " << m + 1;
        // The weights scored with are the ones written back, for every term
        // slot: "the" (term 3) and an unused slot weigh the default.
        const std::int32_t d = c.weight_method == 1 ? 97 : 50;
        EXPECT_EQ(db.Word("termweight", 1, 1), c.dog) << name;
        EXPECT_EQ(db.Word("termweight", 1, 2), d) << name;
        EXPECT_EQ(db.Word("termweight", 1, 39), d) << name;
    }
}

// A word counts for every starred term it matches: the weighted term "fo*"
// takes no occurrence from the query's "fox*".
TEST_F(Indexing, WeightedWildcardLeavesQueryWildcardItsWords) {
    MicroSearchInput in = QueryInput({"fox*"});
    in.query.weighted_terms = {{"fo*", 80}};
    Open(in);
    // Terms: fox* 1, fo* 2, then foxes 3 and fox 4 from the page; both page
    // words are occurrences of fox* and of fo*. fox* is not weighted: 50.
    //   method 1: (floor(2 x 50 x 1000 / 1200) + 5) / 10 = (83 + 5) / 10 = 8
    //   method 2: (floor(100 x 10 / 2) + 5) / 10 = 50
    //   method 3: 100
    //   final:    (floor(10 x (8 + 50 + 100) / 3) + 5) / 10 = (526 + 5) / 10 = 53
    EXPECT_EQ(Run("http://a/1", "foxes fox"), 53);
    FinishMicroSearch();
    DbReader db("db.vtd");
    const auto row = db.Row("count", 1);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.begin() + 5),
              (std::vector<std::uint32_t>{2, 2, 1, 1, 0}));
    const char* methods[] = {"mebirmethod", "ebirmethod", "booleanmethod"};
    const std::int32_t cells[] = {8, 50, 100};
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(db.Word(methods[m], 1), cells[m]) << methods[m];
}

// A rejected page leaves the database exactly as the accepted pages alone.
TEST_F(Indexing, RejectedPagesRollBackCompletely) {
    MicroSearchInput in = QueryInput({"cat or dog"});
    in.exclude_words = {"Spam"};
    const std::string accepted = "cat one two cat";
    auto finish_and_read = [](const char* name) {
        DbReader db((std::string(name) + ".vtd").c_str());
        std::vector<std::vector<std::uint32_t>> rows = {
            db.Row("totalcount", 1), db.Row("postings", 1), db.Row("doccount", 1),
            db.Row("termcount", 1)};
        for (int t = 1; t <= 10; ++t)
            rows.push_back(db.Row("termsfound", t));
        return rows;
    };
    Open(in, "alone");
    EXPECT_GT(Run("http://a/1", accepted), 0);
    FinishMicroSearch();
    const auto alone = finish_and_read("alone");

    Open(in, "mixed");
    EXPECT_EQ(Run("http://a/0", "dog three spam four"), kIndexExcluded);
    EXPECT_GT(Run("http://a/1", accepted), 0);
    EXPECT_EQ(Run("http://a/2", "dog five SPAM"), kIndexExcluded);
    EXPECT_EQ(Run("http://a/3", "six seven eight"), 0);  // no query word
    EXPECT_EQ(Run("http://a/1", "cat"), 0);              // stored already
    FinishMicroSearch();
    EXPECT_EQ(finish_and_read("mixed"), alone);
    DbReader db("mixed.vtd");
    EXPECT_EQ(db.Text("urlname", 1), "http://a/1");
    EXPECT_EQ(db.Text("urlname", 2), "");
}

TEST_F(Indexing, CapacityAndBudgetRefusals) {
    MicroSearchInput in = QueryInput({"cat"});
    in.url_count_threshold = 3;  // the memory check runs on the 4th page
    in.url_min_memory = 1000;
    Open(in);
    std::uint64_t memory = 999;
    SetMemoryProbe([&](int which) {
        EXPECT_EQ(which, 0);
        return memory;
    });
    for (const char* url : {"http://a/1", "http://a/2", "http://a/3"})
        EXPECT_GT(Run(url, "cat"), 0);
    EXPECT_EQ(Run("http://a/4", "cat"), kIndexNoMemory);
    memory = 1000;
    EXPECT_GT(Run("http://a/4", "cat"), 0);
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 4);

    sizes.urls = 3;  // documents 1 and 2
    Open(QueryInput({"cat"}), "few");
    EXPECT_GT(Run("http://a/1", "cat"), 0);
    EXPECT_GT(Run("http://a/2", "cat"), 0);
    EXPECT_EQ(Run("http://a/3", "cat"), kIndexNoDocument);
    FinishMicroSearch();
    DbReader few("few.vtd");
    EXPECT_EQ(few.Word("doccount", 1), 2);

    sizes.urls = 10;
    sizes.terms = 4;  // cat, then three new words fill the term set
    Open(QueryInput({"cat"}), "small");
    EXPECT_GT(Run("http://b/1", "cat a b c d e"), 0);
    EXPECT_EQ(Run("http://b/2", "cat"), kIndexNoTerm);
    FinishMicroSearch();
    DbReader small("small.vtd");
    EXPECT_EQ(small.Word("termcount", 1), 4);
    EXPECT_EQ(small.Text("termsfound", 4), "c");
    // Occurrences stop at the term that reached the capacity.
    EXPECT_EQ(small.Row("count", 1), (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

TEST_F(Indexing, LocalFilesScoreHundredAndMinimumOccurrencesHold) {
    ASSERT_EQ(VtdCreate("db.vtd", sizes), 0);
    {
        // Term 1 must occur at least twice.
        DbReader db("db.vtd", 0);
        const IfsArrayPtr a = db.Array("iminoccur");
        ASSERT_NE(a, nullptr);
        std::vector<std::uint32_t> all(a->Count(), 0);
        all[0] = 2;
        ASSERT_EQ(IfsArrayAll(a.get(), 0, all.data(), all.size()), 0);
    }
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);
    EXPECT_EQ(Run("http://a/1", "cat dog"), 0);
    EXPECT_GT(Run("http://a/2", "cat dog cat"), 0);
    // A local file scores 100, but the minimum occurrences still hold.
    EXPECT_EQ(Run("http://a/3", "nothing here", 1), 0);
    EXPECT_EQ(Run("http://a/5", "cat only once"), 0);  // scored as document 2, rolled back
    EXPECT_EQ(Run("http://a/4", "cat here cat", 1), 100);
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Word("finalscore", 2), 100);
    EXPECT_EQ(db.Text("urlname", 2), "http://a/4");
    // Not scored: no cells left over from the pages rolled back before it.
    EXPECT_EQ(db.Word("mebirmethod", 2), 0);
}

TEST_F(Indexing, EngineNotesMarkHitsAtFinish) {
    MicroSearchInput in = QueryInput({"cat"});
    // Entry 1 not selected, entry 2 rank 1, entry 3 rank 2, entry 4 rank 9 (no column).
    in.selected_engines = {0, 0, 1, 2, 9};
    Open(in);
    EXPECT_GT(Run("http://x/", "cat", 2), 0);
    EXPECT_GT(Run("http://y/", "cat", 4), 0);
    NoteUrlFromEngine("http://x/", 3);
    NoteUrlFromEngine("http://never/", 3);  // skipped
    NoteUrlFromEngine("http://x/", 0);      // not noted
    NoteUrlFromEngine(nullptr, 3);
    NoteUrlFromEngine("http://y/", 5);  // outside the Engine List: the rest is skipped
    NoteUrlFromEngine("http://y/", 2);
    FinishMicroSearch();
    NoteUrlFromEngine("http://y/", 2);  // closed: nothing
    DbReader db("db.vtd");
    EXPECT_EQ(db.Row("hits", 1), (std::vector<std::uint32_t>{0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(db.Row("hits", 2), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0}));
}

// A note whose "hits" row cannot be written is a failure, not a note applied.
TEST_F(Indexing, AnEngineNoteThatCannotBeWrittenFails) {
    Open(QueryInput({"cat"}));
    EXPECT_GT(Run("http://x/", "cat", 2), 0);
    NoteUrlFromEngine("http://x/", 3);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        ASSERT_EQ(SyncResultDatabase(&db), 0);
        // The same array in a read-only copy of the file: its rows read, writes fail.
        std::filesystem::copy_file("db.vtd", "copy.vtd");
        DbReader read_only("copy.vtd");
        ASSERT_TRUE(read_only.Ok());
        IfsArrayPtr hits = read_only.Array("hits");
        ASSERT_NE(hits, nullptr);
        std::swap(hits, db.arrays[kArrHits]);
        EXPECT_EQ(ApplyUrlEngineNotes(&db), -1);
        std::swap(hits, db.arrays[kArrHits]);
        EXPECT_EQ(ApplyUrlEngineNotes(&db), 0);
    });
    FinishMicroSearch();
    EXPECT_EQ(DbReader("db.vtd").Word("hits", 1, 3), 1);
}

TEST_F(Indexing, PostingsFormStoresWithoutScores) {
    MicroSearchInput in = QueryInput({"cat"});
    in.exclude_words = {"stop"};
    Open(in);
    EXPECT_EQ(RunMicroSearchPostings("http://a/1", "t", 2, "dog &amp; cat stop bird", 23), 0);
    EXPECT_EQ(RunMicroSearchPostings("http://a/1", "t", 2, "dog", 3), 0);  // not twice
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.query->document_count, 1);
        EXPECT_EQ(db.query->terms_in_use, 2);  // cat, dog; the scan stopped at "stop"
    });
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Text("termsfound", 2), "dog");
    EXPECT_EQ(db.Row("count", 1)[0], 1u);
    EXPECT_EQ(db.Row("count", 1)[1], 1u);
    EXPECT_EQ(db.Word("finalscore", 1), 0);
    EXPECT_EQ(db.Word("mebirmethod", 1), 0);
    EXPECT_EQ(db.Word("urlsize", 1), 23);
}

// Lexicon words never become terms but take their positions; a query's own
// use of a lexicon word makes it a term.
TEST_F(Indexing, LexiconWordsTakePositionsOnly) {
    ASSERT_EQ(LexiconCreate("lexicon.ifs", {"the", "and", "of"}), 0);
    MicroSearchInput in = QueryInput({"cat before dog", "\"of mice\""});
    in.query.before_distance = 2;
    Open(in);
    EXPECT_EQ(Run("http://a/1", "The cat and the dog"), 0);  // dog 3 places behind
    EXPECT_GT(Run("http://a/2", "cat the dog of mice"), 0);
    WithMicroSearchDatabase([](ResultDatabase& db) {
        EXPECT_EQ(db.lexicon.size(), 3u);
        EXPECT_EQ(db.terms.texts, (std::vector<std::string>{"cat before dog", "of mice", "cat",
                                                            "dog", "of", "mice"}));
    });
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Row("count", 1)[4], 1u);   // "of" counted as the query's term
    EXPECT_EQ(db.Word("termcount", 1), 6);  // "the" never became a term
}

// Long URLs are stored whole (urlname keeps 254 characters) up to the key
// limit; beyond it the page is not stored and nothing else changes.
TEST_F(Indexing, LongUrls) {
    Open(QueryInput({"cat"}));
    const std::string u1 = "http://a/" + std::string(1400, 'x');
    const std::string u2 = "http://a/" + std::string(1400, 'y');
    const std::string u3 = "http://a/" + std::string(1990, 'z');
    const std::string u4 = "http://a/" + std::string(5000, 'w');
    EXPECT_GT(Run(u1, "cat"), 0);
    EXPECT_GT(Run(u2, "cat"), 0);
    EXPECT_GE(Run(u3, "cat"), 0);
    EXPECT_EQ(Run(u4, "cat"), 0);
    EXPECT_EQ(Run(u1, "cat"), 0);  // found again by its whole text
    EXPECT_GT(Run("http://a/short", "cat"), 0);
    FinishMicroSearch();
    DbReader db("db.vtd");
    EXPECT_EQ(db.Text("urlname", 1), u1.substr(0, 254));
    EXPECT_EQ(db.Text("urlname", 2), u2.substr(0, 254));
}

TEST_F(Indexing, ClosedMicroSearchDoesNothing) {
    EXPECT_EQ(Run("http://a/", "cat"), 0);
    EXPECT_EQ(RunMicroSearchPostings("http://a/", "t", 2, "cat", 3), 0);
    NoteUrlFromEngine("http://a/", 2);
    FinishMicroSearch();
    CloseMicroSearchDatabase();
    EXPECT_EQ(IsUrlDeleted(1), -1);
    EXPECT_FALSE(MicroSearchIsOpen());
}

}  // namespace
}  // namespace search
