// GIF decoding beside giflib (DGifSlurp) on the same files in one run: files
// made here from the format (photographs' worth of noise and gradients at 8
// bits, 4-bit interlaced, 1-bit, literal codes, a table left full, a
// 12-frame animation with local tables) and the images the Tk package
// installs, when they are there. Each side decodes every frame of every
// file to its colour indices from bytes in memory. Rounds alternate (ours,
// giflib, ours, ...); printed: each side's median CPU time over the set and
// the range of the per-round ratios giflib/ours (above 1: we are faster).
// Before timing, every file's frames are compared with giflib's and the run
// fails when they differ.
//
// With PEL_BENCH_SMOKE set the generated files are small.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/images/gif_decoder.h"
#include "interface/tests/gif_writer.h"
#include "interface/tests/giflib_peer.h"
#include "runtime/bench/bench_clock.h"

namespace {

constexpr int kRounds = 7;

bool Smoke() {
    return std::getenv("PEL_BENCH_SMOKE") != nullptr;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "gif_decode_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Sample {
    std::string name;
    giftest::Bytes bytes;
};

giftest::File Still(int width, int height, int colours, unsigned seed, bool interlaced,
                    giftest::Packing packing) {
    giftest::File file;
    file.width = width;
    file.height = height;
    file.global = giftest::Palette(static_cast<std::size_t>(colours), seed);
    giftest::Frame f = giftest::PatternFrame(width, height, colours, seed);
    f.interlaced = interlaced;
    f.packing = packing;
    file.frames = {f};
    return file;
}

std::vector<Sample> Samples() {
    const int k = Smoke() ? 8 : 1;
    using giftest::Packing;
    std::vector<Sample> out = {
        {"8-bit 640x480", giftest::Encode(Still(640 / k, 480 / k, 256, 1, false, Packing::kTable))},
        {"4-bit interlaced 320x240",
         giftest::Encode(Still(320 / k, 240 / k, 16, 2, true, Packing::kTable))},
        {"1-bit 800x600", giftest::Encode(Still(800 / k, 600 / k, 2, 3, false, Packing::kTable))},
        {"literal codes 256x256",
         giftest::Encode(Still(256 / k, 256 / k, 64, 4, false, Packing::kLiteral))},
        {"full table 512x512",
         giftest::Encode(Still(512 / k, 512 / k, 128, 5, false, Packing::kDeferred))},
    };
    giftest::File anim;
    anim.width = 200 / k;
    anim.height = 200 / k;
    anim.global = giftest::Palette(32, 6);
    anim.application = true;
    for (int i = 0; i < 12; ++i) {
        giftest::Frame f = giftest::PatternFrame(anim.width - i, anim.height - i, 32,
                                                 static_cast<unsigned>(7 + i));
        f.left = i;
        f.top = i / 2;
        f.local = giftest::Palette(32, static_cast<unsigned>(i));
        f.control = true;
        f.delay = 4;
        f.disposal = i % 4;
        anim.frames.push_back(f);
    }
    out.push_back({"animation 12 frames", giftest::Encode(anim)});
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/tcltk/tk8.6/images", ec)) {
        if (e.path().extension() != ".gif") continue;
        std::ifstream f(e.path(), std::ios::binary);
        out.push_back(
            {e.path().filename().string(), giftest::Bytes((std::istreambuf_iterator<char>(f)),
                                                          std::istreambuf_iterator<char>())});
    }
    return out;
}

std::size_t OursDecode(const giftest::Bytes& bytes) {
    GifReader r;
    if (!r.Open(bytes)) return 0;
    std::size_t pixels = 0;
    GifFrame f;
    for (GifNext n; (n = r.Next(&f)) == GifNext::kFrame || n == GifNext::kSkipped;)
        pixels += f.decoded;
    return pixels;
}

// The same indices on both sides, frame by frame.
void Check(const Sample& s) {
    std::vector<giflibpeer::Frame> want;
    if (!giflibpeer::Decode(s.bytes, &want)) Fail(s.name + ": giflib refuses it");
    GifReader r;
    if (!r.Open(s.bytes)) Fail(s.name + ": refused");
    for (const giflibpeer::Frame& w : want) {
        GifFrame f;
        if (r.Next(&f) != GifNext::kFrame || f.pixels != w.pixels)
            Fail(s.name + ": frames differ from giflib's");
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void DecodeSet(benchmark::State& state) {
    const std::vector<Sample> samples = Samples();
    double bytes = 0, pixels = 0;
    for (const Sample& s : samples) {
        Check(s);
        bytes += static_cast<double>(s.bytes.size());
        pixels += static_cast<double>(OursDecode(s.bytes));
    }
    // Each round decodes the set this often, so that a round is well above
    // the clock's tick.
    const int repeat = Smoke() ? 1 : 20;
    for (auto _ : state) {
        std::vector<double> ours, peer, ratio;
        std::size_t sink = 0;
        for (int r = 0; r < kRounds; ++r) {
            const Stopwatch t0;
            for (int i = 0; i < repeat; ++i)
                for (const Sample& s : samples)
                    sink += OursDecode(s.bytes);
            ours.push_back(std::max(t0.Stop().cpu, 1e-9));
            const Stopwatch t1;
            for (int i = 0; i < repeat; ++i)
                for (const Sample& s : samples)
                    sink += giflibpeer::DecodePixels(s.bytes);
            peer.push_back(std::max(t1.Stop().cpu, 1e-9));
            ratio.push_back(peer.back() / ours.back());
        }
        benchmark::DoNotOptimize(sink);
        const double mo = Median(ours) / repeat, mp = Median(peer) / repeat;
        const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
        state.SetIterationTime(mo);
        state.counters["ours_ms"] = mo * 1e3;
        state.counters["giflib_ms"] = mp * 1e3;
        state.counters["giflib/ours_min"] = *low;
        state.counters["giflib/ours_max"] = *high;
        std::printf(
            "%zu files, %.1f MB, %.1f Mpixels: ours %.3f ms (%.0f Mpixels/s)   giflib %.3f ms "
            "(%.0f Mpixels/s)   giflib/ours %.2f-%.2fx\n",
            samples.size(), bytes / 1e6, pixels / 1e6, mo * 1e3, pixels / mo / 1e6, mp * 1e3,
            pixels / mp / 1e6, *low, *high);
        std::fflush(stdout);
    }
}

BENCHMARK(DecodeSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
