#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/storage/ifs_stream.h"
#include "search/micro/micro_search.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(VtdCreator, EveryArrayReadsBackWithItsShape) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 7;
    z.terms = 11;
    z.queries = 3;
    z.areas = 2;
    z.engines = 4;
    z.termoccur = 5;
    z.links_db = true;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    DbReader r("db.vtd");
    ASSERT_TRUE(r.Ok());
    struct Shape {
        const char* name;
        std::size_t row_words;
    };
    const Shape shapes[] = {
        {"urlname", kUrlNameWords},
        {"urltitle", kUrlTitleWords},
        {"hits", 4},
        {"count", 22},
        {"mebirmethod", 3},
        {"fuzzymethod", 3},
        {"termsfound", kTermsFoundWords},
        {"totalcount", 22},
        {"postings", 22},
        {"finalscore", 1},
        {"doccount", 1},
        {"linksdbflag", 1},
    };
    for (const Shape& s : shapes)
        EXPECT_EQ(r.Row(s.name, 1).size(), s.row_words) << s.name;
    // Every name the micro search opens is there, the sets sized as asked.
    for (const std::string& name : VtdArrayNames(z))
        EXPECT_FALSE(r.Row(name.c_str(), 1).empty()) << name;
    EXPECT_TRUE(r.Row("urlname", 8).empty());  // 7 rows only
    EXPECT_EQ(VtdCreate("bad.vtd", VtdSizes{.urls = 0}), -1);
    // Term slots x areas past 32 bits would wrap to a short "count" row: refused.
    EXPECT_EQ(VtdCreate("wide.vtd", VtdSizes{.urls = 2, .terms = 0x10001, .areas = 0x10000}), -1);
}

// Re-scoring writes one average per document into "avgqone" and "avgqtwo":
// the arrays hold a word for every document slot, the last one included.
TEST(VtdCreator, ReScoringAveragesHoldOneWordPerDocument) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 7;
    z.queries = 5;
    z.methods = 5;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    DbReader db("db.vtd", 0);
    ASSERT_TRUE(db.Ok());
    for (const char* name : {"avgqone", "avgqtwo"}) {
        const IfsArrayPtr owner = db.Array(name);
        IfsArray* a = owner.get();
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(ArrayRowWords(a), 1u) << name;
        for (std::int32_t d = 1; d <= 6; ++d)
            EXPECT_EQ(WriteRowWords(a, d, &d, 1), 0) << name << " " << d;
        const std::int32_t beyond = 8;
        EXPECT_NE(WriteRowWords(a, beyond, &beyond, 1), 0) << name;  // no slot 8
        std::vector<std::uint32_t> row;
        ASSERT_EQ(ReadRowWords(a, 6, &row), 0);
        EXPECT_EQ(row, std::vector<std::uint32_t>{6}) << name;
    }
}

// Each variant lacks one array; set-up gives its code, leaves nothing open,
// and then succeeds on a complete database.
TEST(MicroSearchSetup, MissingArraysGiveTheirCodesAndLeaveNothingOpen) {
    WorkDir dir;
    struct Case {
        const char* omit;
        int code;
    };
    const Case cases[] = {
        {"urlname", 1008},    {"urltitle", 1009},      {"annotations", 1021}, {"hits", 1010},
        {"termsfound", 1011}, {"count", 1012},         {"finalscore", 1043},  {"mebirmethod", 1048},
        {"ebirmethod", 1050}, {"booleanmethod", 1052}, {"fuzzymethod", 1054}, {"vsmmethod", 1056},
        {"totalcount", 1023}, {"links", 1033},         {"termweight", 1045},  {"postings", 1039},
        {"doccount", 1035},   {"termcount", 1037},     {"urlsize", 1094},     {"engines", 20},
        {"url", 1007},        {"term", 1007},          {"query", 1007},
    };
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    for (const Case& c : cases) {
        ASSERT_EQ(VtdCreate("db.vtd", z, {c.omit}), 0);
        std::int32_t method = -5;
        EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), &method), c.code) << c.omit;
        EXPECT_FALSE(MicroSearchIsOpen()) << c.omit;
        EXPECT_EQ(RunMicroSearch("http://x/", "t", 2, "a", 1), 0) << c.omit;
    }
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    std::int32_t method = -5;
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), &method), 0);
    EXPECT_EQ(method, 1);
    EXPECT_TRUE(MicroSearchIsOpen());
    FinishMicroSearch();
    EXPECT_FALSE(MicroSearchIsOpen());
    FinishMicroSearch();  // closing twice is harmless
    CloseMicroSearchDatabase();
}

