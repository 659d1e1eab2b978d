// Object stores on real files: the words the stream holds, imports, reads at
// any offset, re-imports, deletes, keys in either separator, damaged files.
#include "interface/images/bin_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/page_stream.h"
#include "host/tests/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Repeatable test bytes: byte i is i * 131 + seed * 17 + i / 256, cut to 8 bits, so seed 1 starts
// 17, 148, 23. Without the i / 256 term the pattern would repeat after 256 bytes, and a read from
// the wrong block could pass unnoticed.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return b;
}

// Replaces a file that exists, which the re-import test relies on to give p.gif new content.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Words 1 and 2 of the store's data stream, read past the object store's
// own code.
std::vector<std::uint32_t> HeadWords(const std::string& bin) {
    IfsConfig* cfg = IfsConfigCreate(0, 0);
    IfsStore* s = IfsOpen(bin.c_str(), cfg, 4);
    // The filler shows up in the caller's comparison if the read never happens. The checks below
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<std::uint32_t> w(2, 0xDEAD);
    EXPECT_NE(s, nullptr);
    if (s != nullptr) {
        PageStream* ps = PageStreamOpen(s, kBinStreamEntry);
        EXPECT_NE(ps, nullptr);
        if (ps != nullptr) {
            EXPECT_EQ(PageStreamRead(ps, w.data(), 1, 2), 0);
            // Closed from the inside out: stream, then store, then the configuration the store was
            // opened with.
            PageStreamClose(ps);
        }
        EXPECT_EQ(IfsClose(s, nullptr), 0);
    }
    IfsConfigFree(cfg);
    return w;
}

Bytes ReadRange(BinStore* s, const BinObject& o, std::uint32_t offset, std::uint32_t n) {
    // Filled with a fixed byte so that positions the read leaves untouched show up against the
    // expected pattern.
    Bytes b(n, 0xEE);
    EXPECT_EQ(BinStoreRead(s, o, offset, b.data(), n), 0) << offset << "+" << n;
    return b;
}

class BinStoreTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture, and so a new working directory, for each test; the relative
    // file names below land in it.
    testfs::WorkDir dir_{"binstore"};
};

TEST_F(BinStoreTest, FreshStoreHoldsNextFreeEightAndNoObjects) {
    BinStore* s = BinStoreCreate("x.dat");  // the extension becomes .bin
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BinStoreClose(s), 0);
    EXPECT_TRUE(dir_.Exists("x.bin"));
    EXPECT_FALSE(dir_.Exists("x.dat"));
    EXPECT_EQ(HeadWords(dir_ / "x.bin"), (std::vector<std::uint32_t>{8, 0}));
    // Any extension, or none, names the same file.
    BinStorePtr again(BinStoreOpen("x"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BinStoreNextFree(again.get()), 8u);
    EXPECT_EQ(BinStoreCount(again.get()), 0u);
    EXPECT_TRUE(BinStoreList(again.get()).empty());
}

