// EngMth from operand blocks laid out by the test assembler: the bytes every
// operation consumes, and its cases run for real in a working directory of
// their own: a user specification loaded, read, changed, saved and freed;
// the real worker started against a web on 127.0.0.1, watched and ended;
// status texts saved and read back; query, re-scoring, feedback and
// database operations; the engine editor; the form scanner; the browser.
// The editor's list fields go through the interface's list functions into
// and out of real text array variables.
#include "runtime/engines/eng_mth.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/loopback_web.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"
#include "host/files/debug_output.h"
#include "host/files/registry_store.h"
#include "host/files/status_texts.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"
#include "interface/lists/list_sources.h"
#include "interface/tests/installed_lists.h"
#include "interface/tests/text_arrays.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"
#include "search/bridge/engine_editor.h"
#include "search/bridge/result_reader.h"
#include "search/bridge/status_library.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/rescore/relevance_feedback.h"
#include "search/spec/engine_defs.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"
#include "worker/tests/worker_test_util.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;
using Entries = std::vector<std::string>;

// An engine file as "engine2.dat" holds it: every line scrambled.
std::string Scrambled(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line); out += line + "\n")
        search::EngineLineEncode(line.data(), line.size());
    return out;
}

class EngMthTest : public ::testing::Test, public rtasm::EngineFixture, public itest::TextArrays {
  protected:
    EngMthTest() : EngineFixture(EngMth) {}
    void SetUp() override {
        ASSERT_FALSE(work_.path().empty());
        setenv("PELINAR_STATUS_DIR", work_.path().c_str(), 1);
        setenv("PELINAR_REGISTRY_DIR", work_.File("reg").c_str(), 1);
        ConManInit();
    }
    void TearDown() override {
        EngMthFreeAll();
        search::FreeEngineEditSets();
        UnloadStatusLibrary();
        ConManShutdown();
    }

    // Runs op on the operands and gives its result word.
    std::int32_t Result(int op, std::initializer_list<rtasm::Operand> before,
                        std::initializer_list<rtasm::Operand> after = {}) {
        const std::uint32_t r = Cell(0);
        std::vector<rtasm::Operand> all(before);
        all.push_back(Word(W(r)));
        all.insert(all.end(), after.begin(), after.end());
        Op(op, Operands(all));
        return Value(r);
    }
    // A buffer block holding text.
    std::uint32_t TextBuffer(const std::string& text, std::uint32_t bytes) {
        const std::uint32_t at = Buffer(bytes);
        std::memcpy(rt_->arena.At(at, bytes), text.c_str(),
                    std::min<std::size_t>(text.size() + 1, bytes));
        return at;
    }

    // A fresh result database `name`.vtd (20 documents, 100 terms) with
    // `pages` indexed from engine 2 under `queries`, document i + 1 at
    // "http://p/<i>" with its title.
    static void IndexedDatabase(const std::string& name, const std::vector<std::string>& queries,
                                const std::vector<std::pair<std::string, std::string>>& pages) {
        search::VtdSizes sizes;
        sizes.urls = 20;
        sizes.terms = 100;
        ASSERT_EQ(search::VtdCreate((name + ".vtd").c_str(), sizes), 0);
        search::MicroSearchInput input;
        input.query.query_strings = queries;
        input.selected_engines = {0, 1, 2};
        ASSERT_EQ(search::InitializeMicroSearchWith(name.c_str(), input, nullptr), 0);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string url = "http://p/" + std::to_string(i);
            const auto& [title, page] = pages[i];
            EXPECT_GT(search::RunMicroSearch(url.c_str(), title.c_str(), 2, page.c_str(),
                                             static_cast<std::int64_t>(page.size())),
                      0);
        }
        search::FinishMicroSearch();
    }

    testfs::WorkDir work_{"engmth"};
};

TEST_F(EngMthTest, EveryOperationConsumesItsOperands) {
    // Result addresses 0 (error 529): nothing is done, and everything is
    // still consumed.
    struct Case {
        int op;
        std::vector<rtasm::Operand> operands;
        std::uint32_t bytes;
    };
    const Word w{0};
    const Text t3{"abc"};
    const Text t0{""};
    std::vector<Case> cases = {
        {0, {t3, w}, 12},
        {21, {Text{"12345"}, w, w}, 18},
        {22, {w, w, Text{"12345"}, w, w}, 26},
        {23, {w, t3, w, w}, 20},
        {24, {t3, t0, w, w}, 21},
        {25, {w, t3, w}, 16},
        {26, {w, w}, 8},
        {27, {t3, w, w}, 16},
        {28, {w, w, t3, t0, w}, 25},
        {29, {w, w}, 8},
        {30, {w, w}, 8},
        {31, {w, w}, 8},
        {32, {t3, t0, w}, 17},
        {33, {t0, t3, w}, 17},
        {34, {w}, 4},
        {35, {w}, 4},
        {36, {w, w, t3, w}, 20},
        {37, {w}, 4},
        {38, {}, 0},
        {39, {w, w, w, w}, 16},
        {40, {w, w, w}, 12},
        {41, {w, t3, w}, 16},
        {42, {t3, w}, 12},
        {43, {w}, 4},
        {44, {w, t3, w}, 16},
        {45, {w, w, w, w, w, w, w, w, w, w}, 40},
        {46, {w, w}, 8},
        {47, {t0}, 5},
        {48, {}, 0},
        {49, {}, 0},
        {50, {w, w, w, t3}, 20},
        {51, {w, w, w, t3}, 20},
        {52, {w}, 4},
        {53, {w}, 4},
        {54, {w, t3}, 12},
        {55, {w, t0}, 9},
        {56, {t3, t0, w, w, w, w, w, w}, 37},
        {57, {w, w, w, w}, 16},
        {58, {w, w, w}, 12},
        {59, {t3, t0, w, w}, 21},
        {60, {t3, t0, w}, 17},
        {61, {w, w}, 8},
        {62, {w, w, w, w}, 16},
        {63, {w, w, w, w}, 16},
        {64, {w, w, w, w}, 16},
        {65, {t3, w}, 12},
        {66, {w}, 0},
        {200, {w}, 0},
    };
    for (int op = 1; op <= 20; ++op)
        cases.push_back({op, {w, w}, 8});
    for (const Case& c : cases) {
        std::vector<rtasm::Operand> ops = c.operands;
        ops.push_back(Word(0x7777));  // what follows is never read
        const std::uint32_t sp = Operands(ops);
        rt_->error = 0;
        EXPECT_EQ(EngMth(static_cast<std::uint32_t>(c.op), sp) - sp, c.bytes) << "op " << c.op;
        EXPECT_TRUE(rt_->error == 0 || rt_->error == kErrBadAddress) << "op " << c.op;
    }
    // Operands that run past the stack's end: error 530, nothing done.
    const std::uint32_t sp = Operands({Word(1)});
    rt_->error = 0;
    EngMth(22, sp);
    EXPECT_EQ(rt_->error, 530);
    rt_->error = 0;
}

