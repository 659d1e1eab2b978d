// The HTML view's renderer over every page of one installed documentation
// set (python3.11-doc's HTML), beside litehtml (Debian liblitehtml-dev)
// laying out the same pages in the same run. Our side loads each page, lays
// it out 800 pixels wide and paints it whole, a screen (600 pixels) at a
// time, into an off-screen bitmap; litehtml's side parses the page and
// renders it 800 pixels wide through a small container that measures text
// with the same FreeType faces (host/draw/font_faces.h), byte by byte as our
// canvas does, and draws nothing. Rounds alternate (ours, litehtml, ...).
//
// Printed: pages, megabytes, each side's median seconds and pages per
// second, the slowest page of ours, the peak memory one of our documents
// held and the process's peak resident size, the load, and the range of the
// per-round ratios (ours pages/s over litehtml's: above 1 we are faster).
//
// With PEL_BENCH_SMOKE set only a few pages run, once.
#include <benchmark/benchmark.h>
#include <litehtml/litehtml.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/bench/bench_rounds.h"
#include "host/draw/font_faces.h"
#include "interface/html/html_render.h"
#include "interface/tests/pane_host.h"
#include "runtime/bench/bench_clock.h"

namespace {

// The bool exists only so that the call runs during static initialization, ahead of the
// benchmark's registration at the end of the file and so before a page is timed.
const bool g_load_noted = bench::NoteLoad();

constexpr int kWidth = 800;
constexpr int kScreen = 600;
constexpr const char* kDocs = "/usr/share/doc/python3.11/html";

bool Smoke() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr;
}

struct Page {
    std::string name;
    std::string bytes;
};

std::vector<Page> Pages() {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    // With the error_code overloads a missing directory throws nothing: the constructor returns
    // the end iterator, the loop body never runs and the empty result makes ShowDocumentationSet
    // skip the benchmark. An increment that fails ends the walk the same way, keeping the pages
    // found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(kDocs, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".html") paths.push_back(it->path());
    }
    // Directory order is unspecified. Sorting gives each run the same page order and makes the
    // smoke run's cut keep the same 12 pages.
    std::sort(paths.begin(), paths.end());
    if (Smoke() && paths.size() > 12) paths.resize(12);
    std::vector<Page> pages;
    for (const auto& p : paths) {
        // Whole files are read here, ahead of the timing, so neither side's seconds include the
        // disk. Binary mode keeps the bytes as they are stored.
        std::ifstream in(p, std::ios::binary);
        pages.push_back({p.string(), std::string((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>())});
    }
    return pages;
}

// ---- Ours ----

struct OurPage {
    // CPU seconds, not elapsed ones, as on litehtml's side.
    double seconds = 0;
    std::size_t memory = 0;  // what the laid-out document holds
};

// Takes one page through load, layout, paint and free under a single stopwatch. It paints into
// whatever canvas target is current, so the caller must have selected the bitmap first.
OurPage OursShow(const Page& page) {
    const Stopwatch t;
    HtmlDocument d;
    // The rectangle has the size of the bitmap made in ShowDocumentationSet; change the two
    // together.
    HtmlSetRectangle(&d, 0, 0, kWidth + 6, kScreen);
    HtmlLoadText(&d, page.bytes.data(), page.bytes.size(), -1);
    HtmlLayoutDocument(&d);
    // Every screen of it.
    for (int line = 1; line <= std::max(d.line_count, 1);) {
        d.first_line = line;
        HtmlPaintDocument(&d);
        const int bottom = HtmlLineTop(d, line) + kScreen;
        int next = line + 1;
        while (next <= d.line_count && HtmlLineTop(d, next) < bottom)
            ++next;
        line = next;
    }
    OurPage out;
    // Must be read before HtmlFreeDocument. Capacities are used, not sizes, so that reserved but
    // unfilled room counts as held.
    out.memory = static_cast<std::size_t>(d.length) + d.texts.capacity() +
                 d.segments.capacity() * sizeof(HtmlSegment);
    HtmlFreeDocument(&d);
    // Stopped after the free, so tearing the document down is part of the time, as doc.reset() is
    // for litehtml.
    out.seconds = t.Stop().cpu;
    return out;
}

// ---- litehtml ----