TEST_F(BinStoreTest, ImportsSurviveReopenWordForWord) {
    const Bytes a = Pattern(5, 1), b = Pattern(4096, 2), c = Pattern(10001, 3);
    WriteFile("a.gif", a);
    WriteFile("b.gif", b);
    WriteFile("c.gif", c);
    {
        // The inner block closes the store before HeadWords opens the same file by itself.
        BinStorePtr s(BinStoreCreate("Images"));
        ASSERT_NE(s, nullptr);
        for (const char* f : {"a.gif", "b.gif", "c.gif"})
            ASSERT_EQ(BinStoreImport(s.get(), f), 0) << f;
    }
    // 5 bytes take 2 words, 4096 take 1024, 10001 take 2501.
    EXPECT_EQ(HeadWords(dir_ / "Images.bin"), (std::vector<std::uint32_t>{8 + 2 + 1024 + 2501, 3}));
    BinStorePtr s(BinStoreOpen("Images.bin"));
    ASSERT_NE(s, nullptr);
    struct Want {
        const char* name;
        std::uint32_t start;
        const Bytes* bytes;
    };
    // Objects lie back to back in whole words: 8 + 2 = 10, then 10 + 1024 = 1034, and the next
    // free word is 1034 + 2501 = 3535.
    const Want wants[] = {{"a.gif", 8, &a}, {"b.gif", 10, &b}, {"c.gif", 1034, &c}};
    const std::vector<BinEntry> list = BinStoreList(s.get());
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Want& w = wants[i];
        EXPECT_EQ(list[i].name, w.name);
        std::uint32_t size = 0;
        // This form returns the start word, or -1 when the name is unknown; the BinObject form
        // below returns true or false.
        EXPECT_EQ(BinStoreFind(s.get(), w.name, &size), w.start) << w.name;
        EXPECT_EQ(size, w.bytes->size()) << w.name;
        BinObject o;
        ASSERT_TRUE(BinStoreFind(s.get(), w.name, &o));
        const Bytes& want = *w.bytes;
        const std::uint32_t n = static_cast<std::uint32_t>(want.size());
        EXPECT_EQ(ReadRange(s.get(), o, 0, n), want) << w.name;
        EXPECT_EQ(ReadRange(s.get(), o, n - 1, 1), Bytes{want.back()}) << w.name;
        if (n > 7) {
            // One byte at offset 6 comes from the object's second word.
            EXPECT_EQ(ReadRange(s.get(), o, 6, 1), Bytes{want[6]}) << w.name;
            // Starts on the last byte of a word and runs to the object's end, so an unaligned read
            // has to cross words.
            EXPECT_EQ(ReadRange(s.get(), o, 3, n - 3), Bytes(want.begin() + 3, want.end()));
        }
        Bytes all;
        ASSERT_TRUE(BinStoreReadAll(s.get(), o, &all));
        EXPECT_EQ(all, want);
    }
}

TEST_F(BinStoreTest, ReadsStayInsideTheirObject) {
    // 996 bytes from word 8 end exactly with the stream's first 1024-byte
    // page: the last byte is there to read, nothing after it.
    WriteFile("edge.gif", Pattern(996, 4));
    WriteFile("next.gif", Pattern(8, 5));
    BinStorePtr s(BinStoreCreate("edge"));
    ASSERT_EQ(BinStoreImport(s.get(), "edge.gif"), 0);
    // Closed by itself first: in s.reset(BinStoreOpen(...)) alone, the open would run before the
    // old store is released.
    s.reset();
    s.reset(BinStoreOpen("edge", true));
    BinObject o;
    ASSERT_TRUE(BinStoreFind(s.get(), "edge.gif", &o));
    // 996 bytes are 249 words, 8 to 256. Stream words count from 1, so 256 is the last on a page
    // of 256 words and 257 the first one beyond it.
    EXPECT_EQ(o.start + (o.size + 3) / 4, 257u);
    EXPECT_EQ(ReadRange(s.get(), o, 995, 1), Bytes{Pattern(996, 4).back()});
    std::uint8_t byte = 0;
    // Valid offsets are 0 to 995; an offset equal to the size is refused even for one byte.
    EXPECT_EQ(BinStoreRead(s.get(), o, 996, &byte, 1), -1);
    EXPECT_EQ(BinStoreRead(s.get(), o, 0, nullptr, 1), -1);
    EXPECT_EQ(BinStoreRead(nullptr, o, 0, &byte, 1), -1);
    // An object the stream does not hold (a damaged index) is not read.
    EXPECT_EQ(BinStoreRead(s.get(), BinObject{250, 100}, 0, &byte, 1), -1);
    // The object above would cover words 250 to 274, past the last word, 256. This one starts at
    // word 3, before word 8 where the first object goes, and is refused though the stream holds
    // that word.
    EXPECT_EQ(BinStoreRead(s.get(), BinObject{3, 4}, 0, &byte, 1), -1);
    // Nothing past an object's size is read, though the next one lies there.
    {
        WriteFile("ten.gif", Pattern(10, 6));
        BinStorePtr two(BinStoreCreate("two"));
        ASSERT_EQ(BinStoreImport(two.get(), "ten.gif"), 0);
        ASSERT_EQ(BinStoreImport(two.get(), "next.gif"), 0);
        BinObject ten;
        ASSERT_TRUE(BinStoreFind(two.get(), "ten.gif", &ten));
        std::uint8_t bytes[8] = {};
        EXPECT_EQ(BinStoreRead(two.get(), ten, 10, bytes, 1), -1);
        // 4 + 7 = 11 passes the size of 10, while 4 + 6 below ends exactly on it.
        EXPECT_EQ(BinStoreRead(two.get(), ten, 4, bytes, 7), -1);
        // In 32 bits this offset plus 2 wraps round to 1, which must not pass as in range.
        EXPECT_EQ(BinStoreRead(two.get(), ten, 0xFFFFFFFF, bytes, 2), -1);
        EXPECT_EQ(BinStoreRead(two.get(), ten, 4, bytes, 6), 0);
    }
    // A store opened for reading takes no imports.
    EXPECT_EQ(BinStoreImport(s.get(), "next.gif"), -1);
    EXPECT_EQ(BinStoreDelete(s.get(), "edge.gif"), -1);
}

