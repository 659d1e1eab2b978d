// Indexes the same real HTML pages (the Python documentation that ./setup
// installs) with the micro search and with Xapian, and prints pages per
// second for each (the median of the rounds), with our rate over Xapian's as
// the range of the rounds' ratios. The lines run in PEL_BENCH_ROUNDS rounds
// (3 unless given), one round after the other, so that the pairs interleave;
// the machine's load is printed with them.
//
// Both sides do the whole job of making a searchable database of the pages,
// timed from nothing to a closed database:
//   ours    VtdCreate (the result database's arrays), InitializeMicroSearchWith,
//           RunMicroSearch per page (words, scores, and for a page that scores
//           above 0 its text, URL, title and rows), FinishMicroSearch;
//   Xapian  a new WritableDatabase, per page its tags removed (Xapian reads
//           no HTML; our scanner skips tags as it goes), a document of the
//           page's words without positions (we keep none), its URL as a
//           unique term and the page text as its data, then commit and
//           close.
// Durability is the same: our stores flush their files to the disk as they
// close, and Xapian syncs at its commit (its default; DB_NO_SYNC is not
// used). A second Xapian line keeps no page text, for reference. Xapian
// compresses the text it keeps and we do not: the sizes on disk are printed
// beside the rates.
//
// The micro search runs with two queries: one that every page answers, so
// that it stores every page as Xapian does, and one that refuses most pages
// (they are scanned and scored, then rolled back).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/bench/bench_rounds.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPageFolder = "/usr/share/doc/python3.11/html";
// PEL_BENCH_SMOKE: a few pages, to check the program rather than time it.
const bool kSmoke = std::getenv("PEL_BENCH_SMOKE") != nullptr;
const std::size_t kMinPages = kSmoke ? 20 : 500;
constexpr std::size_t kMaxPage = 256 * 1024;  // a page is cut here, as a size limit would

struct Fixture {
    fs::path dir;  // temporary working folder of both databases
    std::vector<std::string> pages;
    std::vector<std::string> urls;

    Fixture() {
        char tmpl[] = "/tmp/indexing-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(kPageFolder, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file(ec) && it->path().extension() == ".html")
                found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        if (kSmoke && found.size() > kMinPages) found.resize(kMinPages);
        for (const fs::path& p : found) {
            std::ifstream in(p, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (text.size() > kMaxPage) text.resize(kMaxPage);
            urls.push_back("http://docs.example/" + fs::relative(p, kPageFolder).string());
            pages.push_back(std::move(text));
        }
    }
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    static std::string WithoutTags(const std::string& html) {
        std::string out;
        out.reserve(html.size());
        bool in_tag = false;
        for (char c : html) {
            if (c == '<') {
                in_tag = true;
                out += ' ';
            } else if (c == '>' && in_tag) {
                in_tag = false;
            } else if (!in_tag) {
                out += c;
            }
        }
        return out;
    }

    std::size_t Bytes() const {
        std::size_t n = 0;
        for (const std::string& p : pages)
            n += p.size();
        return n;
    }
};

Fixture& Pages() {
    static Fixture f;
    return f;
}

constexpr const char* kPeer = "Xapian, page text kept";
constexpr const char* kPeerTermsOnly = "Xapian, terms only";

// Pages per second of each line that ran, one figure a round, by name, and
// the bytes its database took on disk, printed with the ratios when the
// program ends.
struct Summary {
    std::map<std::string, std::vector<double>> rates;
    std::map<std::string, std::uintmax_t> bytes;
    std::size_t pages = 0;
    double megabytes = 0;
    std::string load_before = bench::Load();
    ~Summary();
} g_summary;

std::map<std::string, std::vector<double>>& Rates() {
    return g_summary.rates;
}

// The bytes of the files under `at` (one file or a folder).
std::uintmax_t DiskBytes(const fs::path& at) {
    std::error_code ec;
    if (fs::is_regular_file(at, ec)) return fs::file_size(at, ec);
    std::uintmax_t n = 0;
    for (auto it = fs::recursive_directory_iterator(at, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec)) n += it->file_size(ec);
    }
    return n;
}