// The faces our canvas draws with, asked for as it asks: a face name, a
// height in pixels, a weight and italics.
class FaceContainer : public litehtml::document_container {
  public:
    // The handle given back is a position in fonts_ counted from 1, which text_width turns back
    // into an index.
    litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight,
                                   litehtml::font_style italic, unsigned int,
                                   litehtml::font_metrics* fm) override {
        LOGFONT lf{};
        // A negative height asks for the character height, without internal leading; a positive
        // one would mean the whole cell and give smaller glyphs.
        lf.lfHeight = -size;
        lf.lfWeight = weight;
        lf.lfItalic = italic == litehtml::fontStyleItalic ? 1 : 0;
        const std::string name = face != nullptr ? face : "";
        // Any family containing "mono" becomes Courier, so the master sheet's "monospace" does;
        // everything else, the default "serif" and a null name included, becomes Times New Roman.
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s",
                      name.find("mono") != std::string::npos ? "Courier" : "Times New Roman");
        fonts_.push_back(host::ResolveFontFace(lf));
        const host::FontFace& f = *fonts_.back();
        if (fm != nullptr) {
            fm->ascent = f.ascent;
            fm->descent = f.descent;
            fm->height = f.ascent + f.descent;
            // An estimate from the ascent, not a measured value: an ascent of 13 gives 6.
            fm->x_height = f.ascent / 2;
            fm->draw_spaces = false;
        }
        // The size after the push: the first font gets handle 1, leaving 0 to mean no font.
        return fonts_.size();
    }
    // Erasing an entry would shift the handles after it, so faces stay until the container goes at
    // the end of its page.
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
        if (font == 0 || font > fonts_.size() || text == nullptr) return 0;
        host::FontFace& f = *fonts_[font - 1];
        std::lock_guard<std::mutex> lock(f.Mutex());
        int w = 0;
        // Each byte is one glyph, so a two-byte UTF-8 character adds two advances. The cast keeps
        // bytes from 0x80 up from becoming negative where char is signed: 0xC3 is 195, not -61.
        for (const char* p = text; *p != '\0'; ++p)
            w += f.GlyphOf(static_cast<std::uint8_t>(*p)).advance;
        return w;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr,
                   litehtml::web_color, const litehtml::position&) override {}
    // Multiplying first matters in integers: 10 pt is 960 / 72 = 13 pixels, while 96 / 72 alone
    // would truncate to 1. The 96 agrees with the resolution in get_media_features.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return kHtmlBaseSize; }
    const litehtml::tchar_t* get_default_font_name() const override { return "serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*,
                        litehtml::size& sz) override {
        // No image is loaded, so its natural size is zero.
        sz.width = 0;
        sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&,
                      bool) override {}
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    // The text is left untouched, so stylesheets a page links to are not read and add no work
    // here.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool,
                  bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override {
        client.x = 0;
        client.y = 0;
        client.width = kWidth;
        client.height = kScreen;
    }
    std::shared_ptr<litehtml::element> create_element(
        const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        // Null tells litehtml to build its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = kWidth;
        media.height = media.device_height = kScreen;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture = "";
    }

  private:
    std::vector<std::shared_ptr<host::FontFace>> fonts_;
};

// The few rules a page needs to lay out as documents do: blocks, lists,
// tables, headings, preformatted text, and what is never shown.
constexpr const char* kMasterCss = R"(
html, body, div, p, dl, dt, dd, ul, ol, h1, h2, h3, h4, h5, h6, pre, form, blockquote,
address, section, article, header, footer, nav, aside, main, figure, hr { display: block; }
head, script, style, title, meta, link { display: none; }
li { display: list-item; }
table { display: table; } tr { display: table-row; } thead { display: table-header-group; }
tbody { display: table-row-group; } td, th { display: table-cell; }
body { margin: 8px; }
p, dl, pre, blockquote { margin-top: 1em; margin-bottom: 1em; }
ul, ol, dd { margin-left: 40px; }
h1 { font-size: 2em; font-weight: bold; } h2 { font-size: 1.5em; font-weight: bold; }
h3 { font-size: 1.17em; font-weight: bold; } h4, h5, h6 { font-weight: bold; }
b, strong, th { font-weight: bold; } i, em, address { font-style: italic; }
pre, code, tt { font-family: monospace; } pre { white-space: pre; }
)";