TEST_F(BinStoreTest, ReimportPointsAtTheNewDataAndDeleteHidesTheObject) {
    WriteFile("p.gif", Pattern(10, 6));
    WriteFile("q.gif", Pattern(20, 7));
    BinStorePtr s(BinStoreCreate("Images"));
    ASSERT_EQ(BinStoreImport(s.get(), "p.gif"), 0);
    ASSERT_EQ(BinStoreImport(s.get(), "q.gif"), 0);
    WriteFile("p.gif", Pattern(30, 8));
    ASSERT_EQ(BinStoreImport(s.get(), "p.gif"), 0);
    EXPECT_EQ(BinStoreCount(s.get()), 2u);
    s.reset();
    s.reset(BinStoreOpen("Images"));
    BinObject o;
    ASSERT_TRUE(BinStoreFind(s.get(), "p.gif", &o));
    // The new data goes after the old: the first p.gif took 3 words for 10 bytes and q.gif 5 for
    // 20, so it starts at word 16. The old words are not reused, and the count stays 2 because the
    // name is the same.
    EXPECT_EQ(o.start, 8u + 3 + 5);
    EXPECT_EQ(ReadRange(s.get(), o, 0, 30), Pattern(30, 8));

    EXPECT_EQ(BinStoreDelete(s.get(), "p.gif"), 0);
    EXPECT_FALSE(BinStoreFind(s.get(), "p.gif", &o));
    EXPECT_EQ(BinStoreDelete(s.get(), "p.gif"), -1);
    EXPECT_EQ(BinStoreDelete(s.get(), "none.gif"), -1);
    ASSERT_EQ(BinStoreList(s.get()).size(), 1u);
    EXPECT_EQ(BinStoreList(s.get())[0].name, "q.gif");
    EXPECT_EQ(BinStoreCount(s.get()), 1u);
    s.reset();
    s.reset(BinStoreOpen("Images"));
    // The deletion was written to the file, not just held by the open store.
    EXPECT_FALSE(BinStoreFind(s.get(), "p.gif", &o));
    // Imported again, it is back.
    ASSERT_EQ(BinStoreImport(s.get(), "p.gif"), 0);
    ASSERT_TRUE(BinStoreFind(s.get(), "p.gif", &o));
    EXPECT_EQ(ReadRange(s.get(), o, 0, 30), Pattern(30, 8));
    EXPECT_EQ(BinStoreCount(s.get()), 2u);
}