bool Usable(benchmark::State& state, const Fixture& f) {
    g_summary.pages = f.pages.size();
    g_summary.megabytes = static_cast<double>(f.Bytes()) / 1e6;
    if (f.pages.size() >= kMinPages && !f.dir.empty()) return true;
    state.SkipWithError("too few HTML pages: run ./setup (python3.11-doc)");
    return false;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// state.range(0): 1 = the query every page answers (every page is stored),
// 0 = the query that refuses most pages.
void BM_MicroSearchIndexing(benchmark::State& state) {
    Fixture& f = Pages();
    if (!Usable(state, f)) return;
    const bool store_all = state.range(0) == 1;
    const fs::path here = fs::current_path();
    fs::current_path(f.dir);
    search::VtdSizes z;
    z.urls = static_cast<std::uint32_t>(f.pages.size() + 1);
    z.terms = 40000;  // room for every distinct word of the pages (about 28,600)
    z.queries = 5;
    search::MicroSearchInput in;
    in.query.query_strings = {store_all ? "the or of or is or in or it or for"
                                        : "\"free software\" and gnu"};
    in.selected_engines = {0, 1, 2};
    in.url_count_threshold = 1000000;
    in.url_byte_threshold = 0x40000000;
    std::int64_t stored = 0, refused = 0, terms = 0;
    double seconds = 0, setup = 0, finish = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (search::VtdCreate("bench.vtd", z) != 0 ||
            search::InitializeMicroSearchWith("bench", in, nullptr) != 0) {
            state.SkipWithError("set-up failed");
            break;
        }
        setup += Since(t0);
        stored = refused = 0;
        for (std::size_t i = 0; i < f.pages.size(); ++i) {
            const int rc = search::RunMicroSearch(f.urls[i].c_str(), "page", 2, f.pages[i].data(),
                                                  static_cast<std::int64_t>(f.pages[i].size()));
            stored += rc > 0;
            refused += rc < 0;
        }
        search::WithMicroSearchDatabase(
            [&](search::ResultDatabase& db) { terms = db.query->terms_in_use; });
        const Clock::time_point t1 = Clock::now();
        search::FinishMicroSearch();
        finish += Since(t1);
        const double t = Since(t0);
        state.SetIterationTime(t);
        seconds += t;
    }
    fs::current_path(here);
    const auto n = static_cast<double>(state.iterations());
    state.counters["pages_per_second"] = benchmark::Counter(
        static_cast<double>(f.pages.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["setup_ms"] = 1000 * setup / n;
    state.counters["finish_ms"] = 1000 * finish / n;
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["terms"] = static_cast<double>(terms);
    if (refused != 0) state.SkipWithError("pages refused: raise the term slots");
    const char* name =
        store_all ? "micro search, every page stored" : "micro search, most pages refused";
    if (seconds > 0 && refused == 0)
        Rates()[name].push_back(n * static_cast<double>(f.pages.size()) / seconds);
    // Everything the micro search left in its folder, the Xapian database
    // aside.
    g_summary.bytes[name] = DiskBytes(f.dir) - DiskBytes(f.dir / "xapian");
}

// state.range(0): 1 = each document keeps its page text as its data, as the
// micro search keeps it (the same work); 0 = terms only.
void BM_XapianIndexing(benchmark::State& state) {
    Fixture& f = Pages();
    if (!Usable(state, f)) return;
    const bool keep_text = state.range(0) == 1;
    const std::string path = (f.dir / "xapian").string();
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
            Xapian::TermGenerator tg;
            for (std::size_t i = 0; i < f.pages.size(); ++i) {
                Xapian::Document doc;
                tg.set_document(doc);
                tg.index_text_without_positions(Fixture::WithoutTags(f.pages[i]));
                doc.add_boolean_term("Q" + f.urls[i]);
                if (keep_text) doc.set_data(f.pages[i]);
                db.add_document(doc);
            }
            db.commit();
        }
        const double t = Since(t0);
        state.SetIterationTime(t);
        seconds += t;
    }
    state.counters["pages_per_second"] = benchmark::Counter(
        static_cast<double>(f.pages.size()), benchmark::Counter::kIsIterationInvariantRate);
    const char* name = keep_text ? kPeer : kPeerTermsOnly;
    if (seconds > 0)
        Rates()[name].push_back(static_cast<double>(state.iterations()) *
                                static_cast<double>(f.pages.size()) / seconds);
    g_summary.bytes[name] = DiskBytes(path);
}

// One round: every line once, ours and Xapian's in turn.
const bool g_registered = [] {
    for (int round = 1; round <= bench::Rounds(); ++round) {
        const std::string at = "/round:" + std::to_string(round);
        for (int arg : {1, 0}) {
            benchmark::RegisterBenchmark(("BM_MicroSearchIndexing" + at).c_str(),
                                         BM_MicroSearchIndexing)
                ->ArgName("store_all")
                ->Arg(arg)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_XapianIndexing" + at).c_str(), BM_XapianIndexing)
                ->ArgName("keep_text")
                ->Arg(arg)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    return true;
}();

// Ours beside Xapian's, with the ratio, for the lines that ran: first
// against the same work, then against Xapian keeping no page text.
Summary::~Summary() {
    if (rates.empty()) return;
    std::printf(
        "\n%zu HTML pages, %.1f MB; pages per second (median of the rounds), set-up counted on "
        "both sides\n",
        pages, megabytes);
    for (const char* peer_name : {kPeer, kPeerTermsOnly}) {
        const auto peer = rates.find(peer_name);
        if (peer == rates.end()) continue;
        std::printf("%-34s %10s %10s %12s   (%s)\n", "", "ours", "Xapian", "ours/Xapian",
                    peer_name);
        for (const auto& [name, rate] : rates) {
            if (name == kPeer || name == kPeerTermsOnly) continue;
            std::printf("%-34s %10.0f %10.0f %12s\n", name.c_str(), bench::Median(rate),
                        bench::Median(peer->second),
                        bench::RangeText(bench::RatioRange(rate, peer->second)).c_str());
        }
    }
    std::printf("bytes on disk:");
    for (const auto& [name, n] : bytes)
        std::printf("  %s %.1f MB;", name.c_str(), static_cast<double>(n) / 1e6);
    std::printf("\n%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
}

}  // namespace
