// The host's drawing against cairo's image surfaces, the same work on a
// 512 x 512 picture in one run: 100,000 filled rectangles, 100,000
// one-pixel lines (cairo without antialiasing, as ours), 10,000 copies of
// a 64 x 64 bitmap, 10,000 text runs of 40 characters (DejaVu Sans, 12
// pixels, antialiased on both sides). Each pair runs once a round, ours then
// cairo's, over PEL_BENCH_ROUNDS rounds (3 unless given); printed: each
// side's median rate, the range of the rounds' ratios (ours / cairo) and the
// machine's load.
//
// The lines are not the same pixels: ours leave out the end point, as the
// line functions of this platform do, while cairo's stroke inks it and, on
// the slopes, about 13% more pixels in all; cairo does the more work there.
// Text is compared twice: with cairo_show_text, which looks up the glyphs of
// the text at every call, and with cairo_show_glyphs given the glyphs looked
// up once, the closer peer of our text output (which keeps its glyphs).
#include "host/bench/bench_rounds.h"
#include "host/display/device_context.h"
#include "host/display/text.h"
#include "host/draw/font_faces.h"
#include "host/draw/gdi_objects.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 512;

int Scale() {
    // PELINAR_BENCH_SCALE divides the counts (the sanitizer build's quick run).
    const char* v = std::getenv("PELINAR_BENCH_SCALE");
    const int s = v != nullptr ? std::atoi(v) : 1;
    return s > 0 ? s : 1;
}

struct Work {
    std::vector<RECT> rects;
    std::vector<COLORREF> colours;
    std::vector<POINT> line_from, line_to;
    std::vector<POINT> blits, texts;
    std::string run = "The quick brown fox jumps over lazy dogs";  // 40 characters
};

const Work& TheWork() {
    static const Work w = [] {
        Work w;
        std::mt19937 rng(7);
        auto at = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const int scale = Scale();
        for (int i = 0; i < 100000 / scale; ++i) {
            const int x = at(kSide), y = at(kSide);
            w.rects.push_back(RECT{x, y, x + 1 + at(32), y + 1 + at(32)});
            w.colours.push_back(static_cast<COLORREF>(rng() & 0xFFFFFF));
            w.line_from.push_back(POINT{at(kSide), at(kSide)});
            w.line_to.push_back(
                POINT{w.line_from.back().x + at(64) - 32, w.line_from.back().y + at(64) - 32});
        }
        for (int i = 0; i < 10000 / scale; ++i) {
            w.blits.push_back(POINT{at(kSide - 64), at(kSide - 64)});
            w.texts.push_back(POINT{at(kSide - 300), at(kSide - 16)});
        }
        return w;
    }();
    return w;
}

// Rates of each work and side, one a round.
std::map<std::string, std::map<std::string, std::vector<double>>>& Rates() {
    static std::map<std::string, std::map<std::string, std::vector<double>>> rates;
    return rates;
}

template <class Fn>
void Timed(benchmark::State& state, const char* work, const char* who, std::size_t items, Fn fn) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        Rates()[work][who].push_back(static_cast<double>(items) / t);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
}