TEST_F(BinStoreTest, EitherSeparatorNamesOneObject) {
    std::filesystem::create_directory("Images");
    WriteFile("Images/Slider1.gif", Pattern(12, 9));
    BinStorePtr s(BinStoreCreate("Images"));
    // The file was made with a forward slash, so the import must open it from the backslash form
    // too.
    ASSERT_EQ(BinStoreImport(s.get(), "Images\\Slider1.gif"), 0);
    BinObject o;
    ASSERT_TRUE(BinStoreFind(s.get(), "Images\\Slider1.gif", &o));
    EXPECT_EQ(o.size, 12u);
    ASSERT_TRUE(BinStoreFind(s.get(), "Images/Slider1.gif", &o));
    EXPECT_EQ(BinStoreList(s.get())[0].name, "Images/Slider1.gif");
    // Imported again through the other form, it stays one object.
    ASSERT_EQ(BinStoreImport(s.get(), "Images/Slider1.gif"), 0);
    EXPECT_EQ(BinStoreList(s.get()).size(), 1u);
}

TEST_F(BinStoreTest, RefusesWhatItCannotDo) {
    EXPECT_EQ(BinStoreCreate(nullptr), nullptr);
    EXPECT_EQ(BinStoreOpen(nullptr), nullptr);
    EXPECT_EQ(BinStoreOpen("absent"), nullptr);
    EXPECT_EQ(BinStoreClose(nullptr), -1);
    BinStorePtr s(BinStoreCreate("Images"));
    EXPECT_EQ(BinStoreImport(s.get(), "missing.gif"), -1);
    EXPECT_EQ(BinStoreImport(s.get(), nullptr), -1);
    EXPECT_EQ(BinStoreImport(nullptr, "x"), -1);
    std::uint32_t size = 0;
    EXPECT_EQ(BinStoreFind(s.get(), "missing.gif", &size), -1);
    EXPECT_EQ(BinStoreFind(s.get(), nullptr, &size), -1);
    EXPECT_EQ(BinStoreFind(s.get(), "", &size), -1);
    // The failed imports above left neither an entry nor used words behind.
    EXPECT_EQ(BinStoreCount(s.get()), 0u);
    EXPECT_EQ(BinStoreNextFree(s.get()), 8u);
    // An empty file is an object of no words.
    WriteFile("empty.gif", {});
    ASSERT_EQ(BinStoreImport(s.get(), "empty.gif"), 0);
    BinObject o;
    ASSERT_TRUE(BinStoreFind(s.get(), "empty.gif", &o));
    EXPECT_EQ(o.size, 0u);
    // Starts with one byte to show that reading an empty object clears the vector.
    Bytes all{1};
    EXPECT_TRUE(BinStoreReadAll(s.get(), o, &all));
    EXPECT_TRUE(all.empty());
}

TEST_F(BinStoreTest, DamagedFilesDoNotOpen) {
    WriteFile("a.gif", Pattern(100, 1));
    {
        BinStorePtr s(BinStoreCreate("good"));
        ASSERT_EQ(BinStoreImport(s.get(), "a.gif"), 0);
    }
    const auto good = std::filesystem::file_size("good.bin");
    // The garbage has the length of a good store, so the refusal must come from its content.
    WriteFile("garbage.bin", Pattern(static_cast<std::size_t>(good), 11));
    EXPECT_EQ(BinStoreOpen("garbage"), nullptr);
    WriteFile("empty.bin", {});
    EXPECT_EQ(BinStoreOpen("empty"), nullptr);
    // A store of another layout (a plain paged store) is no object store.
    IfsConfig* cfg = IfsConfigCreate(0, 0);
    IfsStore* plain = IfsCreate("plain.bin", cfg, 0);
    ASSERT_NE(plain, nullptr);
    // Has to close without error, so that the refusal below comes from the layout and not from a
    // half-written file.
    ASSERT_EQ(IfsClose(plain, nullptr), 0);
    IfsConfigFree(cfg);
    EXPECT_EQ(BinStoreOpen("plain"), nullptr);
}

}  // namespace