TEST_F(EngMthTest, ASpecificationIsLoadedReadChangedSavedAndFreed) {
    wtest::JobOptions job;
    job.network_strings = {"ProxyServer|proxy.test"};
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    EXPECT_EQ(Result(0, {Text{"missing.spc"}}), 0);

    std::vector<std::int32_t> sets;
    for (int op = 1; op <= 20; ++op) {
        sets.push_back(Result(op, {Word(spec)}));
        EXPECT_NE(sets.back(), 0) << op;
    }
    EXPECT_EQ(sets[1], sets[17]);                   // ops 2 and 18 give the same set
    EXPECT_EQ(Result(13, {Word(spec)}), sets[12]);  // asked again: the same handle
    const std::int32_t limits = sets[12];
    const std::int32_t strings = sets[14];

    EXPECT_EQ(Result(21, {Text{"DownloadPageLimit"}, Word(limits)}), 200);
    EXPECT_EQ(Result(21, {Text{"Absent"}, Word(limits)}), 0);
    EXPECT_EQ(Result(23, {Word(350), Text{"DownloadPageLimit"}, Word(limits)}), 0);
    EXPECT_EQ(Result(23, {Word(1), Text{"NotThere"}, Word(limits)}), -1);
    EXPECT_EQ(Result(21, {Text{"DownloadPageLimit"}, Word(limits)}), 350);

    const std::uint32_t buffer = Buffer(64);
    EXPECT_EQ(Result(22, {Word(64), Word(W(buffer)), Text{"ProxyServer"}, Word(strings)}), 10);
    EXPECT_EQ(TextAt(buffer), "proxy.test");
    // A size beyond the buffer is cut to the buffer.
    const std::uint32_t small = Buffer(8);
    EXPECT_EQ(Result(22, {Word(1000), Word(W(small)), Text{"ProxyServer"}, Word(strings)}), 8);
    EXPECT_EQ(BytesAt(small, 8), std::string("proxy.t\0", 8));
    EXPECT_EQ(Result(24, {Text{"other.test"}, Text{"ProxyServer"}, Word(strings)}), 0);
    EXPECT_EQ(Result(22, {Word(64), Word(W(buffer)), Text{"ProxyServer"}, Word(strings)}), 10);
    EXPECT_EQ(TextAt(buffer), "other.test");

    // A set that is no key set, and handles of the wrong kind.
    EXPECT_EQ(ErrorOf(21, Operands({Text{"x"}, Word(sets[1]), Word(W(Cell(1)))})), kErrBadHandle);
    EXPECT_EQ(ErrorOf(21, Operands({Text{"x"}, Word(spec), Word(W(Cell(1)))})), kErrBadHandle);
    EXPECT_EQ(ErrorOf(1, Operands({Word(limits), Word(W(Cell(1)))})), kErrBadHandle);

    EXPECT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
    EXPECT_EQ(Result(26, {Word(spec)}), 0);
    // The freed specification's handles are dead.
    EXPECT_EQ(ErrorOf(21, Operands({Text{"DownloadPageLimit"}, Word(limits), Word(W(Cell(1)))})),
              kErrBadHandle);
    EXPECT_EQ(ErrorOf(26, Operands({Word(spec), Word(W(Cell(1)))})), kErrBadHandle);

    const std::int32_t again = Result(0, {Text{"saved.spc"}});
    ASSERT_NE(again, 0);
    EXPECT_EQ(Result(21, {Text{"DownloadPageLimit"}, Word(Result(13, {Word(again)}))}), 350);
}

// A list source over a specification's set shows the set as it stands at
// each use: the query strings' records, the engine list's keys; a table is
// no list, and a freed specification leaves the source empty.
TEST_F(EngMthTest, ASpecificationsSetsShowInListSources) {
    wtest::JobOptions job;
    job.queries = {"red and apple", "green pear"};
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    auto rows = [](std::uint32_t handle) {
        std::vector<std::string> out;
        ListSource* s = LsrcFind(handle);
        for (std::int32_t i = 1; s != nullptr && i <= s->Count(0); ++i)
            if (s->Goto(0, i) == 0) out.emplace_back(s->ItemText());
        return out;
    };
    const auto queries = static_cast<std::uint32_t>(Result(2, {Word(spec)}));
    const std::uint32_t shown = LsrcCreateRecordList(queries, "Queries", 7, 0);
    ASSERT_NE(shown, 0u);
    // The query slots the specification keeps, the unused ones empty.
    Entries shown_queries = rows(shown);
    ASSERT_GE(shown_queries.size(), 2u);
    EXPECT_EQ(Entries(shown_queries.begin(), shown_queries.begin() + 2),
              (Entries{"red and apple", "green pear"}));
    EXPECT_EQ(std::count(shown_queries.begin(), shown_queries.end(), ""),
              static_cast<std::ptrdiff_t>(shown_queries.size() - 2));
    const std::uint32_t engines =
        LsrcCreateRecordList(static_cast<std::uint32_t>(Result(6, {Word(spec)})), "", 0, 0);
    ASSERT_NE(engines, 0u);
    std::vector<std::string> names = rows(engines);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Entries{"Alpha", "Local"}));
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(LsrcCreateRecordList(static_cast<std::uint32_t>(Result(5, {Word(spec)})), "", 0, 0),
              0u);
    EXPECT_EQ(rt_->error, kErrBadHandle);
    rt_->error = 0;
    EXPECT_EQ(Result(26, {Word(spec)}), 0);
    EXPECT_EQ(rows(shown), Entries{}) << "the freed specification's set is gone";
    EXPECT_EQ(rt_->error, kErrBadHandle);
    rt_->error = 0;
    LsrcFree(shown);
    LsrcFree(engines);
}