TEST(MicroSearchSetup, OtherSetUpFailures) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    EXPECT_EQ(InitializeMicroSearchWith("none", QueryInput({"a"}), nullptr), 1002);
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    // A store without an array file at entry 4.
    {
        const IfsConfigPtr cfg(IfsConfigCreate(0, 0));
        ASSERT_NE(IfsStorePtr(IfsCreate("plain.vtd", cfg.get(), 0)), nullptr);
    }
    EXPECT_EQ(InitializeMicroSearchWith("plain", QueryInput({"a"}), nullptr), 1002);
    // Entry 4 a stream, but of bytes that are no array file: every array
    // open meets a header that is not one, and the first gives 1013.
    {
        const IfsConfigPtr cfg(IfsConfigCreate(0, 0));
        const IfsStorePtr s(IfsCreate("stream.vtd", cfg.get(), 0));
        ASSERT_NE(s, nullptr);
        std::uint32_t entry = 0;
        while (entry < 4) {
            IfsStream* st = IfsStreamCreate(s.get());
            ASSERT_NE(st, nullptr);
            const std::string text = "no array file here, only text";
            ASSERT_EQ(IfsStreamWrite(st, text.data(), static_cast<int>(text.size())),
                      static_cast<int>(text.size()));
            entry = IfsStreamClose(st);
        }
        ASSERT_EQ(entry, 4u);
    }
    EXPECT_EQ(InitializeMicroSearchWith("stream", QueryInput({"a"}), nullptr), 1013);
    EXPECT_FALSE(MicroSearchIsOpen());
    MicroSearchInput in = QueryInput({"a"});
    in.has_selected_engines = false;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), 1601);
    in = QueryInput({"a"});
    in.query.has_query_strings = false;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), 1210);
    in = QueryInput({"a"});
    in.maximum_db_size_code = 1531;
    EXPECT_EQ(InitializeMicroSearchWith("db", in, nullptr), 1531);
    in = QueryInput({"a ("});
    EXPECT_NE(InitializeMicroSearchWith("db", in, nullptr), 0);  // the parser's code
    // A query word the page scanner never produces is refused.
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"3com"}), nullptr), 1206);
    // A query with more terms than the term set holds.
    z.terms = 2;
    ASSERT_EQ(VtdCreate("small.vtd", z), 0);
    EXPECT_EQ(InitializeMicroSearchWith("small", QueryInput({"a or b or c"}), nullptr), 1203);
    EXPECT_FALSE(MicroSearchIsOpen());
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
}

// A damaged database gives a code or indexes soundly, never more: every
// word of a small database is overwritten in turn with large and negative
// values, and set-up, a page, notes and the finish run on it.
TEST(MicroSearchSetup, DamagedDatabasesNeverCrash) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 4;
    z.terms = 8;
    z.queries = 2;
    z.engines = 3;
    z.termoccur = 2;
    ASSERT_EQ(VtdCreate("good.vtd", z), 0);
    const std::string good = ReadFile("good.vtd");
    ASSERT_GT(good.size(), 0u);
    const std::uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u};
    int opened = 0;
    for (std::size_t at = 0; at + 4 <= good.size(); at += 4) {
        // Words that hold something, and a sample of the zero ones.
        const bool zero = good.compare(at, 4, std::string(4, '\0')) == 0;
        if (zero && at % 64 != 0) continue;
        for (std::uint32_t v : values) {
            std::string bad = good;
            for (int k = 0; k < 4; ++k)
                bad[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
            {
                std::ofstream f("bad.vtd", std::ios::binary | std::ios::trunc);
                f.write(bad.data(), static_cast<std::streamsize>(bad.size()));
            }
            if (InitializeMicroSearchWith("bad", QueryInput({"cat or dog"}), nullptr) != 0) {
                EXPECT_FALSE(MicroSearchIsOpen());
                continue;
            }
            ++opened;
            RunMicroSearch("http://a/1", "t", 2, "cat dog bird fish", 17);
            RunMicroSearch("http://a/2", "t", 3, "dog", 3);
            NoteUrlFromEngine("http://a/1", 3);
            FinishMicroSearch();
        }
    }
    EXPECT_GT(opened, 0);
}

// Reads one word of an array through the query handle set.
std::int32_t QueryDbWord(const char* name, std::int64_t n) {
    std::int32_t word = -999;
    WithQueryDatabase([&](QueryDatabase& qd) {
        int error = 0;
        const IfsArrayPtr a(IfsArrayOpen(qd.stream.get(), name, &error));
        std::vector<std::uint32_t> row;
        if (a != nullptr && ReadRowWords(a.get(), n, &row) == 0 && !row.empty()) {
            word = static_cast<std::int32_t>(row[0]);
        }
    });
    return word;
}

