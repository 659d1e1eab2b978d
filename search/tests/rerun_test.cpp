#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "search/micro/micro_search.h"
#include "search/scoring/query_ops.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

class Rerun : public ::testing::Test {
  protected:
    WorkDir dir;
    VtdSizes z;
    void SetUp() override {
        z.urls = 10;
        z.terms = 60;
        ASSERT_EQ(VtdCreate("old.vtd", z), 0);
        ASSERT_EQ(InitializeMicroSearchWith("old", QueryInput({"cat or dog"}), nullptr), 0);
        const char* pages[] = {"HTTP/1.0 200 OK\r\n\r\ncat and bird", "dog only", "cat dog bird",
                               "dog deleted"};
        int n = 0;
        for (const char* p : pages) {
            const std::string url = "http://p/" + std::to_string(++n);
            ASSERT_GT(RunMicroSearch(url.c_str(), ("title " + std::to_string(n)).c_str(), n + 1, p,
                                     static_cast<std::int64_t>(std::strlen(p))),
                      0);
        }
        FinishMicroSearch();
        Poke("old.vtd", "relevance", 3, 0, 7);
        Poke("old.vtd", "status", 3, 0, 2);
        Poke("old.vtd", "annotations", 3, 0, 0x41);  // "A"
        Poke("old.vtd", "urlsdeleted", 4, 0, 1);
        ASSERT_EQ(VtdCreate("new.vtd", z), 0);
    }
};

