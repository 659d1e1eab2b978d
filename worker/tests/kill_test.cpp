// The real worker ended from outside, as the client's TerminateWorker ends
// it, at random moments of a search: each time, the result database it
// leaves must tell the truth. Every document it lists has its page, its
// rows and its place in the counts, and the tools see exactly those
// documents.
//
// PEL_KILL_RUNS sets how many times the worker is ended: 40 by default, to
// keep the sanitizer build's run near a minute; 200 for a thorough one.
// PEL_KILL_SEED repeats the moments of an earlier run (its seed is printed
// when a check fails).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/tests/temp_dir.h"
#include "search/bridge/result_reader.h"
#include "search/micro/result_database.h"
#include "search/tests/result_db_fixture.h"
#include "worker/messages.h"
#include "worker/tests/worker_test_util.h"

namespace worker {
namespace {

constexpr int kDocs = 16;
constexpr int kAlphaColumn = 1;  // Alpha's column of "hits": the first engine selected

// Document i: its title and words ("apple" 1 to 3 times and a word of its
// own, so that the terms in use follow from the documents stored).
struct Doc {
    std::string url, title, html;
    int apples = 0;
};

std::string OwnWord(int i) {
    return std::string("w") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
}

std::vector<Doc> Docs() {
    std::vector<Doc> docs;
    for (int i = 1; i <= kDocs; ++i) {
        Doc d;
        d.url = "http://docs.test/d" + std::to_string(i) + ".html";
        d.title = "Doc " + OwnWord(i);
        d.apples = i % 3 + 1;
        std::string words;
        for (int a = 0; a < d.apples; ++a)
            words += "apple ";
        // Pages below MinPageSize (1 KB) are refused: a comment the indexer
        // skips whole makes the rest.
        d.html = "<html><head><title>" + d.title + "</title></head><body><!-- " +
                 std::string(1100, '-') + " --><p>" + words + OwnWord(i) + "</p></body></html>";
        docs.push_back(std::move(d));
    }
    return docs;
}

// One term weighted 100, threshold 12: method 1 is min(count, 12) x 100 /
// 12 rounded, methods 2 and 3 are 100; the final score their rounded mean.
int FinalScore(int apples) {
    const int m1 = (std::min(apples, 12) * 100 * 10 / 12 + 5) / 10;
    return ((m1 + 200) * 10 / 3 + 5) / 10;
}

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_TRUE(web_.listening());
        setenv("PELINAR_TIMER_SCALE", "0.002", 1);
        setenv("PELINAR_STATUS_DIR", dir_.path().c_str(), 1);
        setenv("general", "on", 1);  // the log's sync lines
        wtest::NoSleepAtChildExit();
        std::string list;
        for (const Doc& d : docs_) {
            web_.AddHtml(d.url, d.html);
            list += "<a href=\"" + d.url + "\">Doc</a>\n";
        }
        web_.AddHtml("http://alpha.test/search?q=apple", list);
        job_.queries = {"apple"};
        job_.engine_list = {"Local|0", "Alpha|1"};
        job_.weighted_terms = {"apple|100"};
        job_.filter_values = {"MinPageSize|1", "MaxPageSize|8"};
        job_.engines[1] = wtest::Engine("Alpha", "http://alpha.test/search?q=%QUERY_STRING%");
        wtest::UseProxy(&job_, web_.port());
    }