TEST_F(EngMthTest, FileNamesPlainTextAndQueries) {
    const std::uint32_t name = TextBuffer("query.spc", 16);
    EXPECT_EQ(Result(27, {Text{".vtd"}, Word(W(name))}), 0);
    EXPECT_EQ(TextAt(name), "query.vtd");
    const std::uint32_t tight = TextBuffer("q.spc", 6);
    EXPECT_EQ(Result(27, {Text{".longer"}, Word(W(tight))}), -1);
    EXPECT_EQ(TextAt(tight), "q.spc");

    // A keyed text file beside "help.htm".
    IfsStore* store = IfsCreate(work_.File("help.Ifs").c_str(), search::UserSpecConfig(), 0);
    ASSERT_NE(store, nullptr);
    KeySet* set = KeySetCreateAt(store, 1, 8);
    ASSERT_NE(set, nullptr);
    const std::string html = "<p>Hello <b>there</b></p>";
    std::uint8_t prefix[8];
    le::Put32(prefix, IfsAppendBytes(store, html.data(), static_cast<int>(html.size())));
    le::Put32(prefix + 4, static_cast<std::uint32_t>(html.size()));
    ASSERT_NE(KeySetAdd(set, "greeting", 8, prefix), 0u);
    EXPECT_EQ(KeySetClose(set, nullptr), 0);
    ASSERT_EQ(IfsClose(store, nullptr), 0);
    const std::uint32_t out = Buffer(8);
    EXPECT_EQ(Result(28, {Word(100), Word(W(out)), Text{"greeting"}, Text{"help.htm"}}), 0);
    EXPECT_EQ(TextAt(out), "Hello t");  // cut to the block
    // As the interface's own call gives it (which also links the interface's
    // services in ahead of the runtime's library, whose engine calls them).
    char direct[8];
    EXPECT_EQ(HtmlGetPlainText("help.htm", "greeting", direct, sizeof direct), 0);
    EXPECT_EQ(TextAt(out), direct);
    EXPECT_EQ(Result(28, {Word(100), Word(W(out)), Text{"absent"}, Text{"help.htm"}}), 1);
    EXPECT_EQ(Result(28, {Word(0), Word(W(out)), Text{"greeting"}, Text{"help.htm"}}), 1);

    // Query operations over a language buffer.
    const std::uint32_t query = TextBuffer("Red AND apple", 64);
    EXPECT_EQ(Result(30, {Word(W(query))}), 0);
    EXPECT_EQ(TextAt(query), "red,apple");
    const std::uint32_t query2 = TextBuffer("Red AND apple", 64);
    EXPECT_EQ(Result(31, {Word(W(query2))}), 0);
    EXPECT_EQ(TextAt(query2), "(red AND apple)");
    EXPECT_EQ(Result(31, {Word(0)}), -1);
    const std::uint32_t stored = TextBuffer("anything", 64);
    EXPECT_EQ(Result(29, {Word(W(stored))}), 0);
    EXPECT_EQ(TextAt(stored), "");
}