int QueryDbWrite(const char* name, std::int64_t n, std::int32_t value) {
    int rc = -1;
    WithQueryDatabase([&](QueryDatabase& qd) {
        int error = 0;
        const IfsArrayPtr a(IfsArrayOpen(qd.stream.get(), name, &error));
        if (a != nullptr) rc = WriteRowWords(a.get(), n, &value, 1);
    });
    return rc;
}

// Adds a URL key with its page prefix to the query handle set's URL set:
// the record number, or 0.
std::uint32_t QueryDbAddUrl(const char* url, const std::uint8_t* prefix) {
    std::uint32_t n = 0;
    WithQueryDatabase([&](QueryDatabase& qd) {
        n = KeySetAdd(qd.url_set.get(), url, static_cast<int>(std::strlen(url)), prefix);
    });
    return n;
}

// Re-scoring and relevance feedback open an older database for writing:
// what they write is there when it is opened again; opened read-only, it
// refuses writes and keeps what it holds.
TEST(QueryDatabase, OpenedForWritingKeepsWhatIsWritten) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    z.queries = 3;
    z.engines = 7;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://a/1", "t", 2, "cat", 3), 0);
    FinishMicroSearch();
    EXPECT_EQ(OpenQueryDatabase("none", true), -1);
    EXPECT_EQ(CloseQueryDatabase(), 0);

    ASSERT_EQ(OpenQueryDatabase("db", true), 0);
    EXPECT_EQ(QueryDatabaseUrlSize(), 5);
    EXPECT_EQ(QueryDatabaseTermSize(), 20);
    EXPECT_EQ(QueryDatabaseQuerySize(), 3);
    EXPECT_EQ(QueryDatabaseMethodSize(), 5);
    EXPECT_EQ(QueryDatabaseEngineSize(), 7);
    EXPECT_EQ(QueryDbWrite("relevance", 1, 9), 0);
    EXPECT_EQ(QueryDbWrite("urlsdeleted", 1, 1), 0);
    EXPECT_EQ(IsUrlDeleted(1), 1);  // seen at once through the same handles
    std::uint8_t prefix[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(QueryDbAddUrl("http://a/2", prefix), 2u);
    EXPECT_EQ(CloseQueryDatabase(), 0);
    EXPECT_FALSE(WithQueryDatabase([](QueryDatabase&) {}));  // no handle held

    ASSERT_EQ(OpenQueryDatabase("db"), 0);
    EXPECT_EQ(QueryDbWord("relevance", 1), 9);
    EXPECT_EQ(IsUrlDeleted(1), 1);
    EXPECT_TRUE(WithQueryDatabase([&](QueryDatabase& qd) {
        std::uint32_t n = 0;
        const std::uint8_t* found = KeySetFind(qd.url_set.get(), "http://a/2", 10, 0, &n);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(std::vector<std::uint8_t>(found, found + 8),
                  std::vector<std::uint8_t>(prefix, prefix + 8));
    }));
    // Read-only: writes are refused.
    EXPECT_NE(QueryDbWrite("relevance", 1, 4), 0);
    EXPECT_EQ(QueryDbAddUrl("http://a/3", prefix), 0u);
    EXPECT_EQ(CloseQueryDatabase(), 0);

    ASSERT_EQ(OpenQueryDatabase("db"), 0);
    EXPECT_EQ(QueryDbWord("relevance", 1), 9);
    EXPECT_TRUE(WithQueryDatabase([](QueryDatabase& qd) {
        EXPECT_EQ(KeySetFind(qd.url_set.get(), "http://a/3", 10, 0, nullptr), nullptr);
    }));
    EXPECT_EQ(CloseQueryDatabase(), 0);
}

// A search into a database that earlier work marked starts with its own
// documents unmarked: the relevance, deletion, status and feedback marks of
// the earlier search's documents do not pass to the new ones of the same
// numbers.
TEST(MicroSearchSetup, ASearchIntoAMarkedDatabaseStartsItsDocumentsUnmarked) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    const char* const marks[] = {"relevance", "urlsdeleted", "status", "reldocnums"};
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"cat"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://a/1", "t", 2, "cat", 3), 0);
    FinishMicroSearch();
    ASSERT_EQ(OpenQueryDatabase("db", true), 0);
    for (const char* name : marks)
        EXPECT_EQ(QueryDbWrite(name, 1, 7), 0) << name;
    EXPECT_EQ(CloseQueryDatabase(), 0);

    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"dog"}), nullptr), 0);
    ASSERT_GT(RunMicroSearch("http://b/1", "t", 2, "dog", 3), 0);
    FinishMicroSearch();
    ASSERT_EQ(OpenQueryDatabase("db"), 0);
    for (const char* name : marks)
        EXPECT_EQ(QueryDbWord(name, 1), 0) << name;
    EXPECT_EQ(IsUrlDeleted(1), 0);
    EXPECT_EQ(CloseQueryDatabase(), 0);
}

