// Indexes and scores the same 2,000 real pages (Debian's documentation under
// /usr/share/doc, copied into a fixture folder first) with the micro search
// and with Xapian's TermGenerator (one database, committed once), and prints
// pages per second for both.
//
// The micro search tokenises and scores every page and stores the pages that
// score above 0 (with their rows of counts and scores); Xapian indexes and
// stores every page. The micro search runs twice: with a selective query,
// and with one that every page answers, so that it stores every page too.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"

namespace fs = std::filesystem;

namespace {

// PEL_BENCH_SMOKE: a few pages, to check the program rather than time it.
const std::size_t kPages = std::getenv("PEL_BENCH_SMOKE") ? 20 : 2000;
constexpr std::size_t kMaxPage = 64 * 1024;  // a page is cut here, as a size limit would

struct Fixture {
    fs::path dir;  // temporary; the copied pages are in dir / "pages"
    std::vector<std::string> pages;
    std::vector<std::string> urls;

    Fixture() {
        char tmpl[] = "/tmp/indexing-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        fs::create_directories(dir / "pages");
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path& p = it->path();
            if (!it->is_regular_file(ec) || it->is_symlink(ec) || p.extension() == ".gz") {
                continue;
            }
            if (it->file_size(ec) < 1024) continue;
            found.push_back(p);
        }
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) {
            if (pages.size() == kPages) break;
            std::ifstream in(p, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (text.find('\0') != std::string::npos) continue;  // not a text page
            if (text.size() > kMaxPage) text.resize(kMaxPage);
            const fs::path copy = dir / "pages" / (std::to_string(pages.size()) + ".txt");
            std::ofstream(copy, std::ios::binary) << text;
            urls.push_back("file://" + p.string());
            pages.push_back(std::move(text));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& Pages() {
    static Fixture f;
    return f;
}

// state.range(0): 0 = a selective query (the pages that score are stored),
// 1 = a query every page answers (every page is stored, as Xapian stores
// them), with room for every distinct word.
void BM_MicroSearchIndexing(benchmark::State& state) {
    Fixture& f = Pages();
    if (f.pages.size() < kPages) {
        state.SkipWithError("fewer than 2,000 text pages under /usr/share/doc");
        return;
    }
    const fs::path here = fs::current_path();
    fs::current_path(f.dir);
    search::VtdSizes z;
    z.urls = kPages + 1;
    const bool store_all = state.range(0) == 1;
    z.terms = store_all ? 70000 : 40000;
    z.queries = 5;
    std::int64_t stored = 0, refused = 0, terms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search::VtdCreate("bench.vtd", z);
        search::MicroSearchInput in;
        in.query.query_strings = {store_all ? "the or of or is or in or it or for"
                                            : "\"free software\" or (gnu and license)"};
        in.selected_engines = {0, 1, 2};
        in.url_count_threshold = 1000000;
        in.url_byte_threshold = 0x40000000;
        if (search::InitializeMicroSearchWith("bench", in, nullptr) != 0) {
            state.SkipWithError("set-up failed");
            break;
        }
        stored = refused = 0;
        state.ResumeTiming();
        for (std::size_t i = 0; i < f.pages.size(); ++i) {
            const int rc = search::RunMicroSearch(f.urls[i].c_str(), "page", 2, f.pages[i].data(),
                                                  static_cast<std::int64_t>(f.pages[i].size()));
            stored += rc > 0;
            refused += rc < 0;
        }
        state.PauseTiming();
        search::WithMicroSearchDatabase(
            [&](search::ResultDatabase& db) { terms = db.query->terms_in_use; });
        state.ResumeTiming();
        search::FinishMicroSearch();
    }
    fs::current_path(here);
    state.counters["pages_per_second"] = benchmark::Counter(
        static_cast<double>(kPages), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["terms"] = static_cast<double>(terms);
}

void BM_XapianIndexing(benchmark::State& state) {
    Fixture& f = Pages();
    if (f.pages.size() < kPages) {
        state.SkipWithError("fewer than 2,000 text pages under /usr/share/doc");
        return;
    }
    const std::string path = (f.dir / "xapian").string();
    for (auto _ : state) {
        Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
        Xapian::TermGenerator tg;
        for (std::size_t i = 0; i < f.pages.size(); ++i) {
            Xapian::Document doc;
            tg.set_document(doc);
            tg.index_text(f.pages[i]);
            doc.add_boolean_term("Q" + f.urls[i].substr(0, 200));
            db.add_document(doc);
        }
        db.commit();
    }
    state.counters["pages_per_second"] = benchmark::Counter(
        static_cast<double>(kPages), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_MicroSearchIndexing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XapianIndexing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
