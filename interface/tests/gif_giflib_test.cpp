// The GIF decoder beside giflib on real files: the images the Tk package
// installs (an interlaced one, GIF87a ones, ones with extension blocks),
// read through an object store as the controls read them, and files made
// from their pixels (interlaced, literal codes, a table left full,
// animations with local tables), compared frame by frame and pixel by pixel
// through the palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/tests/temp_dir.h"
#include "interface/images/bin_store.h"
#include "interface/images/gif_decoder.h"
#include "interface/images/gif_images.h"
#include "interface/tests/gif_writer.h"
#include "interface/tests/giflib_peer.h"

namespace {

namespace fs = std::filesystem;
using giftest::Bytes;

// Checks GifReader by decoding the same bytes with giflib and requiring the same geometry, indices
// and colours, so no expected images are kept here. Both tests start from the installed files and
// end in ExpectSameAsGiflib. The first imports the files into a store, closes it and reads them
// back by key. The second takes each chosen file's first frame from giflib, writes it again
// through giftest::Encode in several forms, and compares those.
const char* const kTkImages = "/usr/share/tcltk/tk8.6/images";

// A directory that cannot be opened gives an empty list instead of an exception, so callers must
// check the size before relying on the files.
std::vector<fs::path> InstalledGifs() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kTkImages, ec))
        if (e.path().extension() == ".gif") out.push_back(e.path());
    // Directory order is unspecified; sorting gives the same order of files on every run.
    std::sort(out.begin(), out.end());
    return out;
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Swaps the lowest and third bytes, leaves green in place and drops the top byte, to match
// giflib's 0xRRGGBB: 0x00332211 becomes 0x112233.
std::uint32_t Rgb(std::uint32_t canvas) {
    return ((canvas & 0xFF) << 16) | (canvas & 0xFF00) | ((canvas >> 16) & 0xFF);
}

// Our frames against giflib's, pixel by pixel through each side's palette.
void ExpectSameAsGiflib(const Bytes& bytes, const std::string& what) {
    std::vector<giflibpeer::Frame> want;
    // A fatal assertion returns from this helper only; the calling test goes on with its next file
    // or packing.
    ASSERT_TRUE(giflibpeer::Decode(bytes, &want)) << what;
    GifReader r;
    ASSERT_TRUE(r.Open(bytes)) << what;
    std::vector<GifFrame> got;
    // Any other result than a frame, the end or a rejection just asks again. A rejection fails the
    // check but still leaves the frames read so far to be compared.
    for (;;) {
        GifFrame f;
        const GifNext n = r.Next(&f);
        if (n == GifNext::kFrame) got.push_back(std::move(f));
        if (n == GifNext::kEnd || n == GifNext::kRejected) {
            EXPECT_EQ(n, GifNext::kEnd) << what;
            break;
        }
    }
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const GifFrame& g = got[i];
        const giflibpeer::Frame& w = want[i];
        const std::string at = what + " frame " + std::to_string(i + 1);
        EXPECT_TRUE(g.complete()) << at;
        // The sizes are fatal because the pixel loop indexes both vectors with one counter; a
        // wrong position is reported and the pixels are still compared.
        ASSERT_EQ(g.width, w.width) << at;
        ASSERT_EQ(g.height, w.height) << at;
        EXPECT_EQ(g.left, w.left) << at;
        EXPECT_EQ(g.top, w.top) << at;
        ASSERT_EQ(g.pixels.size(), w.pixels.size()) << at;
        // Counted rather than asserted one by one, so a bad frame gives one failure with its
        // number of wrong pixels.
        std::size_t differ = 0;
        for (std::size_t k = 0; k < g.pixels.size(); ++k) {
            const std::uint8_t index = w.pixels[k];
            // Index first, colour second: an index beyond giflib's table is compared by its number
            // alone, which also keeps the colour lookup in range.
            if (g.pixels[k] != index ||
                (index < w.colours.size() && Rgb(g.palette[index]) != w.colours[index]))
                ++differ;
        }
        EXPECT_EQ(differ, 0u) << at;
    }
}

