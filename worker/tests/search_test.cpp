// A whole search by the real worker program: a web of engines and documents
// served on 127.0.0.1 by this test (every fetch reaches it as the worker's
// proxy, so the engines and sites keep their own host names), a window of
// this test as the client, and what comes out checked: the notifications
// and the texts they name, the result database, "RejectedUrls.txt" and the
// web's request log. Documents are looked up by URL, never by position, so
// no outcome depends on the order in which threads happen to run.
//
// The web (query "apple", weighted 100; Exclude List "durian"; MinPageSize 1
// and MaxPageSize 8 KB; domain filter "filtered.test", "ignored.test" with
// value 0):
//   Local (engine 1)   a local result page listing local-only.html
//   Alpha (engine 2)   page 1 sets a cookie and lists documents, a redirect,
//                      a 404, a too small page, a filtered domain, links of
//                      other schemes, its own help and an advertisement
//                      (engine filters), a duplicate on the page, and "Next";
//                      page 2 (only with the cookie) lists the exclude-word
//                      page, a page without the query word, a too large page,
//                      a document of page 1, and "Next" back to page 1
//   Beta (engine 3)    page 1 lists a document Alpha lists too and a POST form
//                      "More" for page 2, which lists one of page 1's again
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/files/status_texts.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/tests/temp_dir.h"
#include "search/bridge/result_reader.h"
#include "search/bridge/status_library.h"
#include "search/rescore/rescore.h"
#include "search/spec/user_spec.h"
#include "worker/messages.h"
#include "worker/tests/worker_test_util.h"