TEST_F(EngMthTest, ResultDatabasesStatusTextsAndEngineUpdates) {
    ASSERT_EQ(search::VtdCreate("a.vtd", {}), 0);
    std::ofstream("a.ifs") << "the page store";
    EXPECT_EQ(Result(33, {Text{"b"}, Text{"a"}}), 0);  // second -> first
    EXPECT_EQ(wtest::ReadText("b.vtd"), wtest::ReadText("a.vtd"));
    EXPECT_EQ(wtest::ReadText("b.ifs"), "the page store");
    EXPECT_NE(Result(33, {Text{"c"}, Text{"absent"}}), 0);
    EXPECT_FALSE(std::filesystem::exists("c.vtd"));

    // An empty result database for a search to write: one the library
    // reads, with no documents; one there already is kept as it is.
    EXPECT_EQ(Result(65, {Text{"d.vtd"}}), 0);
    {
        results::ResultReader db;
        std::string error;
        ASSERT_TRUE(db.Open("d.vtd", &error)) << error;
        EXPECT_EQ(db.Documents(), 0u);
    }
    const std::string made = wtest::ReadText("d.vtd");
    EXPECT_EQ(Result(65, {Text{"a.vtd"}}), 1);
    EXPECT_EQ(Result(65, {Text{"d.vtd"}}), 1);
    EXPECT_EQ(wtest::ReadText("d.vtd"), made);
    EXPECT_EQ(Result(65, {Text{"no-such-folder/e.vtd"}}), -1);
    EXPECT_EQ(Result(65, {Text{""}}), -1);

    // Without a current specification re-scoring and feedback have no
    // settings.
    search::SetCurrentUserSpec(nullptr);
    EXPECT_EQ(Result(35, {}), search::kSettingsNoSpec);
    EXPECT_EQ(Result(34, {}), search::kSettingsNoSpec);

    EXPECT_NE(Result(37, {}), 0);
    const std::uint32_t text = TextBuffer("engine 3 answered", 32);
    const std::int32_t record = Result(40, {Word(1), Word(W(text))});
    EXPECT_GE(record, 0);
    const std::uint32_t back = Buffer(kStatusTextBytes);
    EXPECT_EQ(Result(39, {Word(1), Word(W(back)), Word(record)}), 17);
    EXPECT_EQ(TextAt(back), "engine 3 answered");
    const std::uint32_t result_text = TextBuffer("12 pages", 16);
    const std::int32_t result_record = Result(40, {Word(2), Word(W(result_text))});
    const std::uint32_t small = Buffer(8);  // cut to its block
    EXPECT_EQ(Result(39, {Word(2), Word(W(small)), Word(result_record)}), 8);
    EXPECT_EQ(BytesAt(small, 8), std::string("12 page\0", 8));
    EXPECT_EQ(ErrorOf(39, Operands({Word(1), Word(12345678), Word(record), Word(W(Cell(1)))})),
              kErrBadAddress);
    Op(38, Operands({}));
    EXPECT_FALSE(StatusFunctionsBound());
    EXPECT_EQ(Result(39, {Word(1), Word(W(back)), Word(record)}), 0);

    // Engine definitions from a web on 127.0.0.1 into a loaded specification.
    wtest::JobOptions job;
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    const std::int32_t engine_list = Result(6, {Word(spec)});
    ASSERT_NE(engine_list, 0);
    // The downloaded definitions are stored scrambled ("engine2.dat"), which
    // a plain "engine2.une" would hide.
    std::filesystem::remove("engine2.une");
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    std::vector<wtest::EngineDef> engines = job.engines;
    engines.push_back(wtest::Engine("Omega", "http://omega.test/?q=%QUERY_STRING%"));
    const std::string page =
        "<!-- engine definitions -->\n" + Scrambled(wtest::EngineFileText(engines));
    web.AddHtml(web.Origin() + "/engines.html", page);
    const std::int32_t update =
        Result(36, {Word(0), Word(spec), Text{web.Origin() + "/engines.html"}});
    EXPECT_EQ(update, 0);
    EXPECT_EQ(wtest::ReadText("engine2.dat"), page);
    EXPECT_EQ(search::EngineNumberOfName(search::CurrentUserSpec(), "Omega"), 3u);
    // A set handle names the specification's set as it is now.
    EXPECT_EQ(Result(21, {Text{"Alpha"}, Word(engine_list)}), 1);

    // With a specification whose database is a fresh result database.
    wtest::JobOptions scored;
    scored.queries = {"cat and dog"};
    scored.application_values = {"MethodSelection|2"};
    scored.make_vtd = false;
    wtest::WriteJob(work_.path(), "scored", scored);
    // Four pages indexed from engine 2 under the query "cat or dog".
    ASSERT_NO_FATAL_FAILURE(IndexedDatabase(
        "scored", {"cat or dog"},
        {{"t", "cat and bird"}, {"t", "dog only"}, {"t", "cat dog"}, {"t", "dog fish"}}));
    search::VtdSizes sizes;
    sizes.urls = 20;
    sizes.terms = 100;
    ASSERT_EQ(search::VtdCreate("r2.vtd", sizes), 0);
    std::string spc = wtest::ReadText("scored.spc");
    spc.insert(spc.find("[Application Strings]\n") + 22, "DatabaseName|scored.vtd\n");
    spc.insert(spc.find("[Relevance Feedback Document Numbers]\n") + 38, "1\n3\n");
    wtest::WriteText("scored.spc", spc);
    wtest::WriteText("r2.spc", spc);  // the re-run's specification
    const std::int32_t with_db = Result(0, {Text{"scored.spc"}});
    ASSERT_NE(with_db, 0);
    // Re-scored under the specification's query and method.
    EXPECT_EQ(Result(35, {}), 0);
    // Feedback needs marked documents.
    EXPECT_EQ(Result(34, {}), search::kFeedbackNoMarked);
    ASSERT_EQ(search::MarkRelevantDocuments("scored.vtd", std::vector<std::int32_t>{1, 3}), 0);
    EXPECT_EQ(Result(34, {}), 0);
    // The relevances it gave, as op 44 reads them with the documents.
    ASSERT_EQ(Result(44, {Word(with_db), Text{"scored"}}), 4);
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open("scored", &error)) << error;
    std::set<std::int32_t> relevances;
    for (std::int32_t d = 1; d <= 4; ++d) {
        std::vector<std::int32_t> row;
        ASSERT_TRUE(db.Row("relevance", static_cast<std::uint32_t>(d), &row));
        EXPECT_EQ(Result(61, {Word(d)}), row.at(0)) << "document " << d;
        relevances.insert(row.at(0));
    }
    EXPECT_GE(relevances.size(), 2u) << "documents 1 and 3 are the most alike";
    EXPECT_EQ(Result(61, {Word(0)}), -1);
    EXPECT_EQ(Result(61, {Word(5)}), -1);
    // The stored pages indexed again into r2 under r2.spc (second -> first):
    // the last page's score.
    const std::int32_t rerun = Result(32, {Text{"r2"}, Text{"scored"}});
    EXPECT_GT(rerun, 0);
    EXPECT_LT(rerun, search::kRerunNoName);
    EXPECT_EQ(Result(32, {Text{"r3"}, Text{"scored"}}), search::kRerunNoSpec);
}

// The application edits the queries and the engine list as text arrays:
// a set's records (a key set's keys and values) copied out, the query
// strings made again from an array and saved.
TEST_F(EngMthTest, ASpecificationsSetsGoToArraysAndTheQueriesComeBack) {
    wtest::JobOptions job;
    job.queries = {"red and apple", "green pear"};
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    const std::int32_t queries = Result(2, {Word(spec)});
    const std::int32_t engines = Result(6, {Word(spec)});
    const auto texts = static_cast<std::int32_t>(Array("QTEXT", 6, 40, 400));
    const auto none = static_cast<std::int32_t>(Array("QNONE", 6, 8, 500));
    EXPECT_EQ(Result(57, {Word(texts), Word(none), Word(queries)}), 0);
    EXPECT_EQ(Element(400, 40, 0), "red and apple");
    EXPECT_EQ(Element(400, 40, 1), "green pear");
    EXPECT_EQ(Element(400, 40, 2), "") << "the empty query slots";
    // A key set: its keys, and their values as text.
    const auto names = static_cast<std::int32_t>(Array("ENAMES", 4, 16, 600));
    const auto on = static_cast<std::int32_t>(Array("EON", 4, 8, 700));
    EXPECT_EQ(Result(57, {Word(names), Word(on), Word(engines)}), 0);
    std::map<std::string, std::string> selected;
    for (int i = 0; i < 2; ++i)
        selected[Element(600, 16, i)] = Element(700, 8, i);
    const std::map<std::string, std::string> expected = {{"Alpha", "1"}, {"Local", "0"}};
    EXPECT_EQ(selected, expected);
    // Too few elements, and a dead set handle (error 531): -1.
    const auto one = static_cast<std::int32_t>(Array("ONE", 1, 16, 800));
    EXPECT_EQ(Result(57, {Word(one), Word(0), Word(queries)}), -1);
    EXPECT_EQ(ErrorOf(57, Operands({Word(texts), Word(0), Word(spec), Word(W(Cell(1)))})),
              kErrBadHandle);
    rt_->error = 0;

    // The queries edited: one changed, one removed, one added; empty
    // elements give no query.
    SetElement(400, 40, 0, "red and cherry");
    SetElement(400, 40, 1, "");
    SetElement(400, 40, 4, "plum");
    EXPECT_EQ(Result(58, {Word(texts), Word(spec)}), 0);
    EXPECT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
    const std::string saved = wtest::ReadText("saved.spc");
    EXPECT_NE(saved.find("[User Query Strings]\nred and cherry\nplum\nEND\n"), std::string::npos)
        << saved;
    // A handle that names no specification (error 531): the queries as
    // they were.
    EXPECT_EQ(ErrorOf(58, Operands({Word(texts), Word(queries), Word(W(Cell(1)))})), kErrBadHandle);
    rt_->error = 0;
    // Not a text array: refused, the queries as they were.
    const auto numbers = static_cast<std::int32_t>(
        syms_.Variable("QNUM", {.size = 3, .data = 900, .type = -1, .dims = {-3}}));
    EXPECT_EQ(Result(58, {Word(numbers), Word(spec)}), -1);
    rt_->error = 0;
    EXPECT_EQ(Result(57, {Word(texts), Word(none), Word(queries)}), 0);
    EXPECT_EQ(Element(400, 40, 0), "red and cherry");
    EXPECT_EQ(Element(400, 40, 1), "plum");
}