TEST(GifBesideGiflib, InstalledImagesReadThroughAnObjectStore) {
    const std::vector<fs::path> files = InstalledGifs();
    ASSERT_GE(files.size(), 5u) << "the Tk package's images (./setup installs tk8.6)";
    testfs::WorkDir dir("gifstore");
    fs::create_directory("Images");
    {
        // The inner scope releases the store before the reads below, which name only a key and
        // open the stored images themselves.
        BinStorePtr store(BinStoreCreate(kGifImageStore));
        ASSERT_NE(store, nullptr);
        for (const fs::path& p : files) {
            fs::copy_file(p, fs::path("Images") / p.filename());
            const std::string name = "Images\\" + p.filename().string();
            ASSERT_EQ(BinStoreImport(store.get(), name.c_str()), 0) << name;
        }
    }
    bool interlaced = false, gif87 = false;
    for (const fs::path& p : files) {
        // Imported with the extension, read without it: Images\logo64.gif goes in and
        // Images\logo64 is asked for.
        const std::string key = "Images\\" + p.stem().string();
        Bytes bytes;
        ASSERT_TRUE(GifReadImageFile(key.c_str(), key.size(), &bytes)) << key;
        EXPECT_EQ(bytes, ReadFile(p)) << key;
        ExpectSameAsGiflib(bytes, p.filename().string());
        gif87 = gif87 || std::string(bytes.begin(), bytes.begin() + 6) == "GIF87a";
        // The comparison returns nothing, so a second reader takes the first frame again just for
        // its interlaced flag.
        GifReader r;
        GifFrame f;
        ASSERT_TRUE(r.Open(bytes));
        if (r.Next(&f) == GifNext::kFrame) interlaced = interlaced || f.interlaced;
    }
    EXPECT_TRUE(interlaced) << "no interlaced image among them";
    EXPECT_TRUE(gif87) << "no GIF87a image among them";
}

TEST(GifBesideGiflib, FilesMadeFromTheInstalledImages) {
    const std::vector<fs::path> all = InstalledGifs();
    ASSERT_GE(all.size(), 5u) << "the Tk package's images (./setup installs tk8.6)";
    // A few of them (the interlaced one among them) keep the test short.
    std::vector<fs::path> files;
    for (const fs::path& p : all)
        if (p.filename() == "tai-ku.gif" || p.filename() == "logo64.gif" ||
            p.filename() == "pwrdLogo75.gif")
            files.push_back(p);
    // Fails if any of the three names is not installed, rather than quietly testing fewer.
    ASSERT_EQ(files.size(), 3u);
    for (const fs::path& p : files) {
        std::vector<giflibpeer::Frame> source;
        ASSERT_TRUE(giflibpeer::Decode(ReadFile(p), &source));
        ASSERT_FALSE(source.empty());
        const giflibpeer::Frame& s = source[0];
        giftest::File file;
        file.width = s.width;
        file.height = s.height;
        file.global = s.colours;
        giftest::Frame f;
        f.width = s.width;
        f.height = s.height;
        // giflib has already put interlaced rows in place, so these are top row first, as the
        // writer expects even when it is to interlace them again.
        f.pixels = s.pixels;
        const std::string name = p.filename().string();
        for (giftest::Packing packing :
             {giftest::Packing::kTable, giftest::Packing::kLiteral, giftest::Packing::kDeferred}) {
            for (bool interlace : {false, true}) {
                f.interlaced = interlace;
                f.packing = packing;
                file.frames = {f};
                ExpectSameAsGiflib(giftest::Encode(file),
                                   name + " packing " + std::to_string(static_cast<int>(packing)) +
                                       (interlace ? " interlaced" : ""));
            }
        }
        // An animation: the image cut in four quarters at their places,
        // each with a local table of its own (the colours turned about).
        giftest::File anim = file;
        // The copy still holds the last repacked frame; only its size and global table are wanted.
        anim.frames.clear();
        anim.application = true;
        for (int q = 0; q < 4; ++q) {
            giftest::Frame part;
            // The right and lower parts take the odd pixel: a width of 5 gives parts at 0 and 2, 2
            // and 3 wide.
            part.left = (q % 2) * (s.width / 2);
            part.top = (q / 2) * (s.height / 2);
            part.width = q % 2 ? s.width - s.width / 2 : s.width / 2;
            part.height = q / 2 ? s.height - s.height / 2 : s.height / 2;
            // An image one pixel wide or high has empty first halves, which are left out.
            if (part.width == 0 || part.height == 0) continue;
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x)
                    part.pixels.push_back(s.pixels[static_cast<std::size_t>(part.top + y) *
                                                       static_cast<std::size_t>(s.width) +
                                                   static_cast<std::size_t>(part.left + x)]);
            part.local = s.colours;
            // Index i now shows the source's colour i + q, so from the second quarter on a decoder
            // using the global table or an earlier local one gives wrong colours.
            std::rotate(part.local.begin(), part.local.begin() + q, part.local.end());
            part.interlaced = q == 1;
            part.control = true;
            part.delay = 5 * q;
            // Covers disposal 0 to 3. The comparison reads no delay, disposal or transparency; it
            // shows that pixels stay plain indices whatever the control block says.
            part.disposal = q;
            part.transparent = q == 2 ? 0 : -1;
            anim.frames.push_back(part);
        }
        ExpectSameAsGiflib(giftest::Encode(anim), name + " animation");
    }
}

}  // namespace