namespace worker {
namespace {

using wtest::Received;

// Engines as numbered by their Engine List entries, and their ranks among
// the selected ones (the columns of "hits").
constexpr int kLocal = 1;
constexpr int kAlpha = 2;
constexpr int kBeta = 3;

const std::string kAlpha1 = "http://alpha.test/search?q=apple";
const std::string kAlpha2 = "http://alpha.test/search?q=apple&page=2";
const std::string kBeta1 = "http://beta.test/find?query=apple";
const std::string kBeta2 = "http://beta.test/find";  // the form's POST
const std::string kDocs = "http://docs.test/";
const std::string kOffer = "http://ads.filtered.test/offer.html";

// A document as the web serves it and the micro search should see it.
struct Doc {
    std::string url;
    std::string title;
    std::string words;         // the body's words
    int apples = 0;            // occurrences of "apple", title included
    std::vector<int> engines;  // the engines that list it
};

// Pages below MinPageSize (1 KB) are refused: each document carries a
// comment the indexer skips whole.
std::string Html(const std::string& title, const std::string& words) {
    return "<html><head><title>" + title + "</title></head><body><!-- " + std::string(1100, '-') +
           " --><p>" + words + "</p></body></html>";
}

std::string Anchor(const std::string& url, const std::string& text) {
    return "<a href=\"" + url + "\">" + text + "</a>\n";
}

// The documents that are indexed.
std::vector<Doc> StoredDocs() {
    return {
        {kDocs + "apple-pie.html",
         "Apple Pie Recipe",
         "apple pie with apple and sugar",
         3,
         {kAlpha, kBeta}},
        // A title of 64 characters, the most one holds.
        {kDocs + "orchard.html",
         "The Orchard on the Hill where Pears and Plums Grow in Summer Sun",
         "an apple orchard",
         1,
         {kAlpha}},
        {kDocs + "new-page.html", "New Page", "apple apple apple apple apple apple", 6, {kAlpha}},
        {kDocs + "cider.html", "Cider", "apple cider from apple", 2, {kBeta}},
        {kDocs + "pear.html", "Pear", "pear and apple", 1, {kBeta}},
        {"http://docs.ignored.test/page.html", "Ignored Domain", "an apple a day", 1, {kAlpha}},
        {kDocs + "local-only.html", "Local Only", "nothing about fruit", 0, {kLocal}},
    };
}

struct Rejected {
    std::string url;
    std::string reason;
};

std::vector<Rejected> RejectedDocs() {
    return {
        {kDocs + "banana.html", "page was rejected by MicroSearch"},
        {kDocs + "big.html", "page was too large"},
        {kDocs + "durian.html", "page contained exclude word"},
        {kDocs + "missing.html", "page had bad http status code"},
        {kDocs + "tiny.html", "page was too small"},
    };
}

// The whole web of the search.
void BuildWeb(web::LoopbackWeb* w) {
    for (const Doc& d : StoredDocs())
        w->AddHtml(d.url, Html(d.title, d.words));
    w->AddRedirect(kDocs + "old-page.html", "/new-page.html");
    w->AddHtml(kDocs + "durian.html", Html("Durian", "apple durian"));
    w->AddHtml(kDocs + "banana.html", Html("Banana Bread", "banana bread recipe"));
    w->AddHtml(kDocs + "big.html", Html("Big", "apple " + std::string(9000, 'b')));
    w->AddHtml(kDocs + "tiny.html", "<html><title>Tiny</title>apple</html>");
    web::Page missing;
    missing.status = 404;
    missing.body = Html("Not Found", "gone");
    w->Add(kDocs + "missing.html", missing);

    web::Page alpha1;
    alpha1.headers = {"Set-Cookie: session=alpha1; Path=/"};
    alpha1.body = "<html><head><title>Alpha</title></head><body>\n" + Anchor("/help.html", "Help") +
                  Anchor("http://ads.alpha.test/x", "Sponsored") +
                  Anchor(kDocs + "apple-pie.html", "Apple pie") +
                  Anchor(kDocs + "orchard.html", "The orchard") +
                  Anchor(kDocs + "old-page.html", "Old page") +
                  Anchor(kDocs + "missing.html", "Missing") + Anchor(kDocs + "tiny.html", "Tiny") +
                  Anchor(kOffer, "Offer") +
                  Anchor("http://docs.ignored.test/page.html", "Ignored domain") +
                  Anchor("mailto:someone@docs.test", "Mail") +
                  Anchor("javascript:go('http://docs.test/x')", "Script") +
                  Anchor("https://secure.test/apple.html", "Secure") + Anchor("#top", "Top") +
                  Anchor(kDocs + "apple-pie.html", "Apple pie again") +
                  Anchor("/search?q=apple&amp;page=2", "Next") + "</body></html>";
    w->Add(kAlpha1, alpha1);
    web::Page alpha2;
    alpha2.needs_cookie = "session=alpha1";
    alpha2.body = Anchor(kDocs + "durian.html", "Durian") +
                  Anchor(kDocs + "banana.html", "Banana") + Anchor(kDocs + "big.html", "Big") +
                  Anchor(kDocs + "apple-pie.html", "Apple pie") +
                  Anchor("/search?q=apple", "Previous") + Anchor("/search?q=apple", "Next");
    w->Add(kAlpha2, alpha2);
    w->AddHtml(kBeta1, Anchor(kDocs + "apple-pie.html", "Apple pie") +
                           Anchor(kDocs + "cider.html", "Cider") + Anchor(kOffer, "Offer") +
                           "<form action=\"/find\" method=\"post\">"
                           "<input type=\"hidden\" name=\"query\" value=\"apple\">"
                           "<input type=\"hidden\" name=\"page\" value=\"2\">"
                           "<input type=\"submit\" name=\"go\" value=\"More\"></form>");
    w->AddHtml(kBeta2, Anchor(kDocs + "cider.html", "Cider") + Anchor(kDocs + "pear.html", "Pear"));
}

// The user specification and engines of the search.
wtest::JobOptions SearchJob(int port) {
    wtest::JobOptions job;
    job.queries = {"apple"};
    job.engine_list = {"Local|1", "Alpha|1", "Beta|1"};
    job.weighted_terms = {"apple|100"};
    job.exclude_list = {"durian|1"};
    job.filter_domains = {"filtered.test|1", "ignored.test|0"};
    job.filter_values = {"MinPageSize|1", "MaxPageSize|8"};
    job.network_values = {"NetworkTimeout|20", "MaxConnections|4"};
    wtest::EngineDef local = wtest::Engine("Local", "local=localpages/results.%QUERY_STRING%");
    wtest::EngineDef alpha = wtest::Engine("Alpha", "http://alpha.test/search?q=%QUERY_STRING%");
    alpha.next_texts = {"Next"};
    alpha.site_urls = {"alpha.test/search", "alpha.test/help"};
    alpha.site_texts = {"Sponsored"};
    wtest::EngineDef beta = wtest::Engine("Beta", "http://beta.test/find?query=%QUERY_STRING%");
    beta.next_texts = {"More"};
    beta.site_urls = {"beta.test/"};
    job.engines = {local, alpha, beta};
    wtest::UseProxy(&job, port);
    return job;
}

// What the client heard of one URL number, in order: its page statuses,
// redirect targets, size and status notices.
struct UrlStory {
    std::string url;  // the first RESULT_URL's text
    std::vector<std::string> events;
};

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        ASSERT_TRUE(web_.listening());
        dir_ = tmp_.File("job");
        std::filesystem::create_directories(dir_ + "/localpages");
        setenv("PELINAR_TIMER_SCALE", "0.002", 1);
        setenv("PELINAR_STATUS_DIR", dir_.c_str(), 1);
        for (const char* category : {"WIN_MSGS", "EXEC_MSGS", "general"})
            setenv(category, "on", 1);
        wtest::NoSleepAtChildExit();
        ASSERT_NE(LoadStatusLibrary(), 0u);
        wtest::WriteText(dir_ + "/localpages/results.htm",
                         Anchor(kDocs + "local-only.html", "Local only"));
    }
    void TearDown() override { UnloadStatusLibrary(); }