TEST(MicroSearchSetup, DatabaseErrorCodeMapsOpenErrors) {
    EXPECT_EQ(DatabaseErrorCode(0, 1, 2, 3), 0);
    EXPECT_EQ(DatabaseErrorCode(20, 1, 2, 3), 1);
    EXPECT_EQ(DatabaseErrorCode(21, 1, 2, 3), 2);
    EXPECT_EQ(DatabaseErrorCode(7, 1, 2, 3), 3);
}

TEST(LinkDatabase, MissingTemplateIsWrittenToTheErrorFileAndSetUpGoesOn) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    z.links_db = true;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
    EXPECT_EQ(ReadFile("VesoLink.err"), "VesoLink.idb file not found or copy failed.\n");
    EXPECT_GT(RunMicroSearch("http://x/1", "t", 2, "a <a href=\"http://l/\">", 22), 0);
    FinishMicroSearch();
    EXPECT_FALSE(std::filesystem::exists("VesoLink.dba"));
}

TEST(LinkDatabase, WithoutTheFlagNoCopyIsMade) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    ASSERT_EQ(LinkTemplateCreate("VesoLink.idb", 3), 0);
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
    FinishMicroSearch();
    EXPECT_FALSE(std::filesystem::exists("VesoLink.dba"));
    EXPECT_FALSE(std::filesystem::exists("VesoLink.err"));
}

TEST(LinkDatabase, DamagedTemplatesGiveTheirMessages) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 20;
    z.links_db = true;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    // A template without "urlcount", then one that is no store at all.
    VtdSizes t;
    ASSERT_EQ(VtdCreate("VesoLink.idb", t), 0);  // has "url" and "urlname" only
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
    FinishMicroSearch();
    EXPECT_EQ(ReadFile("VesoLink.err"), "VesoLink UrlCount array not found.\n");
    std::ofstream("VesoLink.idb") << "not a store";
    EXPECT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
    FinishMicroSearch();
    EXPECT_EQ(ReadFile("VesoLink.err"), "VesoLink raw stream open failed.\n");
}

TEST(LinkDatabase, LinksAndCountsAreWrittenAtFinish) {
    WorkDir dir;
    VtdSizes z;
    z.urls = 5;
    z.terms = 50;
    z.links_db = true;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    ASSERT_EQ(LinkTemplateCreate("VesoLink.idb", 2), 0);
    ASSERT_EQ(InitializeMicroSearchWith("db", QueryInput({"a"}), nullptr), 0);
    const std::string page1 =
        "a <a href=\"http://one/\">x</a> <A HREF=http://two/\">y</a> <a href=\"http://one/\">";
    const std::string page2 =
        "a <a href=\"http://three/\"> <a href=\"http://two/\"> <a href=\"http://pic/x.GIF\">";
    EXPECT_GT(RunMicroSearch("http://p/1", "one", 2, page1.data(), std::ssize(page1)), 0);
    EXPECT_GT(RunMicroSearch("http://p/2", "two", 2, page2.data(), std::ssize(page2)), 0);
    // A rejected page (no query word) adds no link.
    const std::string page3 = "b <a href=\"http://one/\">";
    EXPECT_EQ(RunMicroSearch("http://p/3", "three", 2, page3.data(), std::ssize(page3)), 0);
    FinishMicroSearch();
    DbReader links("VesoLink.dba");
    ASSERT_TRUE(links.Ok());
    // Capacity 2: "three" finds no room.
    EXPECT_EQ(links.Text("urlname", 1), "http://one/");
    EXPECT_EQ(links.Word("urlcount", 1), 2);
    EXPECT_EQ(links.Text("urlname", 2), "http://two/");
    EXPECT_EQ(links.Word("urlcount", 2), 2);
    DbReader db("db.vtd");
    EXPECT_EQ(db.Word("links", 1), 3);
    EXPECT_EQ(db.Word("links", 2), 3);  // the image counts as an href
}

}  // namespace
}  // namespace search