struct Ours {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(kSide, kSide, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    ~Ours() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

void OursRects(benchmark::State& state) {
    const Work& w = TheWork();
    Ours o;
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 16; ++i)
        brushes.push_back(CreateSolidBrush(w.colours[static_cast<std::size_t>(i)]));
    Timed(state, "filled rectangles", "ours", w.rects.size(), [&] {
        for (std::size_t i = 0; i < w.rects.size(); ++i)
            FillRect(o.dc, &w.rects[i], brushes[i % 16]);
    });
    for (HBRUSH b : brushes)
        DeleteObject(b);
}

void CairoSetUp(cairo_surface_t** s, cairo_t** cr) {
    *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    *cr = cairo_create(*s);
}

void CairoRects(benchmark::State& state) {
    const Work& w = TheWork();
    cairo_surface_t* s;
    cairo_t* cr;
    CairoSetUp(&s, &cr);
    Timed(state, "filled rectangles", "cairo", w.rects.size(), [&] {
        for (std::size_t i = 0; i < w.rects.size(); ++i) {
            const COLORREF c = w.colours[i % 16];
            cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0,
                                 GetBValue(c) / 255.0);
            const RECT& r = w.rects[i];
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_fill(cr);
        }
        cairo_surface_flush(s);
    });
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void OursLines(benchmark::State& state) {
    const Work& w = TheWork();
    Ours o;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(20, 40, 60));
    SelectObject(o.dc, pen);
    Timed(state, "one-pixel lines", "ours", w.line_from.size(), [&] {
        for (std::size_t i = 0; i < w.line_from.size(); ++i) {
            MoveToEx(o.dc, w.line_from[i].x, w.line_from[i].y, nullptr);
            LineTo(o.dc, w.line_to[i].x, w.line_to[i].y);
        }
    });
    SelectObject(o.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

void CairoLines(benchmark::State& state) {
    const Work& w = TheWork();
    cairo_surface_t* s;
    cairo_t* cr;
    CairoSetUp(&s, &cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 20 / 255.0, 40 / 255.0, 60 / 255.0);
    Timed(state, "one-pixel lines", "cairo", w.line_from.size(), [&] {
        for (std::size_t i = 0; i < w.line_from.size(); ++i) {
            cairo_move_to(cr, w.line_from[i].x + 0.5, w.line_from[i].y + 0.5);
            cairo_line_to(cr, w.line_to[i].x + 0.5, w.line_to[i].y + 0.5);
            cairo_stroke(cr);
        }
        cairo_surface_flush(s);
    });
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void OursBlits(benchmark::State& state) {
    const Work& w = TheWork();
    Ours o;
    HDC src = CreateCompatibleDC(o.dc);
    HBITMAP tile = CreateCompatibleBitmap(o.dc, 64, 64);
    HGDIOBJ old = SelectObject(src, tile);
    RECT all{0, 0, 64, 64};
    HBRUSH b = CreateSolidBrush(RGB(200, 100, 50));
    FillRect(src, &all, b);
    Timed(state, "64 x 64 blits", "ours", w.blits.size(), [&] {
        for (const POINT& p : w.blits)
            BitBlt(o.dc, p.x, p.y, 64, 64, src, 0, 0, SRCCOPY);
    });
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(tile);
    DeleteObject(b);
}

void CairoBlits(benchmark::State& state) {
    const Work& w = TheWork();
    cairo_surface_t* s;
    cairo_t* cr;
    CairoSetUp(&s, &cr);
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    cairo_t* tc = cairo_create(tile);
    cairo_set_source_rgb(tc, 200 / 255.0, 100 / 255.0, 50 / 255.0);
    cairo_paint(tc);
    cairo_destroy(tc);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    Timed(state, "64 x 64 blits", "cairo", w.blits.size(), [&] {
        for (const POINT& p : w.blits) {
            cairo_set_source_surface(cr, tile, p.x, p.y);
            cairo_rectangle(cr, p.x, p.y, 64, 64);
            cairo_fill(cr);
        }
        cairo_surface_flush(s);
    });
    cairo_surface_destroy(tile);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void OursText(benchmark::State& state) {
    const Work& w = TheWork();
    Ours o;
    HFONT f = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(o.dc, f);
    SetBkMode(o.dc, TRANSPARENT);
    SetTextColor(o.dc, RGB(10, 10, 10));
    const int n = static_cast<int>(w.run.size());
    TextOut(o.dc, 0, 0, w.run.c_str(), n);  // loads the font and its glyphs, untimed
    Timed(state, "40-character text runs", "ours", w.texts.size(), [&] {
        for (const POINT& p : w.texts)
            TextOut(o.dc, p.x, p.y, w.run.c_str(), n);
    });
    SelectObject(o.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

// A picture to draw the text runs on, in their font and colour.
void CairoTextSetUp(cairo_surface_t** s, cairo_t** cr) {
    CairoSetUp(s, cr);
    cairo_select_font_face(*cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(*cr, 12);
    cairo_set_source_rgb(*cr, 10 / 255.0, 10 / 255.0, 10 / 255.0);
}

void CairoText(benchmark::State& state) {
    const Work& w = TheWork();
    cairo_surface_t* s;
    cairo_t* cr;
    CairoTextSetUp(&s, &cr);
    cairo_move_to(cr, 0, 12);
    cairo_show_text(cr, w.run.c_str());  // loads the font and its glyphs, untimed
    Timed(state, "40-character text runs", "cairo", w.texts.size(), [&] {
        for (const POINT& p : w.texts) {
            cairo_move_to(cr, p.x, p.y + 12);
            cairo_show_text(cr, w.run.c_str());
        }
        cairo_surface_flush(s);
    });
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// The same runs with the glyphs looked up once, before the timing.
void CairoGlyphs(benchmark::State& state) {
    const Work& w = TheWork();
    cairo_surface_t* s;
    cairo_t* cr;
    CairoTextSetUp(&s, &cr);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, w.run.c_str(),
                                     static_cast<int>(w.run.size()), &glyphs, &count, nullptr,
                                     nullptr, nullptr);
    cairo_show_glyphs(cr, glyphs, count);  // loads the glyphs' pictures, untimed
    Timed(state, "40-character text runs", "cairo glyphs", w.texts.size(), [&] {
        for (const POINT& p : w.texts) {
            cairo_identity_matrix(cr);
            cairo_translate(cr, p.x, p.y + 12);
            cairo_show_glyphs(cr, glyphs, count);
        }
        cairo_surface_flush(s);
    });
    cairo_glyph_free(glyphs);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// Every pair once a round, the rounds one after the other.
const bool g_registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> lines[] = {
        {"OursRects", OursRects},   {"CairoRects", CairoRects}, {"OursLines", OursLines},
        {"CairoLines", CairoLines}, {"OursBlits", OursBlits},   {"CairoBlits", CairoBlits},
        {"OursText", OursText},     {"CairoText", CairoText},   {"CairoGlyphs", CairoGlyphs},
    };
    for (int round = 1; round <= bench::Rounds(); ++round) {
        for (const auto& [name, fn] : lines)
            benchmark::RegisterBenchmark(
                (std::string(name) + "/round:" + std::to_string(round)).c_str(), fn)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void PrintRates() {
    if (Rates().empty()) return;
    std::printf("\n%-24s %14s %14s %14s   (median rates; ratio: lowest-highest of the rounds)\n",
                "per second", "ours", "cairo", "ours/cairo");
    for (const char* work :
         {"filled rectangles", "one-pixel lines", "64 x 64 blits", "40-character text runs"}) {
        auto row = Rates().find(work);
        if (row == Rates().end()) continue;
        const std::vector<double>& ours = row->second["ours"];
        for (const char* peer : {"cairo", "cairo glyphs"}) {
            if (row->second.count(peer) == 0) continue;
            const std::vector<double>& theirs = row->second[peer];
            const std::string label =
                std::string(work) + (std::string(peer) == "cairo glyphs" ? ", glyphs" : "");
            std::printf("%-24s %14.0f %14.0f %14s\n", label.c_str(), bench::Median(ours),
                        bench::Median(theirs),
                        bench::RangeText(bench::RatioRange(ours, theirs)).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string load_before = bench::Load();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRates();
    std::printf("%s before, %s after\n", load_before.c_str(), bench::Load().c_str());
    return 0;
}