// The keys of a set as the library reads them, deleted ones left out.
std::map<std::string, std::string> LiveKeys(KeySet* set) {
    std::map<std::string, std::string> out;
    for (std::uint32_t n = 1; n <= KeySetCount(set); ++n) {
        const std::string key = KeySetKeyText(set, n);
        char value[search::kSpecStringSize] = {};
        if (!key.empty() && key[0] != '*' &&
            search::GetSpecString(set, key.c_str(), value, sizeof value) >= 0)
            out[key] = value;
    }
    return out;
}

// Weighted terms, exclude words and domain filters come back from the
// application as text arrays: each keyed section made exactly the non-blank
// names, saved, and read again by the library.
TEST_F(EngMthTest, ArraysBecomeAKeyedSectionThatIsSavedAndReadBack) {
    wtest::JobOptions job;
    job.exclude_list = {"old|1", "spam|1"};
    job.weighted_terms = {"apple|3"};
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    const std::int32_t exclude = Result(10, {Word(spec)});
    const std::int32_t weighted = Result(11, {Word(spec)});
    const std::int32_t domains = Result(1, {Word(spec)});
    const auto names = static_cast<std::int32_t>(Array("NAMES", 5, 24, 400));
    const auto values = static_cast<std::int32_t>(Array("VALUES", 5, 8, 600));
    const auto fill = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
        for (int i = 0; i < 5; ++i) {
            const bool given = i < static_cast<int>(rows.size());
            SetElement(400, 24, i, given ? rows[static_cast<std::size_t>(i)].first : "");
            SetElement(600, 8, i, given ? rows[static_cast<std::size_t>(i)].second : "");
        }
    };
    using Keys = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::int32_t set;
        std::vector<std::pair<std::string, std::string>> rows;
        Keys exclude;
        Keys weighted;
        Keys domains;
    };
    const Case cases[] = {
        {"exclude words replaced; blank names skipped",
         exclude,
         {{"junk", "1"}, {"", "1"}, {"   ", "1"}, {"spam", "1"}},
         {{"junk", "1"}, {"spam", "1"}},
         {{"apple", "3"}},
         {}},
        {"terms with their weights",
         weighted,
         {{"apple", "5"}, {"pear", "-2"}},
         {{"junk", "1"}, {"spam", "1"}},
         {{"apple", "5"}, {"pear", "-2"}},
         {}},
        {"a domain filter",
         domains,
         {{"blocked.test", "1"}},
         {{"junk", "1"}, {"spam", "1"}},
         {{"apple", "5"}, {"pear", "-2"}},
         {{"blocked.test", "1"}}},
        {"a removed word named again comes back",
         exclude,
         {{"old", "1"}, {"junk", "1"}},
         {{"junk", "1"}, {"old", "1"}},
         {{"apple", "5"}, {"pear", "-2"}},
         {{"blocked.test", "1"}}},
        {"every filter removed",
         domains,
         {},
         {{"junk", "1"}, {"old", "1"}},
         {{"apple", "5"}, {"pear", "-2"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.rows);
        ASSERT_EQ(Result(62, {Word(names), Word(values), Word(c.set)}), 0);
        ASSERT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
        search::UserSpecPtr read(search::LoadUserSpecifications("saved.spc"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(LiveKeys(read->exclude_list), c.exclude);
        EXPECT_EQ(LiveKeys(read->weighted_terms), c.weighted);
        EXPECT_EQ(LiveKeys(read->filter_domain_list), c.domains);
    }
    const std::string saved = wtest::ReadText("saved.spc");
    EXPECT_NE(saved.find("[Weighted Terms]\napple|5\npear|-2\nEND\n"), std::string::npos) << saved;

    // Refused with nothing changed: a value too long for the section, a
    // name that would read as deleted or that the file cannot hold, a dead
    // handle, an array of numbers.
    const std::vector<std::pair<std::string, std::string>> refused[] = {
        {{"fig", "1"}, {"apple", "1234567"}},
        {{"fig", "1"}, {"*pear", "1"}},
        {{"fig", "1"}, {"two\nlines", "1"}},
    };
    for (const auto& rows : refused) {
        fill(rows);
        EXPECT_EQ(Result(62, {Word(names), Word(values), Word(weighted)}),
                  search::kSpecTextUnwritable);
    }
    EXPECT_EQ(ErrorOf(62, Operands({Word(names), Word(values), Word(spec), Word(W(Cell(1)))})),
              kErrBadHandle);
    rt_->error = 0;
    const auto numbers = static_cast<std::int32_t>(
        syms_.Variable("WNUM", {.size = 3, .data = 900, .type = -1, .dims = {-3}}));
    EXPECT_EQ(Result(62, {Word(numbers), Word(0), Word(weighted)}), -1);
    rt_->error = 0;
    ASSERT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
    search::UserSpecPtr read(search::LoadUserSpecifications("saved.spc"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(LiveKeys(read->weighted_terms), (Keys{{"apple", "5"}, {"pear", "-2"}}));
}

// A group tree as the library holds it: each group with its members, in
// tree order.
using Groups = std::vector<std::pair<std::string, Entries>>;
Groups GroupsOf(RecList* tree) {
    Groups out;
    KeySet* names = TreeGetSet(tree, 2);
    KeySet* members = TreeGetSet(tree, 3);
    TreeNodes groups(tree);
    for (TreeNode group; groups.Next(&group);) {
        if (group.kind != kTreeNode) continue;
        auto& [name, entries] = out.emplace_back(KeySetKeyText(names, group.number), Entries{});
        TreeNodes leaves(group.children);
        for (TreeNode leaf; group.children && leaves.Next(&leaf);)
            if (leaf.kind == kTreeLeaf) entries.push_back(KeySetKeyText(members, leaf.number));
    }
    return out;
}

// The engine groups composed by the application as two arrays of (group,
// member) pairs: the tree made exactly those, saved, read again by the
// library, and handed back as the same pairs.
TEST_F(EngMthTest, ArraysOfPairsBecomeAGroupTreeThatIsSavedAndReadBack) {
    wtest::JobOptions job;
    job.engine_list = {"Local|0", "Alpha|1", "Beta|0"};
    job.engines.push_back(wtest::Engine("Beta", "http://beta.test/find?q=%QUERY_STRING%"));
    job.exclude_list = {"spam|1"};
    wtest::WriteJob(work_.path(), "job", job);
    const std::int32_t spec = Result(0, {Text{"job.spc"}});
    ASSERT_NE(spec, 0);
    const std::int32_t engine_groups = Result(4, {Word(spec)});
    const std::int32_t word_groups = Result(20, {Word(spec)});
    const auto group_array = static_cast<std::int32_t>(Array("GROUPS", 5, 24, 400));
    const auto member_array = static_cast<std::int32_t>(Array("MEMBERS", 5, 24, 600));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto fill = [&](const Pairs& rows) {
        for (int i = 0; i < 5; ++i) {
            const bool given = i < static_cast<int>(rows.size());
            SetElement(400, 24, i, given ? rows[static_cast<std::size_t>(i)].first : "");
            SetElement(600, 24, i, given ? rows[static_cast<std::size_t>(i)].second : "");
        }
    };
    const auto elements = [&] {
        Pairs out;
        for (int i = 0; i < 5; ++i)
            out.emplace_back(Element(400, 24, i), Element(600, 24, i));
        return out;
    };
    // The pairs a tree gives, then blank elements.
    const auto flat = [](const Groups& groups) {
        Pairs out;
        for (const auto& [name, entries] : groups) {
            if (entries.empty()) out.emplace_back(name, "");
            for (const std::string& member : entries)
                out.emplace_back(name, member);
        }
        out.resize(5);
        return out;
    };
    struct Case {
        const char* what;
        std::int32_t tree;
        Pairs rows;
        Groups engines;
        Groups words;
    };
    const Case cases[] = {
        {"groups and members at their case-blind places; a pair named twice "
         "once; blank groups unused",
         engine_groups,
         {{"Web", "Beta"}, {"   ", "Local"}, {"Web", "Alpha"}, {"desk", "Local"}, {"Web", "Beta"}},
         {{"desk", {"Local"}}, {"Web", {"Alpha", "Beta"}}},
         {}},
        {"a group without members; the others gone",
         engine_groups,
         {{"Empty", ""}, {"", "Alpha"}},
         {{"Empty", {}}},
         {}},
        {"a group of exclude words, the engine groups as they were",
         word_groups,
         {{"Junk", "spam"}},
         {{"Empty", {}}},
         {{"Junk", {"spam"}}}},
        {"a removed group named again",
         engine_groups,
         {{"Web", "Local"}, {"Web", "Beta"}, {"Empty", "   "}},
         {{"Empty", {}}, {"Web", {"Beta", "Local"}}},
         {{"Junk", {"spam"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.rows);
        ASSERT_EQ(Result(64, {Word(group_array), Word(member_array), Word(c.tree)}), 0);
        // The tree as the file's reader would build it, before and after a
        // save and load.
        std::size_t pairs = 0;
        for (const auto& [name, entries] : c.engines)
            pairs += std::max<std::size_t>(entries.size(), 1);
        EXPECT_EQ(Result(63, {Word(group_array), Word(member_array), Word(engine_groups)}),
                  static_cast<std::int32_t>(pairs));
        EXPECT_EQ(elements(), flat(c.engines));
        ASSERT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
        search::UserSpecPtr read(search::LoadUserSpecifications("saved.spc"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(GroupsOf(read->engine_group_tree), c.engines);
        EXPECT_EQ(GroupsOf(read->exclude_words_group_tree), c.words);
        const std::int32_t again = Result(0, {Text{"saved.spc"}});
        ASSERT_NE(again, 0);
        EXPECT_EQ(
            Result(63, {Word(group_array), Word(member_array), Word(Result(4, {Word(again)}))}),
            static_cast<std::int32_t>(pairs));
        EXPECT_EQ(elements(), flat(c.engines));
        EXPECT_EQ(Result(26, {Word(again)}), 0);
    }
    EXPECT_NE(wtest::ReadText("saved.spc")
                  .find("[Engine Groups]\nEmpty=\nEND\nWeb=\nBeta\nLocal\nEND\nEND\n"),
              std::string::npos);

    // Refused with nothing changed: a member that is no engine of the list
    // (or one marked deleted), a group name that would read as deleted,
    // walk the tree, or break its line; a set that is no group tree, an
    // array of numbers.
    const std::pair<Pairs, std::int32_t> refused[] = {
        {{{"Web", "Local"}, {"Web", "Gamma"}}, -2},
        {{{"Web", "*Local"}}, -2},
        {{{"Web", "spam"}}, -2},
        {{{"*Web", "Local"}}, search::kSpecTextUnwritable},
        {{{"a/b", "Local"}}, search::kSpecTextUnwritable},
        {{{"two\nlines", "Local"}}, search::kSpecTextUnwritable},
    };
    for (const auto& [rows, code] : refused) {
        fill(rows);
        EXPECT_EQ(Result(64, {Word(group_array), Word(member_array), Word(engine_groups)}), code)
            << rows[0].first << " " << rows[0].second;
    }
    EXPECT_EQ(ErrorOf(64, Operands({Word(group_array), Word(member_array),
                                    Word(Result(6, {Word(spec)})), Word(W(Cell(1)))})),
              kErrBadHandle);
    rt_->error = 0;
    const auto numbers = static_cast<std::int32_t>(
        syms_.Variable("GNUM", {.size = 3, .data = 900, .type = -1, .dims = {-3}}));
    EXPECT_EQ(Result(64, {Word(numbers), Word(member_array), Word(engine_groups)}), -1);
    EXPECT_EQ(Result(63, {Word(numbers), Word(member_array), Word(engine_groups)}), -1);
    rt_->error = 0;
    ASSERT_EQ(Result(25, {Word(spec), Text{"saved.spc"}}), 0);
    search::UserSpecPtr read(search::LoadUserSpecifications("saved.spc"));
    ASSERT_NE(read, nullptr);
    const Groups kept = {{"Empty", {}}, {"Web", {"Beta", "Local"}}};
    EXPECT_EQ(GroupsOf(read->engine_group_tree), kept);

    // Arrays too small: the pairs that fit, and -2.
    const auto two = static_cast<std::int32_t>(Array("TWO", 2, 24, 700));
    EXPECT_EQ(Result(63, {Word(two), Word(member_array), Word(engine_groups)}), -2);
    EXPECT_EQ(Element(700, 24, 0), "Empty");
    EXPECT_EQ(Element(700, 24, 1), "Web");
    EXPECT_EQ(Element(600, 24, 1), "Beta");
    EXPECT_EQ(Element(600, 24, 2), "") << "no pair past the room of the group array";
    const auto narrow = static_cast<std::int32_t>(Array("NARROW", 5, 4, 800));
    EXPECT_EQ(Result(63, {Word(group_array), Word(narrow), Word(engine_groups)}), -2)
        << "\"Local\" is longer than an element";
    EXPECT_EQ(Element(400, 24, 1), "Web");
    EXPECT_EQ(Element(800, 4, 1), "Beta");
    EXPECT_EQ(Element(400, 24, 2), "");
}

TEST_F(EngMthTest, AResultDatabasesDocumentsAreReadOneByOne) {
    // Three pages indexed under two queries: each method's score is the
    // mean over both queries' cells.
    wtest::JobOptions job;
    job.queries = {"cat or dog", "bird"};
    job.make_vtd = false;
    wtest::WriteJob(work_.path(), "docs", job);
    ASSERT_NO_FATAL_FAILURE(IndexedDatabase(
        "docs", job.queries,
        {{"One", "cat and bird"}, {"Two", "dog only"}, {"Three", "cat dog bird bird"}}));
    const std::int32_t spec = Result(0, {Text{"docs.spc"}});
    ASSERT_NE(spec, 0);

    EXPECT_EQ(Result(44, {Word(spec), Text{"docs.spc"}}), 3);
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open("docs", &error)) << error;
    std::uint32_t words[8];
    std::vector<rtasm::Operand> out;
    for (int i = 0; i < 6; ++i)
        out.push_back(Word(W(words[i] = Cell(1 + i))));
    const std::uint32_t title = Buffer(68);
    const std::uint32_t url = Buffer(8);  // the address is cut to its block
    out.push_back(Word(W(title)));
    out.push_back(Word(W(url)));
    bool some_differ = false;
    for (std::uint32_t d = 1; d <= 3; ++d) {
        std::vector<rtasm::Operand> all{Word(static_cast<std::int32_t>(d))};
        all.insert(all.end(), out.begin(), out.end());
        EXPECT_EQ(Call(45, all), 0);
        std::vector<std::int32_t> row;
        ASSERT_TRUE(db.Row("finalscore", d, &row));
        EXPECT_EQ(Value(words[0]), row[0]) << "document " << d;
        for (int m = 0; m < 5; ++m) {
            ASSERT_TRUE(db.Row(results::kMethodArrays[m], d, &row));
            EXPECT_EQ(Value(words[1 + m]), results::MethodScore(row, 2))
                << "document " << d << " method " << m + 1;
            some_differ = some_differ || results::MethodScore(row, 2) != row[0];
        }
        EXPECT_EQ(TextAt(title), db.Text("urltitle", d));
        EXPECT_EQ(TextAt(url), db.Url(d).substr(0, 7));
    }
    EXPECT_EQ(TextAt(title), "Three");
    EXPECT_TRUE(some_differ) << "a mean over one query would pass too";
    // Past the documents: nothing written.
    std::vector<rtasm::Operand> past{Word(4)};
    past.insert(past.end(), out.begin(), out.end());
    EXPECT_EQ(Call(45, past), -1);
    EXPECT_EQ(TextAt(title), "Three");
    // A database that cannot be read keeps no documents.
    EXPECT_EQ(Result(44, {Word(spec), Text{"absent.spc"}}), -1);
    std::vector<rtasm::Operand> first{Word(1)};
    first.insert(first.end(), out.begin(), out.end());
    EXPECT_EQ(Call(45, first), -1);
    // A dead specification: error 531, nothing done.
    EXPECT_EQ(Result(26, {Word(spec)}), 0);
    EXPECT_EQ(ErrorOf(44, Operands({Word(spec), Text{"docs.spc"}, Word(W(Cell(0)))})),
              kErrBadHandle);
}

TEST_F(EngMthTest, TheEngineEditorThroughItsCases) {
    wtest::WriteJob(work_.path(), "job", wtest::JobOptions{});
    Op(47, Operands({Text{"engine2.une"}}));
    EXPECT_TRUE(search::EngineEditorLoaded());
    Op(52, Operands({Word(2)}));
    const std::uint32_t text = Buffer(80);
    const std::uint32_t integer = Cell(3);
    Op(50, Operands({Word(0), Word(W(integer)), Word(W(text)), Text{"Action"}}));
    EXPECT_EQ(TextAt(text), "http://alpha.test/search?q=%QUERY_STRING%&n=10");
    const std::uint32_t tiny = Buffer(8);
    Op(50, Operands({Word(0), Word(W(integer)), Word(W(tiny)), Text{"url"}}));
    EXPECT_EQ(BytesAt(tiny, 8), std::string("http://\0", 8));
    Op(50, Operands({Word(0), Word(W(integer)), Word(W(text)), Text{"METHOD"}}));
    EXPECT_EQ(Value(integer), 0);
    // The engine names into a text array: one element per engine, the rest
    // left as they were.
    const auto names = static_cast<std::int32_t>(Array("NAMES", 3, 8, 400));
    SetElement(400, 8, 2, "old");
    Op(50, Operands({Word(names), Word(W(integer)), Word(W(text)), Text{"engine"}}));
    EXPECT_EQ(Element(400, 8, 0), "Local");
    EXPECT_EQ(Element(400, 8, 1), "Alpha");
    EXPECT_EQ(Element(400, 8, 2), "old");
    // As the interface's own call gives it (which also links the list
    // functions in ahead of the runtime's library, whose engine calls them).
    const auto direct = static_cast<std::int32_t>(Array("DIRECT", 2, 8, 460));
    EXPECT_EQ(LsrcCopyToArray(search::EngineEditNameList(), direct, 0), 0);
    EXPECT_EQ(Element(460, 8, 1), "Alpha");
    // An array with fewer elements than the list has records: untouched.
    const auto one = static_cast<std::int32_t>(Array("ONE", 1, 8, 410));
    ErrorOf(50, Operands({Word(one), Word(W(integer)), Word(W(text)), Text{"engine"}}));
    EXPECT_EQ(Element(410, 8, 0), "");

    const std::uint32_t action = TextBuffer("http://alpha.test/new?q=%QUERY_STRING%", 64);
    Op(51, Operands({Word(0), Word(0), Word(W(action)), Text{"action"}}));
    Op(51, Operands({Word(0), Word(2), Word(0), Text{"method"}}));
    // A list field filled from an array: its empty element gives no record.
    const auto fill = static_cast<std::int32_t>(Array("FILL", 3, 8, 420));
    SetElement(420, 8, 0, "one");
    SetElement(420, 8, 2, "two");
    Op(51, Operands({Word(fill), Word(0), Word(0), Text{"category"}}));
    const auto back = static_cast<std::int32_t>(Array("BACK", 3, 8, 430));
    Op(50, Operands({Word(back), Word(W(integer)), Word(W(text)), Text{"category"}}));
    EXPECT_EQ(Element(430, 8, 0), "one");
    EXPECT_EQ(Element(430, 8, 1), "two");
    EXPECT_EQ(Element(430, 8, 2), "");
    // Not a one-dimensional text array: the field keeps its records.
    const auto numbers = static_cast<std::int32_t>(
        syms_.Variable("NUM", {.size = 3, .data = 440, .type = -1, .dims = {-3}}));
    ErrorOf(51, Operands({Word(numbers), Word(0), Word(0), Text{"category"}}));
    Op(53, Operands({Word(2)}));

    EXPECT_EQ(Result(54, {}, {Text{"Local"}}), 1);
    EXPECT_EQ(Result(54, {}, {Text{"Zeta"}}), 3);
    EXPECT_EQ(Result(54, {}, {Text{""}}), -1);
    Op(48, Operands({}));
    Op(49, Operands({}));
    EXPECT_FALSE(search::EngineEditorLoaded());
    EXPECT_EQ(Result(54, {}, {Text{"Local"}}), -1);

    const std::string saved = wtest::ReadText("engine2.une");
    EXPECT_NE(saved.find("Action=http://alpha.test/new?q=%QUERY_STRING%\n"), std::string::npos);
    EXPECT_NE(saved.find("MethodType=2\n"), std::string::npos);
    EXPECT_NE(saved.find("Category=\none\ntwo\nEND\n"), std::string::npos);
    EXPECT_NE(saved.find("[Zeta]"), std::string::npos);

    // Reloaded: the saved list field reads back into an array.
    Op(47, Operands({Text{"engine2.une"}}));
    Op(52, Operands({Word(2)}));
    const auto reloaded = static_cast<std::int32_t>(Array("AGAIN", 2, 8, 450));
    Op(50, Operands({Word(reloaded), Word(W(integer)), Word(W(text)), Text{"category"}}));
    EXPECT_EQ(Element(450, 8, 0), "one");
    EXPECT_EQ(Element(450, 8, 1), "two");
    Op(49, Operands({}));
}

TEST_F(EngMthTest, FormsAndTheBrowser) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web.AddHtml(web.Origin() + "/s/find.html",
                "<form action=\"/cgi\"><input name=q><input type=hidden name=x value=1></form>");
    host::CaptureDebugOutputForTest(true);
    host::TakeDebugOutput();
    EXPECT_EQ(Result(55, {}, {Text{web.Origin() + "/s/find.html"}}), 0);
    EXPECT_EQ(host::TakeDebugOutput(), Entries{web.Origin() + "/cgi?q=%QUERY_STRING%&x=1"});
    EXPECT_EQ(Result(55, {}, {Text{""}}), -1);
    host::CaptureDebugOutputForTest(false);

    const std::string recorder = work_.File("record-browser");
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$@\" > '" << work_.File("got.tmp")
                            << "'\nmv '" << work_.File("got.tmp") << "' '" << work_.File("got")
                            << "'\n";
    chmod(recorder.c_str(), 0755);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string command = recorder + " \"%1\"";
    ASSERT_EQ(RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string url = "http://h.test/a b?x=\"1\";rm $(ls)&y='z'";
    EXPECT_EQ(Result(42, {Text{url}}), 1);
    for (int i = 0; i < 1000 && !std::filesystem::exists(work_.File("got")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(wtest::ReadText(work_.File("got")), url);
}

TEST_F(EngMthTest, TheRealWorkerIsStartedWatchedAndEnded) {
    wtest::UseOwnNamespace();
    ASSERT_TRUE(InstallCrossProcessHost());
    setenv("PELINAR_TIMER_SCALE", "0.002", 1);
    wtest::NoSleepAtChildExit();
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web::Page stall;
    stall.stall = true;
    web.SetFallback(stall);  // every query waits at the web
    wtest::JobOptions job;
    wtest::UseProxy(&job, web.port());
    wtest::WriteJob(work_.path(), "my job", job);
    // The worker is found beside this program or on PATH.
    const std::string trawlix_dir = std::filesystem::path(TRAWLIX_PATH).parent_path();
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (trawlix_dir + ":" + path).c_str(), 1);

    wtest::RecorderWindow client;
    const std::int32_t worker =
        Result(41, {Word(static_cast<std::int32_t>(client.hwnd())), Text{"my job.spc"}});
    setenv("PATH", path.c_str(), 1);
    ASSERT_NE(worker, 0);
    // Its first notice names its window: it read the specification whose
    // name holds a blank.
    EXPECT_TRUE(
        wtest::PumpUntil([&] { return wtest::CountOf(client.received(), WM_APP + 1001) > 0; }));
    EXPECT_TRUE(wtest::PumpUntil([&] { return web.Stalled() >= 1; }));
    EXPECT_EQ(Result(46, {Word(worker)}), 1);
    Op(43, Operands({Word(worker)}));
    EXPECT_EQ(Result(46, {Word(worker)}), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(static_cast<HANDLE>(worker), &code));
    EXPECT_EQ(code, 65535u);
    CloseHandle(static_cast<HANDLE>(worker));
    EXPECT_EQ(Result(46, {Word(worker)}), 0);
    web.Release();
}

}  // namespace