    // Starts the worker on a fresh ".vtd" (the page store of the run before
    // stays until the worker makes its own) and ends it once `verdicts`
    // pages were judged, or `synced` documents were synced, and `us`
    // microseconds more have passed; or once it has ended by itself.
    void RunAndKill(int verdicts, std::uint32_t synced, int us) {
        client_.received().clear();
        std::filesystem::remove(dir_.File("Trawlix.log"));
        wtest::WriteJob(dir_.path(), "job", job_);
        PROCESS_INFORMATION pi = client_.Start(dir_.path(), "job.spc  " + client_.Hwnd());
        wtest::PumpUntil([&] {
            int judged = 0;
            for (const wtest::Received& r : client_.received())
                judged += r.msg == VT_NOTIFY_FINAL_RESULT && r.lParam != kFinalPageLine ? 1 : 0;
            return judged >= verdicts || (synced > 0 && SyncedDocuments() >= synced) ||
                   WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        TerminateProcess(pi.hProcess, 65535);
        client_.Finish(pi, false);
    }

    // The documents of the last sync the worker's log names (0 for none):
    // it names a sync once it is made.
    std::uint32_t SyncedDocuments() const {
        std::uint32_t synced = 0;
        for (const std::string& line : wtest::LogLines(dir_.File("Trawlix.log")))
            std::sscanf(line.c_str(), "Result database synced at %u documents.", &synced);
        return synced;
    }

    // What the database left says of itself, checked against the web; the
    // dump's count too when asked (it reads the documents as the reader
    // here does).
    void CheckDatabase(bool with_dump) {
        results::ResultReader db;
        std::string error;
        ASSERT_TRUE(db.Open(dir_.File("job"), &error)) << error;
        search::QueryDatabase pages;
        const bool has_pages = search::OpenQueryDb(&pages, dir_.File("job").c_str(), false) == 0;
        const std::uint32_t n = db.Documents();
        ASSERT_EQ(db.Scalar("doccount"), static_cast<std::int32_t>(n));
        EXPECT_GE(n, SyncedDocuments());  // nothing synced is lost
        ASSERT_TRUE(has_pages || n == 0);
        std::set<std::pair<std::uint32_t, std::string>> listed;
        int apples = 0;
        for (std::uint32_t d = 1; d <= n; ++d) {
            SCOPED_TRACE(d);
            const std::string url = db.Url(d);
            const auto doc = std::find_if(docs_.begin(), docs_.end(),
                                          [&](const Doc& x) { return x.url == url; });
            ASSERT_NE(doc, docs_.end()) << url;
            listed.insert({d, url});
            std::string stored_url, text;
            ASSERT_EQ(search::ReadStoredPage(&pages, d, &stored_url, &text), search::kPageRead);
            EXPECT_EQ(text, doc->html + '\0');
            EXPECT_EQ(db.Text("urlname", d), url);
            EXPECT_EQ(db.Text("urltitle", d), doc->title);
            std::vector<std::int32_t> row;
            ASSERT_TRUE(db.Row("count", d, &row));
            EXPECT_EQ(row[0], doc->apples);
            ASSERT_TRUE(db.Row("finalscore", d, &row));
            EXPECT_EQ(row[0], FinalScore(doc->apples));
            ASSERT_TRUE(db.Row("urlsize", d, &row));
            EXPECT_EQ(row[0], static_cast<std::int32_t>(doc->html.size() + 1));
            ASSERT_TRUE(db.Row("hits", d, &row));
            EXPECT_EQ(row[kAlphaColumn], 1);
            apples += doc->apples;
        }
        if (has_pages) {
            EXPECT_EQ(pages.documents, static_cast<std::int32_t>(n));
            std::string url, text;
            EXPECT_EQ(search::ReadStoredPage(&pages, n + 1, &url, &text), search::kPageNoRecord);
        }
        // The counts: "apple" is term 1; "doc" and each document's own word
        // came with the documents.
        std::vector<std::int32_t> row;
        ASSERT_TRUE(db.Row("totalcount", 1, &row));
        EXPECT_EQ(row[0], apples);
        ASSERT_TRUE(db.Row("postings", 1, &row));
        EXPECT_EQ(row[0], static_cast<std::int32_t>(n));
        if (n > 0) {
            EXPECT_EQ(db.Scalar("termcount"), static_cast<std::int32_t>(n + 2));
        }

        // The tools list exactly those documents.
        std::string out;
        ASSERT_EQ(search::RunProgram(RESULT_DB_PATH, {"list", "job.vtd"}, &out, nullptr), 0);
        std::set<std::pair<std::uint32_t, std::string>> by_tool;
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::int32_t score = 0, number = 0, relevance = 0;
            std::string url;
            fields >> score >> number >> relevance >> url;
            by_tool.insert({static_cast<std::uint32_t>(number), url});
        }
        EXPECT_EQ(by_tool, listed);
        if (!with_dump) return;
        ASSERT_EQ(search::RunProgram(VTD_DUMP_PATH, {"job"}, &out, nullptr), 0);
        EXPECT_NE(out.find("\n" + std::to_string(n) + " documents\n"), std::string::npos) << out;
    }

    testfs::WorkDir dir_{"wkill"};
    web::LoopbackWeb web_;
    std::vector<Doc> docs_ = Docs();
    wtest::JobOptions job_;
    wtest::WorkerClient client_{TRAWLIX_PATH};
};

TEST_F(KillTest, EveryKillLeavesADatabaseThatTellsTheTruth) {
    const auto runs = EnvNumber("PEL_KILL_RUNS", 40);
    const auto seed = static_cast<unsigned>(EnvNumber("PEL_KILL_SEED", std::random_device{}()));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> verdicts(0, kDocs), us(0, 4000);
    for (unsigned long run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(seed));
        RunAndKill(verdicts(random), 0, us(random));
        CheckDatabase(run % 10 == 1);
        if (HasFailure()) return;
    }
}

// A database made afresh where a killed worker left one (as "./run" makes
// its own before each search) is the new one: the journal of the old file's
// interrupted run does not roll the new file back to the old one's pages.
TEST_F(KillTest, ADatabaseMadeWhereAKilledOneWasIsFresh) {
    RunAndKill(kDocs + 1, 1, 0);
    ASSERT_GE(SyncedDocuments(), 1u);
    ASSERT_TRUE(std::filesystem::exists(dir_.File("job.vtd-journal")));
    search::VtdSizes sizes;
    sizes.urls = 300;
    sizes.terms = 3000;
    ASSERT_EQ(search::VtdCreate(dir_.File("job.vtd").c_str(), sizes), 0);
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open(dir_.File("job"), &error)) << error;
    std::vector<results::ArrayInfo> arrays;
    EXPECT_TRUE(db.Arrays(&arrays));
    EXPECT_EQ(db.SetSize("url"), 300);
    EXPECT_EQ(db.SetSize("term"), 3000);
    EXPECT_EQ(db.Scalar("doccount"), 0);
    EXPECT_EQ(db.Documents(), 0u);
    EXPECT_EQ(db.Text("urlname", 1), "");
}

}  // namespace
}  // namespace worker