// Parses, lays out and destroys one page under one stopwatch. The context is shared by all calls,
// so the master sheet is parsed once, outside the time.
double LitehtmlShow(const Page& page, litehtml::context* context) {
    const Stopwatch t;
    // New for each page, so fonts are resolved again each time. The document keeps a plain pointer
    // to it and calls it while being destroyed, so the container must outlive doc.
    FaceContainer container;
    litehtml::document::ptr doc =
        litehtml::document::createFromUTF8(page.bytes.c_str(), &container, context);
    if (doc) doc->render(kWidth);
    doc.reset();
    return t.Stop().cpu;
}

long PeakResidentKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives kilobytes. This is the high-water mark of the whole process, with litehtml's
    // documents and the loaded pages in it.
    return u.ru_maxrss;
}

void ShowDocumentationSet(benchmark::State& state) {
    const std::vector<Page> pages = Pages();
    if (pages.empty()) {
        state.SkipWithError("no pages under /usr/share/doc/python3.11/html (setup installs them)");
        return;
    }
    double megabytes = 0;
    for (const Page& p : pages)
        megabytes += static_cast<double>(p.bytes.size()) / 1e6;
    // Window, drawing, bitmap and target are set up in this order and undone in reverse after the
    // loop. All of it stays outside the timed calls.
    panetest::InstallProgramWindow(kWidth, kScreen);
    CnvBeginDraw(0);
    const int bitmap = CnvNewBitmap(kWidth + 6, kScreen);
    CnvBeginBitmapTarget(bitmap);
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    const int rounds = bench::Rounds();
    for (auto _ : state) {
        std::vector<double> ours, peer, ours_rate, peer_rate;
        // The slowest page and the largest document are kept over all rounds, while the seconds
        // are medians of round totals.
        double slowest = 0;
        std::string slowest_name;
        std::size_t memory = 0;
        for (int r = 0; r < rounds; ++r) {
            double total = 0;
            for (const Page& p : pages) {
                const OurPage o = OursShow(p);
                total += o.seconds;
                memory = std::max(memory, o.memory);
                if (o.seconds > slowest) {
                    slowest = o.seconds;
                    slowest_name = p.name;
                }
            }
            // The floor keeps the division below from meeting zero if the clock reads nothing.
            ours.push_back(std::max(total, 1e-9));
            ours_rate.push_back(static_cast<double>(pages.size()) / ours.back());
            double peer_total = 0;
            for (const Page& p : pages)
                peer_total += LitehtmlShow(p, &context);
            peer.push_back(std::max(peer_total, 1e-9));
            peer_rate.push_back(static_cast<double>(pages.size()) / peer.back());
        }
        const double mo = bench::Median(ours), mp = bench::Median(peer);
        // Only our median is reported as the benchmark's time; litehtml's appears in the counters
        // and the printed line.
        state.SetIterationTime(mo);
        state.counters["pages"] = static_cast<double>(pages.size());
        state.counters["ours_pages_per_s"] = static_cast<double>(pages.size()) / mo;
        state.counters["litehtml_pages_per_s"] = static_cast<double>(pages.size()) / mp;
        std::printf(
            "%zu pages, %.1f MB: ours %.3f s (%.0f pages/s, slowest %.1f ms: %s; peak document "
            "%.1f MB)   litehtml %.3f s (%.0f pages/s)   ours/litehtml %s   peak resident %.0f "
            "MB   %s\n",
            pages.size(), megabytes, mo, static_cast<double>(pages.size()) / mo, slowest * 1e3,
            slowest_name.c_str(), static_cast<double>(memory) / 1e6, mp,
            static_cast<double>(pages.size()) / mp,
            bench::RangeText(bench::RatioRange(ours_rate, peer_rate)).c_str(),
            static_cast<double>(PeakResidentKb()) / 1024.0, bench::Load().c_str());
        std::fflush(stdout);
    }
    CnvEndBitmapTarget(bitmap);
    CnvFreeBitmap(bitmap);
    CnvEndDraw();
}

// Manual time makes the library use the value from SetIterationTime, not its own clock, which
// would take in both sides. One iteration is enough because the rounds repeat inside it.
BENCHMARK(ShowDocumentationSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