    // Runs the job to its end; the worker's exit code.
    DWORD Run(const wtest::JobOptions& job) {
        wtest::WriteJob(dir_, "job", job);
        PROCESS_INFORMATION pi = client_.Start(dir_, "job.spc  " + client_.Hwnd());
        return client_.Finish(pi);
    }

    std::vector<Received>& received() { return client_.received(); }
    std::vector<Received> Of(UINT msg) {
        std::vector<Received> out;
        for (const Received& r : received())
            if (r.msg == msg) out.push_back(r);
        return out;
    }
    // Each query's notices in order, by engine.
    std::map<int, std::vector<UINT>> QueryStories() {
        std::map<int, std::vector<UINT>> out;
        for (const Received& r : received()) {
            if (r.msg >= VT_NOTIFY_REQUEST_SENT && r.msg <= VT_NOTIFY_QUERY_DONE &&
                r.msg != VT_NOTIFY_RESULT_URL) {
                EXPECT_EQ(r.lParam, 1) << r.msg;  // query 1
                out[static_cast<int>(r.wParam)].push_back(r.msg);
            }
        }
        return out;
    }
    // Each URL number's story.
    std::map<int, UrlStory> UrlStories() {
        std::map<int, UrlStory> out;
        for (const Received& r : received()) {
            if (r.msg == VT_NOTIFY_RESULT_URL) {
                UrlStory& s = out[static_cast<int>(r.lParam)];
                if (s.url.empty()) {
                    s.url = results::StatusText(static_cast<std::uint32_t>(r.wParam));
                } else {
                    s.events.push_back("to " +
                                       results::StatusText(static_cast<std::uint32_t>(r.wParam)));
                }
            } else if (r.msg == VT_NOTIFY_PAGE_STATUS) {
                out[static_cast<int>(r.wParam)].events.push_back(std::to_string(r.lParam));
            } else if (r.msg == VT_NOTIFY_PAGE_SIZE) {
                out[static_cast<int>(r.wParam)].events.push_back("size " +
                                                                 std::to_string(r.lParam));
            } else if (r.msg == VT_NOTIFY_PAGE_HTTP_STATUS) {
                out[static_cast<int>(r.wParam)].events.push_back("status " +
                                                                 std::to_string(r.lParam));
            }
        }
        return out;
    }
    int NumberOf(const std::string& url) {
        for (const auto& [n, story] : UrlStories())
            if (story.url == url) return n;
        return 0;
    }
    std::vector<std::string> Rejects() {
        std::vector<std::string> lines;
        std::istringstream in(wtest::ReadText(dir_ + "/RejectedUrls.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<std::string> Log() { return wtest::LogLines(dir_ + "/Trawlix.log"); }

    testfs::TempDir tmp_{"wsearch"};
    std::string dir_;
    web::LoopbackWeb web_;
    wtest::WorkerClient client_{TRAWLIX_PATH};
};

TEST_F(SearchTest, ASearchFromItsEnginesToTheResultDatabase) {
    BuildWeb(&web_);
    ASSERT_EQ(Run(SearchJob(web_.port())), 0u);

    // ---- The notifications.
    ASSERT_GE(received().size(), 3u);
    EXPECT_EQ(received().front().msg, VT_NOTIFY_WORKER_WINDOW);
    EXPECT_EQ(received()[received().size() - 2], (Received{VT_NOTIFY_JOB_COMPLETE, 0, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    EXPECT_EQ(Of(VT_NOTIFY_SEARCH_STARTING).size(), 1u);
    const std::vector<UINT> one_page = {VT_NOTIFY_REQUEST_SENT, VT_NOTIFY_RESULTS_RECEIVED,
                                        VT_NOTIFY_QUERY_DONE};
    const std::vector<UINT> two_pages = {VT_NOTIFY_REQUEST_SENT,     VT_NOTIFY_RESULTS_RECEIVED,
                                         VT_NOTIFY_ADDITIONAL_PAGES, VT_NOTIFY_REQUEST_SENT,
                                         VT_NOTIFY_RESULTS_RECEIVED, VT_NOTIFY_QUERY_DONE};
    EXPECT_EQ(QueryStories(), (std::map<int, std::vector<UINT>>{
                                  {kLocal, one_page}, {kAlpha, two_pages}, {kBeta, two_pages}}));

    // Every new result URL once, with its own number; the redirect's target
    // under the number of the page that moved.
    const std::map<int, UrlStory> stories = UrlStories();
    std::set<std::string> urls;
    std::set<int> numbers;
    for (const auto& [n, story] : stories) {
        urls.insert(story.url);
        numbers.insert(n);
    }
    std::set<std::string> want_urls = {kDocs + "old-page.html"};
    for (const Doc& d : StoredDocs())
        if (d.url != kDocs + "new-page.html") want_urls.insert(d.url);
    for (const Rejected& r : RejectedDocs())
        want_urls.insert(r.url);
    EXPECT_EQ(urls, want_urls);
    EXPECT_EQ(numbers.size(), want_urls.size());
    const std::vector<std::string> fetched = {"1", "2", "4"};
    for (const auto& [n, story] : stories) {
        SCOPED_TRACE(story.url);
        std::vector<std::string> want = fetched;
        if (story.url == kDocs + "old-page.html")
            want = {"1", "2", "to " + kDocs + "new-page.html", "4"};
        if (story.url == kDocs + "missing.html") want.push_back("status 404");
        if (story.url == kDocs + "tiny.html" || story.url == kDocs + "big.html") {
            const std::string& body = story.url == kDocs + "tiny.html"
                                          ? "<html><title>Tiny</title>apple</html>"
                                          : Html("Big", "apple " + std::string(9000, 'b'));
            // A page's length counts the NUL behind the response.
            want.push_back("size " + std::to_string(wtest::HtmlResponse(body).size() + 1));
        }
        EXPECT_EQ(story.events, want);
    }
    // The filtered domain once (Beta's second mention is known), and the
    // duplicates: the pie twice (Alpha's page 2, Beta), the cider once.
    ASSERT_EQ(Of(VT_NOTIFY_FILTERED_URL).size(), 1u);
    EXPECT_EQ(results::StatusText(static_cast<std::uint32_t>(Of(VT_NOTIFY_FILTERED_URL)[0].wParam)),
              kOffer);
    std::multiset<WPARAM> duplicates;
    for (const Received& r : Of(VT_NOTIFY_DUPLICATE_URL)) {
        EXPECT_EQ(r.lParam, 0);
        duplicates.insert(r.wParam);
    }
    const auto pie = static_cast<WPARAM>(NumberOf(kDocs + "apple-pie.html"));
    const auto cider = static_cast<WPARAM>(NumberOf(kDocs + "cider.html"));
    EXPECT_EQ(duplicates, (std::multiset<WPARAM>{pie, pie, cider}));

    // Final results: a page line and a verdict line for every page that
    // passed its checks, read back by their record numbers.
    std::map<std::string, std::vector<std::string>> finals;  // by URL
    for (const Received& r : Of(VT_NOTIFY_FINAL_RESULT)) {
        const std::string text = results::ResultText(static_cast<std::uint32_t>(r.wParam));
        const int n = std::atoi(text.substr(text.rfind('\t') + 1).c_str());
        const std::string url = stories.count(n) ? stories.at(n).url : "?";
        finals[url].push_back(std::to_string(r.lParam) + ":" + text);
    }
    std::map<std::string, std::vector<std::string>> want_finals;
    const auto lines = [&](const std::string& url, const std::string& served_url,
                           const std::string& title, const std::string& body, int verdict,
                           int notice) {
        const std::string n = std::to_string(NumberOf(url));
        const std::string length = std::to_string(wtest::HtmlResponse(body).size() + 1);
        want_finals[url] = {"1: \t" + length + "\t" + title + "\t" + n + " ",
                            std::to_string(notice) + ":" + std::to_string(verdict) + "\t" + length +
                                "\t" + title + "\t" + n + " "};
        (void)served_url;
    };
    // Scores by hand for one term weighted 100 and the threshold 12: method
    // 1 is min(count, 12) x 100 / 12 (rounded), methods 2 and 3 are 100 when
    // the term occurs; the final score is the rounded mean of the three. A
    // page of engine 1 (a local file's list) scores 100.
    const auto final_score = [](int apples) {
        const int m1 = (std::min(apples, 12) * 100 * 10 / 12 + 5) / 10;
        return ((m1 + 200) * 10 / 3 + 5) / 10;
    };
    for (const Doc& d : StoredDocs()) {
        const std::string url = d.url == kDocs + "new-page.html" ? kDocs + "old-page.html" : d.url;
        lines(url, d.url, d.title, Html(d.title, d.words),
              d.engines[0] == kLocal ? 100 : final_score(d.apples), 2);
    }
    lines(kDocs + "durian.html", "", "Durian", Html("Durian", "apple durian"), -2, 7);
    lines(kDocs + "banana.html", "", "Banana Bread", Html("Banana Bread", "banana bread recipe"), 0,
          3);
    EXPECT_EQ(finals, want_finals);

    // ---- "RejectedUrls.txt": one line per rejected page.
    std::vector<std::string> want_rejects;
    for (const Rejected& r : RejectedDocs())
        want_rejects.push_back(r.url + " rejected because " + r.reason + ".");
    EXPECT_EQ(Rejects(), want_rejects);
    const std::string rejects = wtest::ReadText(dir_ + "/RejectedUrls.txt");
    EXPECT_EQ(std::count(rejects.begin(), rejects.end(), '\n'), 5);
    EXPECT_EQ(rejects.find('\r'), std::string::npos);

    // ---- The web's log: each page asked for once, as the worker asks.
    std::map<std::string, int> asked;
    for (const web::Request& r : web_.Log()) {
        SCOPED_TRACE(r.url);
        ++asked[r.url];
        EXPECT_EQ(r.Header("User-Agent"), "Pelinar/1.00");
        EXPECT_EQ(r.Header("Accept"), "text/*");
        EXPECT_EQ(r.Header("Accept-Language"), "en");
        EXPECT_EQ(r.method, r.url == kBeta2 ? "POST" : "GET");
        EXPECT_EQ(r.url.find("filtered.test"), std::string::npos);
        if (r.url == kAlpha2) {
            EXPECT_EQ(r.Header("Cookie"), "session=alpha1");
        }
        if (r.url == kAlpha1) {
            EXPECT_EQ(r.Header("Cookie"), "");
        }
        if (r.url == kBeta2) {
            EXPECT_EQ(r.body, "query=apple&page=2&go=More");
        }
    }
    std::map<std::string, int> want_asked = {
        {kAlpha1, 1}, {kAlpha2, 1}, {kBeta1, 1}, {kBeta2, 1}, {kDocs + "old-page.html", 1}};
    for (const Doc& d : StoredDocs())
        want_asked[d.url] = 1;
    for (const Rejected& r : RejectedDocs())
        want_asked[r.url] = 1;
    EXPECT_EQ(asked, want_asked);

    // ---- The result database, by URL.
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open(dir_ + "/job", &error)) << error;
    const std::vector<Doc> docs = StoredDocs();
    EXPECT_EQ(db.Documents(), docs.size());
    EXPECT_EQ(db.Scalar("doccount"), static_cast<std::int32_t>(docs.size()));
    std::set<std::string> words = {"apple"};
    int total_apples = 0;
    int with_apples = 0;
    for (const Doc& d : docs) {
        SCOPED_TRACE(d.url);
        const std::uint32_t n = db.Document(d.url);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(db.Url(n), d.url);
        EXPECT_EQ(db.Text("urlname", n), d.url);
        EXPECT_EQ(db.Text("urltitle", n), d.title);
        std::vector<std::int32_t> row;
        ASSERT_TRUE(db.Row("finalscore", n, &row));
        EXPECT_EQ(row[0], d.engines[0] == kLocal ? 100 : final_score(d.apples));
        ASSERT_TRUE(db.Row("count", n, &row));
        EXPECT_EQ(row[0], d.apples);  // term 1 ("apple"), area 0
        ASSERT_TRUE(db.Row("urlsize", n, &row));
        EXPECT_EQ(row[0], static_cast<std::int32_t>(Html(d.title, d.words).size() + 1));
        ASSERT_TRUE(db.Row("hits", n, &row));
        std::vector<int> hit_columns;
        for (std::size_t c = 0; c < row.size(); ++c)
            if (row[c] != 0) hit_columns.push_back(static_cast<int>(c));
        EXPECT_EQ(hit_columns, d.engines);
        if (d.engines[0] != kLocal) {
            const int m1 = (std::min(d.apples, 12) * 100 * 10 / 12 + 5) / 10;
            const int want[3] = {m1, 100, 100};
            for (int m = 0; m < 3; ++m) {
                ASSERT_TRUE(db.Row(results::kMethodArrays[m], n, &row));
                EXPECT_EQ(results::MethodScore(row, 1), want[m]) << results::kMethodArrays[m];
            }
        }
        total_apples += d.apples;
        with_apples += d.apples > 0 ? 1 : 0;
        std::istringstream in(d.title + " " + d.words);
        for (std::string w; in >> w;) {
            std::transform(w.begin(), w.end(), w.begin(), [](char c) { return c | 0x20; });
            words.insert(w);
        }
    }
    std::vector<std::int32_t> row;
    ASSERT_TRUE(db.Row("totalcount", 1, &row));
    EXPECT_EQ(row[0], total_apples);
    ASSERT_TRUE(db.Row("postings", 1, &row));
    EXPECT_EQ(row[0], with_apples);
    EXPECT_EQ(db.Scalar("termcount"), static_cast<std::int32_t>(words.size()));
    EXPECT_EQ(db.Document(kDocs + "banana.html"), 0u);
    EXPECT_EQ(db.Document(kDocs + "old-page.html"), 0u);

    EXPECT_EQ(Log().back(), "Terminating Trawlix with a termination code of 1");
}

// The worker's database scores again from its stored counts, with the
// search's own settings, as the worker scored it while indexing.
TEST_F(SearchTest, RescoringTheWorkersDatabaseGivesTheScoresOfItsSearch) {
    BuildWeb(&web_);
    ASSERT_EQ(Run(SearchJob(web_.port())), 0u);
    ASSERT_EQ(
        search::CopyResultDatabase((dir_ + "/job.vtd").c_str(), (dir_ + "/again.vtd").c_str()), 0);
    // The specification names its engine file beside it, as the worker
    // reads it from its working directory.
    const std::filesystem::path was_here = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    search::UserSpecPtr spec(search::LoadUserSpecifications("job.spc"));
    std::filesystem::current_path(was_here);
    ASSERT_NE(spec, nullptr);
    search::ScoringSettings settings = search::CurrentScoringSettings();
    settings.database = dir_ + "/again.vtd";
    settings.database_code = 0;
    settings.search.query.method_selection = 3;
    settings.multiple_methods = 1;
    // Scored first under another query, so that the rows compared below
    // are the re-scoring's own.
    search::ScoringSettings other = settings;
    other.search.query.query_strings = {"pear"};
    ASSERT_EQ(search::RescoreResultDatabaseWith(other), 0);
    {
        results::ResultReader moved;
        std::string error;
        ASSERT_TRUE(moved.Open(dir_ + "/again", &error)) << error;
        std::vector<std::int32_t> row;
        ASSERT_TRUE(
            moved.Row(results::kMethodArrays[0], moved.Document(kDocs + "orchard.html"), &row));
        EXPECT_EQ(results::MethodScore(row, 1), 0);  // no pear in the orchard
    }
    ASSERT_EQ(search::RescoreResultDatabaseWith(settings), 0);

    results::ResultReader was, again;
    std::string error;
    ASSERT_TRUE(was.Open(dir_ + "/job", &error)) << error;
    ASSERT_TRUE(again.Open(dir_ + "/again", &error)) << error;
    for (const Doc& d : StoredDocs()) {
        if (d.engines[0] == kLocal) continue;  // a local page is not scored
        SCOPED_TRACE(d.url);
        const std::uint32_t n = was.Document(d.url);
        ASSERT_NE(n, 0u);
        ASSERT_EQ(again.Document(d.url), n);
        for (const char* array : {results::kMethodArrays[0], results::kMethodArrays[1],
                                  results::kMethodArrays[2], "finalscore"}) {
            std::vector<std::int32_t> want, got;
            ASSERT_TRUE(was.Row(array, n, &want));
            ASSERT_TRUE(again.Row(array, n, &got));
            EXPECT_EQ(got, want) << array;
        }
    }
}

// A result page of Alpha listing docs; each document holds "apple" once.
void AddSmallSearch(web::LoopbackWeb* w, int docs, bool stall) {
    std::string page;
    for (int i = 1; i <= docs; ++i) {
        const std::string url = kDocs + "d" + std::to_string(i) + ".html";
        web::Page doc;
        doc.body = Html("Doc " + std::to_string(i), "apple");
        doc.stall = stall;
        w->Add(url, doc);
        page += Anchor(url, "Doc");
    }
    w->AddHtml(kAlpha1, page);
}

wtest::JobOptions SmallJob(int port) {
    wtest::JobOptions job = SearchJob(port);
    job.engine_list = {"Local|0", "Alpha|1", "Beta|0"};
    return job;
}

TEST_F(SearchTest, AFullDatabaseStopsTheSearch) {
    AddSmallSearch(&web_, 6, false);
    wtest::JobOptions job = SmallJob(web_.port());
    job.sizes.urls = 3;  // documents 1 and 2
    ASSERT_EQ(Run(job), 0u);
    EXPECT_EQ(received()[received().size() - 2], (Received{VT_NOTIFY_JOB_COMPLETE, 4, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    std::map<LPARAM, int> verdicts;
    for (const Received& r : Of(VT_NOTIFY_FINAL_RESULT))
        ++verdicts[r.lParam];
    EXPECT_EQ(verdicts[kFinalAccepted], 2);
    EXPECT_EQ(verdicts[kFinalDocumentCount], 1);
    EXPECT_EQ(verdicts.size(), 3u);  // and page lines
    const std::vector<std::string> rejects = Rejects();
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_NE(rejects[0].find(" rejected because document count exceeded."), std::string::npos);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(wtest::CountLines(log, "VT_MICROSEARCH_COMPLETE received."), 1);
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open(dir_ + "/job", &error)) << error;
    EXPECT_EQ(db.Documents(), 2u);
    EXPECT_EQ(db.Scalar("doccount"), 2);
}

TEST_F(SearchTest, WithoutASelectedEngineNothingIsAsked) {
    BuildWeb(&web_);
    wtest::JobOptions job = SearchJob(web_.port());
    job.engine_list = {"Local|0", "Alpha|0", "Beta|0"};
    ASSERT_EQ(Run(job), 0u);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[1], (Received{VT_NOTIFY_JOB_COMPLETE, 6, 0}));
    EXPECT_EQ(received()[2], (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    EXPECT_TRUE(web_.Log().empty());
    EXPECT_GE(wtest::FindLine(Log(), "No valid queries to send."), 0);
}

TEST_F(SearchTest, ACancelWhileTheWebStallsFetchesNothingMore) {
    AddSmallSearch(&web_, 6, true);
    wtest::JobOptions job = SmallJob(web_.port());
    std::replace(job.network_values.begin(), job.network_values.end(),
                 std::string("MaxConnections|4"), std::string("MaxConnections|2"));
    wtest::WriteJob(dir_, "job", job);
    PROCESS_INFORMATION pi = client_.Start(dir_, "job.spc  " + client_.Hwnd());
    // Both connections wait at the web; the other four pages wait in the worker.
    ASSERT_TRUE(wtest::PumpUntil([&] { return web_.Stalled() == 2; }));
    const std::size_t asked = web_.Log().size();
    EXPECT_EQ(asked, 3u);
    ASSERT_TRUE(PostMessage(client_.WorkerWindow(), VT_CANCEL_SEARCH, 0, 0));
    EXPECT_EQ(client_.Finish(pi), 0u);
    EXPECT_EQ(received()[received().size() - 2], (Received{VT_NOTIFY_JOB_COMPLETE, 0, 0}));
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    EXPECT_EQ(web_.Log().size(), asked);
    int failed = 0;
    for (const auto& [n, story] : UrlStories()) {
        SCOPED_TRACE(story.url);
        if (!story.events.empty()) {
            EXPECT_EQ(story.events, (std::vector<std::string>{"1", "2", "5"}));
            ++failed;
        }
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(Of(VT_NOTIFY_RESULT_URL).size(), 6u);
    EXPECT_TRUE(Of(VT_NOTIFY_FINAL_RESULT).empty());
    EXPECT_TRUE(Rejects().empty());
}

// Ended from outside as the client's TerminateWorker ends it: the documents
// synced before stay in a database that opens.
TEST_F(SearchTest, AWorkerEndedFromOutsideLeavesTheDocumentsOfItsLastSync) {
    std::string page;
    for (int i = 1; i <= 6; ++i) {
        const std::string url = kDocs + "d" + std::to_string(i) + ".html";
        web::Page doc;
        doc.body = Html("Doc " + std::to_string(i), "apple");
        doc.stall = i > 3;
        web_.Add(url, doc);
        page += Anchor(url, "Doc");
    }
    web_.AddHtml(kAlpha1, page);
    wtest::WriteJob(dir_, "job", SmallJob(web_.port()));
    PROCESS_INFORMATION pi = client_.Start(dir_, "job.spc  " + client_.Hwnd());
    // Three documents indexed and synced; the other three held at the web.
    ASSERT_TRUE(wtest::PumpUntil([&] {
        return web_.Stalled() == 3 &&
               wtest::FindLine(Log(), "Result database synced at 3 documents.") >= 0;
    }));
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 65535));
    EXPECT_EQ(client_.Finish(pi, false), 65535u);
    web_.Release();
    EXPECT_EQ(Of(VT_NOTIFY_TERMINATING).size(), 0u);

    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open(dir_ + "/job", &error)) << error;
    EXPECT_EQ(db.Documents(), 3u);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        const std::string url = kDocs + "d" + std::to_string(i) + ".html";
        const std::uint32_t n = db.Document(url);
        if (i > 3) {
            EXPECT_EQ(n, 0u);
            continue;
        }
        ASSERT_NE(n, 0u);
        EXPECT_EQ(db.Text("urlname", n), url);
        EXPECT_EQ(db.Text("urltitle", n), "Doc " + std::to_string(i));
        std::vector<std::int32_t> row;
        ASSERT_TRUE(db.Row("count", n, &row));
        EXPECT_EQ(row[0], 1);
    }
}

TEST_F(SearchTest, ASecondWorkerLeavesTheSearchAlone) {
    BuildWeb(&web_);
    web::Page pear;
    pear.body = Html("Pear", "pear and apple");
    pear.stall = true;
    web_.Add(kDocs + "pear.html", pear);
    wtest::WriteJob(dir_, "job", SearchJob(web_.port()));
    PROCESS_INFORMATION first = client_.Start(dir_, "job.spc  " + client_.Hwnd());
    ASSERT_TRUE(wtest::PumpUntil([&] { return web_.Stalled() == 1; }));
    const std::string other = tmp_.File("other");
    std::filesystem::create_directories(other);
    wtest::WriteJob(other, "job", SearchJob(web_.port()));
    PROCESS_INFORMATION second = client_.Start(other, "job.spc  " + client_.Hwnd());
    EXPECT_EQ(WaitForSingleObject(second.hProcess, wtest::kWorkerWaitMs), WAIT_OBJECT_0);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
    web_.Release();
    EXPECT_TRUE(
        wtest::PumpUntil([&] { return wtest::CountOf(received(), VT_NOTIFY_TERMINATING) == 2; }));
    EXPECT_EQ(client_.Finish(first), 0u);
    EXPECT_EQ(
        std::count(received().begin(), received().end(), Received{VT_NOTIFY_TERMINATING, 6, 0}), 1);
    EXPECT_EQ(received().back(), (Received{VT_NOTIFY_TERMINATING, 1, 0}));
    EXPECT_EQ(Rejects().size(), RejectedDocs().size());
    results::ResultReader db;
    std::string error;
    ASSERT_TRUE(db.Open(dir_ + "/job", &error)) << error;
    EXPECT_EQ(db.Documents(), StoredDocs().size());
    EXPECT_NE(db.Document(kDocs + "pear.html"), 0u);
    EXPECT_FALSE(std::filesystem::exists(other + "/job.ifs"));
}

}  // namespace
}  // namespace worker