TEST_F(Rerun, PagesScoringUnderTheNewQueryAreCopiedWithTheirMarks) {
    EXPECT_EQ(RerunMicroSearchWith("old", "old", QueryInput({"bird"})), kRerunSameName);
    EXPECT_EQ(RerunMicroSearch("old", "old"), kRerunSameName);
    EXPECT_EQ(RerunMicroSearch("old", "new"), kRerunNoSpec);  // no "new.spc"
    EXPECT_EQ(RerunMicroSearch(nullptr, "new"), kRerunNoName);
    EXPECT_EQ(RerunMicroSearchWith(nullptr, "new", QueryInput({"bird"})), kRerunNoName);
    EXPECT_EQ(RerunMicroSearchWith("missing", "new", QueryInput({"bird"})), kRerunOldDatabase);
    // Names that differ only in their extension name the same files: the
    // re-run would re-create the page store it reads from.
    for (const char* same : {"old.vtd", "old.spc", "./old"}) {
        EXPECT_EQ(RerunMicroSearchWith("old", same, QueryInput({"bird"})), kRerunSameName) << same;
        EXPECT_EQ(RerunMicroSearchWith(same, "old", QueryInput({"bird"})), kRerunSameName) << same;
    }
    ASSERT_EQ(OpenQueryDatabase("old"), 0);
    EXPECT_TRUE(WithQueryDatabase([](QueryDatabase& qd) {
        int len = 0;
        EXPECT_NE(KeySetGet(qd.url_set.get(), 4, &len), nullptr);  // the old pages are all there
    }));
    EXPECT_EQ(CloseQueryDatabase(), 0);
    EXPECT_FALSE(MicroSearchIsOpen());
    EXPECT_GT(RerunMicroSearchWith("old", "new", QueryInput({"bird"})), 0);
    EXPECT_FALSE(MicroSearchIsOpen());
    DbReader db("new.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 2);
    EXPECT_EQ(db.Text("urlname", 1), "http://p/1");
    EXPECT_EQ(db.Text("urltitle", 1), "title 1");
    EXPECT_EQ(db.Word("urlsize", 1), 12);  // the stored text, header gone
    EXPECT_EQ(db.Text("urlname", 2), "http://p/3");
    EXPECT_EQ(db.Word("relevance", 2), 7);
    EXPECT_EQ(db.Word("status", 2), 2);
    EXPECT_EQ(db.Text("annotations", 2), "A");
    EXPECT_EQ(db.Row("hits", 2)[4], 1u);  // engine entry 4 of the old search
    EXPECT_EQ(db.Row("hits", 1)[2], 1u);
    EXPECT_EQ(db.Text("termsfound", 1), "bird");
}

// As a worker ended between the syncs of its two stores leaves it: the
// page store holds pages 3 and 4, the array store counts two documents.
// Only those two are the database's.
TEST_F(Rerun, PagesPastTheDocumentCountAreNoDocuments) {
    Poke("old.vtd", "doccount", 1, 0, 2);
    ASSERT_EQ(OpenQueryDatabase("old"), 0);
    EXPECT_TRUE(WithQueryDatabase([](QueryDatabase& qd) {
        EXPECT_EQ(qd.documents, 2);
        std::string url, text;
        EXPECT_EQ(ReadStoredPage(&qd, 2, &url, &text), kPageRead);
        EXPECT_EQ(ReadStoredPage(&qd, 3, &url, &text), kPageNoRecord);
    }));
    EXPECT_EQ(CloseQueryDatabase(), 0);
    EXPECT_EQ(RerunMicroSearchWith("old", "new", QueryInput({"bird"})), 0);  // page 2's verdict
    DbReader db("new.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 1);  // page 3 holds a bird too
    EXPECT_EQ(db.Text("urlname", 1), "http://p/1");
}

TEST_F(Rerun, VectorSpaceMethodScoresAllStoredPages) {
    MicroSearchInput in = QueryInput({"bird or dog"});
    in.query.method_selection = 4;
    EXPECT_EQ(RerunMicroSearchWith("old", "new", in), 0);
    DbReader db("new.vtd");
    // Every page that is not deleted is stored; none gets a method 1-3 row.
    EXPECT_EQ(db.Word("doccount", 1), 3);
    EXPECT_EQ(db.Word("mebirmethod", 1), 0);
    // Terms: bird 1, dog 2. idf(bird) = idf(dog) = log10(3/2); page 3 holds
    // both, pages 1 and 2 one each: page 3 has the largest sum and scores
    // 100; the others half of it.
    EXPECT_EQ(db.Word("vsmmethod", 3), 100);
    EXPECT_EQ(db.Word("finalscore", 3), 100);
    EXPECT_EQ(db.Word("vsmmethod", 1), 50);
    EXPECT_EQ(db.Word("finalscore", 2), 50);
    EXPECT_EQ(db.Word("relevance", 3), 7);
}

// Method 4 over a database's stored counts: the old search's pages hold
// cat (term 1) in pages 1 and 3, dog (term 2) in pages 2, 3 and 4.
TEST_F(Rerun, ScoreAllVsmScoresFromTheStoredCounts) {
    DbReader db("old.vtd");
    const IfsArrayPtr count = db.Array("count");
    ASSERT_NE(count, nullptr);
    QueryRecord record;
    ScoringJob job;
    job.documents = static_cast<std::int32_t>(z.urls);
    job.queries = 1;
    job.capacity = static_cast<std::int32_t>(z.terms);
    job.singles = job.capacity;
    job.expressions = {{1, 2, kOpOr, 0}};
    ASSERT_EQ(ScoringJobSetup(&record, job), 0);
    record.doc_counts.assign(static_cast<std::size_t>(job.capacity), 0);
    record.doc_counts[0] = 2;
    record.doc_counts[1] = 3;

    EXPECT_EQ(ScoreAllVsm(nullptr, 4, count.get()), kCubeNoQueryRecord);
    EXPECT_EQ(ScoreAllVsm(&record, 0, count.get()), kCubeNoQueryRecord);
    EXPECT_EQ(ScoreAllVsm(&record, 4, nullptr), kCubeNoQueryRecord);
    ASSERT_EQ(ScoreAllVsm(&record, 4, count.get()), 0);
    // Page 3 holds both terms and scores 100; cat weighs more than dog,
    // being in fewer pages.
    EXPECT_EQ(CubeMethodScore(record.cube, 3, kVsmMethod), 100);
    EXPECT_GT(CubeMethodScore(record.cube, 1, kVsmMethod),
              CubeMethodScore(record.cube, 2, kVsmMethod));
    EXPECT_GT(CubeMethodScore(record.cube, 2, kVsmMethod), 0);
    EXPECT_EQ(CubeMethodScore(record.cube, 2, kVsmMethod),
              CubeMethodScore(record.cube, 4, kVsmMethod));

    QueryRecord three;
    job.methods = 3;
    ASSERT_EQ(ScoringJobSetup(&three, job), 0);
    EXPECT_EQ(ScoreAllVsm(&three, 4, count.get()), kCubeNoCube);
}

// The new database held an earlier search: the rows a re-run does not
// compute are 0, not what that search left under the same document number.
TEST_F(Rerun, RowsNotComputedAreZeroNotLeftOver) {
    ASSERT_EQ(InitializeMicroSearchWith("new", QueryInput({"cat or dog", "bird"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://e/1", "t", 2, "cat dog bird", 12), 0);
    ASSERT_GT(RunMicroSearch("http://e/2", "t", 2, "dog bird", 8), 0);
    FinishMicroSearch();
    {
        DbReader before("new.vtd");
        ASSERT_NE(before.Word("mebirmethod", 1), 0);
    }
    // Left over in the row no indexing form computes.
    Poke("new.vtd", "fuzzymethod", 1, 0, 77);
    Poke("new.vtd", "fuzzymethod", 2, 1, 77);

    MicroSearchInput in = QueryInput({"bird or dog"});
    in.query.method_selection = 4;
    EXPECT_EQ(RerunMicroSearchWith("old", "new", in), 0);
    {
        // A reader holds the store against writers: it closes before the
        // next re-run.
        DbReader db("new.vtd");
        for (std::int64_t d = 1; d <= 2; ++d) {
            for (const char* name : {"mebirmethod", "ebirmethod", "booleanmethod", "fuzzymethod"}) {
                const auto row = db.Row(name, d);
                EXPECT_EQ(row, std::vector<std::uint32_t>(row.size(), 0)) << name << " " << d;
            }
        }
        EXPECT_GT(db.Word("vsmmethod", 1), 0);
    }

    // The scoring form leaves the method 5 row, which it does not compute, at 0.
    Poke("new.vtd", "fuzzymethod", 1, 0, 77);
    EXPECT_GT(RerunMicroSearchWith("old", "new", QueryInput({"bird"})), 0);
    DbReader again("new.vtd");
    EXPECT_EQ(again.Word("fuzzymethod", 1), 0);
    EXPECT_NE(again.Word("mebirmethod", 1), 0);
}

// Each variant lacks one array on the old or the new side: the re-run gives
// its code and leaves neither database open, and the complete pair re-runs
// afterwards. The new database's "url" and "engines" sizes and its page
// store (1029-1031) are read by set-up first, which gives its own code.
TEST_F(Rerun, MissingArraysGiveTheirCodesAndLeaveNothingOpen) {
    struct Case {
        bool old_side;  // the array is missing from the old database, else the new
        const char* omit;
        int code;
    };
    const Case cases[] = {
        {true, "relevance", kRerunOldRelevance},
        {false, "relevance", kRerunNewRelevance},
        {true, "status", kRerunOldStatus},
        {false, "status", kRerunNewStatus},
        {true, "hits", kRerunOldHits},
        {true, "annotations", kRerunOldAnnotations},
        {true, "urlsdeleted", kRerunOldDeleted},
        {true, "urltitle", kRerunOldTitle},
        {true, "url", kRerunOldDatabase},
        {true, "engines", kRerunOldDatabase},
        {true, "term", kRerunOldDatabase},
        {false, "url", 1007},
        {false, "engines", 20},
        {false, "term", 1007},
        {false, "urlsdeleted", 0},  // the new side's own marks are not read
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = (c.old_side ? "o" : "n") + std::to_string(++n);
        ASSERT_EQ(VtdCreate((name + ".vtd").c_str(), z, {c.omit}), 0);
        if (c.old_side) {
            // The old pages stay as the search stored them.
            std::filesystem::copy_file("old.ifs", name + ".ifs",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const char* from = c.old_side ? name.c_str() : "old";
        const char* to = c.old_side ? "new" : name.c_str();
        const int got = RerunMicroSearchWith(from, to, QueryInput({"bird"}));
        if (c.code == 0) {
            EXPECT_GT(got, 0) << c.omit;
        } else {
            EXPECT_EQ(got, c.code) << (c.old_side ? "old " : "new ") << c.omit;
        }
        EXPECT_FALSE(MicroSearchIsOpen()) << c.omit;
        EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {})) << c.omit;  // no handle held
        EXPECT_EQ(QueryDatabaseUrlSize(), 0) << c.omit;
    }
    // An old database whose page store is gone.
    ASSERT_EQ(VtdCreate("bare.vtd", z), 0);
    EXPECT_EQ(RerunMicroSearchWith("bare", "new", QueryInput({"bird"})), kRerunOldDatabase);
    EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {}));
    // Nothing held the files: the complete pair re-runs and reads back.
    EXPECT_GT(RerunMicroSearchWith("old", "new", QueryInput({"bird"})), 0);
    DbReader db("new.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 2);
    EXPECT_EQ(db.Word("relevance", 2), 7);
}

// The re-run reads its user specification from "<new name>.spc"; the
// caller's current user specification is current again afterwards, whether
// the re-run succeeded or not, so the next settings read still finds it.
TEST_F(Rerun, TheCallersUserSpecificationStaysCurrent) {
    WriteEngineFile();
    UserSpec* job = UserSpecNew(nullptr);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(RecListInsert(job->user_query_strings, "bird", 4, nullptr), 0);
    ASSERT_NE(SpecAddKey(job->engine_list, "Alpha", "1"), 0u);
    ASSERT_EQ(SaveUserSpecifications("new.spc", job), 0);
    UserSpecFree(job);

    UserSpec* mine = UserSpecNew(nullptr);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(SpecAddKey(mine->application_values, "MethodSelection", "2"), 0u);
    SetCurrentUserSpec(mine);
    EXPECT_GT(RerunMicroSearch("old", "new"), 0);
    EXPECT_EQ(CurrentUserSpec(), mine);
    int method = 0;
    EXPECT_EQ(GetMethodSelectionSetting(&method), 0);
    EXPECT_EQ(method, 2);
    {
        DbReader db("new.vtd");
        EXPECT_EQ(db.Text("termsfound", 1), "bird");  // the re-run read new.spc's query
    }

    EXPECT_EQ(RerunMicroSearch("missing", "new"), kRerunOldDatabase);
    EXPECT_EQ(CurrentUserSpec(), mine);
    // None was current: none is afterwards.
    SetCurrentUserSpec(nullptr);
    EXPECT_GT(RerunMicroSearch("old", "new"), 0);
    EXPECT_EQ(CurrentUserSpec(), nullptr);
    UserSpecFree(mine);
}

// Highest resident memory of this process so far, in KiB.
long PeakKib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A damaged old page store whose URL entry claims a page of 1 GiB that is
// not there: the page is skipped without buffering its claimed length, and
// the other pages are re-run.
TEST_F(Rerun, ClaimedPageLengthBeyondTheStoreIsSkipped) {
    {
        const IfsConfigPtr cfg(IfsConfigCreate(0, 0));
        const IfsStorePtr s(IfsOpen("old.ifs", cfg.get(), kIfsInnermost));
        ASSERT_NE(s, nullptr);
        const KeySetPtr urls(KeySetOpenAt(s.get(), 1));
        ASSERT_NE(urls, nullptr);
        std::uint8_t* prefix = KeySetFind(urls.get(), "http://p/2", 10, 1, nullptr);
        ASSERT_NE(prefix, nullptr);
        le::Put32(prefix + 4, 0x40000000u);
    }
    const long before = PeakKib();
    EXPECT_GT(RerunMicroSearchWith("old", "new", QueryInput({"dog"})), 0);
    EXPECT_LT(PeakKib() - before, 256 * 1024);
    DbReader db("new.vtd");
    EXPECT_EQ(db.Word("doccount", 1), 1);  // "dog only" is gone with its text
    EXPECT_EQ(db.Text("urlname", 1), "http://p/3");
}

}  // namespace
}  // namespace search
