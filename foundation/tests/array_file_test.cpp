/*
 * Tests array data files from name packing up to slice transfers, on stores that the tests create
 * themselves. The ArrayFile fixture writes a file through ArrayFileCreate, closes it and opens it
 * again, so most tests work on what reached the disk. Its word helpers read and patch the stored
 * file directly, which lets tests check the tree layout and damage single words. Transfers are
 * compared with in-memory models, and the random slice test also with a simple word-by-word
 * reference. Calls that transfer data take a flag first or second in which 1 reads from the array
 * and 0 writes to it.
 */
#include "foundation/storage/array_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/array_file_creator.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/tests/store_test_util.h"

namespace {

// Names pack as six base-37 places with the first character highest, so this is the weight of the
// second character. Letters count from 1 and digits from 27: "AB" is (1 * 37 + 2) * 37^4, that is
// 39 * 37^4.
constexpr std::uint32_t k37_4 = 37u * 37u * 37u * 37u;

TEST(ArrayPackName, Packing) {
    struct Case {
        const char* name;
        std::uint32_t want;
    };
    // Shorter names are filled up with zero places, so "a" is 1 * 37^5. A name whose first
    // character cannot be packed gives 0, the same as the empty name.
    const Case cases[] = {
        {"AB", 39u * k37_4},
        {"ab", 39u * k37_4},
        {"a", 1u * k37_4 * 37u},
        {"abcdef", ArrayPackName("ABCDEF")},
        {"abcdefg", ArrayPackName("abcdef")},  // 7 characters: the first 6 count
        {"a-b", ArrayPackName("a")},           // packing stops at the first other character
        {"999999", 2565726408u},               // 37^6 - 1, above 2^31
        {"0", 27u * k37_4 * 37u},
        {"", 0},
        {"-x", 0},
        {"_a", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrayPackName(c.name), c.want) << c.name;
}

// A file store holding one array data file at directory entry 4.
class ArrayFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("a.vtd");
    IfsConfig* cfg = IfsConfigCreate(8, 4096);
    // Both handles start as null so that TearDown can tell what was opened when a test stops
    // early.
    IfsStore* store = nullptr;
    IfsStream* stream = nullptr;

    void SetUp() override { IfsConfigSetPoison(cfg, true); }
    void TearDown() override {
        // The stream goes before its store and the configuration last, the reverse of the order in
        // which they were set up.
        if (stream) IfsStreamClose(stream);
        if (store) {
            EXPECT_EQ(IfsClose(store, nullptr), 0);
        }
        IfsConfigFree(cfg);
    }
    // Creates the file, closes it and opens it again from disk.
    void Make(const std::vector<ArrayDef>& defs) {
        store = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(store, nullptr);
        std::uint32_t entry = 0;
        ASSERT_EQ(ArrayFileCreate(store, defs, &entry), 0);
        // The entry is checked because the stream is opened below by the literal number 4.
        ASSERT_EQ(entry, 4u);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        store = IfsOpen(path.c_str(), cfg, 0);
        ASSERT_NE(store, nullptr);
        stream = IfsStreamOpen(store, 4);
        ASSERT_NE(stream, nullptr);
    }
    // Reads n 32-bit words starting at word pos of the stream; positions stored in the file count
    // words, hence the factor 4. The checks are EXPECTs because a fatal assertion cannot be used
    // in a function that returns a value.
    std::vector<std::uint32_t> StreamWords(std::uint32_t pos, int n) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(n) * 4);
        EXPECT_GE(IfsStreamSeek(stream, 0, pos * 4, 0), 0);
        EXPECT_EQ(IfsStreamRead(stream, b.data(), n * 4), n * 4);
        return Words(b, 0, n);
    }
    // Overwrites one word of the stored file, so that later opens through the same stream meet the
    // changed value.
    void PutWord(std::uint32_t pos, std::uint32_t v) {
        std::uint8_t b[4];
        le::Put32(b, v);
        EXPECT_GE(IfsStreamSeek(stream, 0, pos * 4, 1), 0);
        ASSERT_EQ(IfsStreamWrite(stream, b, 4), 4);
    }
};

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(ArrayFile, ManyNamesWithInnerNodesAreAllFound) {
    std::vector<ArrayDef> defs;
    // The five shapes are dealt out in turn, so arrays of one to four dimensions, some with a size
    // of 1, are spread over the whole tree.
    std::vector<std::vector<std::uint32_t>> shapes = {{7}, {3, 5}, {2, 3, 4}, {1}, {4, 1, 2, 3}};
    // Names beginning with digits 4 to 9 pack to 2^31 or more: negative keys
    // (so do the few beginning with 3 from "3839kv" on; "3abc" stays below).
    const char* names[] = {"URLNAME",  "urltitle", "Hits",   "count",   "finalscore", "links",
                           "POSTINGS", "doccount", "term",   "query",   "method",     "area",
                           "level",    "engine",   "status", "avgqone", "avgqtwo",    "relevance",
                           "reldoc",   "urlsize",  "a",      "zzzzzz",  "3abc",       "4x",
                           "5",        "6a",       "7zzzzz", "8b8",     "9",          "99zz",
                           "x1",       "y22",      "q0q0",   "m",       "n1"};
    // The third member is the index i, which the test expects back in header word 2 and uses to
    // show that the right array was found.
    for (std::size_t i = 0; i < std::size(names); ++i)
        defs.push_back({names[i], shapes[i % shapes.size()], static_cast<std::uint32_t>(i)});
    Make(defs);

    // The file header points at an inner root.
    auto fh = StreamWords(0, 6);
    // Word 0 holds the format, which is 2 here, and word 5 the word position of the tree's root.
    // Word 1 of a node is 0 for an inner node. A node claiming 21 keys is refused as damaged, so
    // these 35 names cannot sit in a single leaf.
    EXPECT_EQ(fh[0], 2u);
    ASSERT_NE(fh[5], 0u);
    EXPECT_EQ(StreamWords(fh[5], 2)[1], 0u) << "the root should be an inner node";

    for (std::size_t i = 0; i < defs.size(); ++i) {
        // Each name is tried as defined, in lower case and with a tail that packing ignores. From
        // six characters on any tail is ignored, but a shorter name needs the dash to stop
        // packing: "a" with plain "tail" would be the different name "atail".
        for (const std::string& n :
             {defs[i].name, Lower(defs[i].name),
              defs[i].name + (defs[i].name.size() >= 6 ? "tail" : "-tail")}) {
            // Starting from -1 shows that a successful open really stores 0.
            int err = -1;
            IfsArray* a = IfsArrayOpen(stream, n, &err);
            ASSERT_NE(a, nullptr) << n << " error " << err;
            EXPECT_EQ(err, 0);
            const auto& sizes = defs[i].sizes;
            EXPECT_EQ(a->Dims(), static_cast<int>(sizes.size())) << n;
            std::uint32_t count = 1;
            for (std::size_t d = 0; d < sizes.size(); ++d) {
                EXPECT_EQ(a->Size(static_cast<int>(d)), sizes[d]);
                count *= sizes[d];
            }
            EXPECT_EQ(a->Count(), count);
            EXPECT_EQ(a->header[2], static_cast<std::int32_t>(i));
            // The sizes begin at header word 5, one word for each dimension, and -2 follows them.
            // For the shape {3, 5} that is word 7.
            EXPECT_EQ(a->header[5 + sizes.size()], -2);
            IfsArrayFree(a);
        }
    }
    // A root whose first key is 0, as a tree grown at its root may have: the
    // negative keys of the leftmost leaf are still found through it.
    PutWord(fh[5] + 2, 0);
    for (const char* n : {"3abc", "9", "99zz", "a", "zzzzzz", "URLNAME"}) {
        int e = -1;
        IfsArray* found = IfsArrayOpen(stream, n, &e);
        EXPECT_NE(found, nullptr) << n << " error " << e;
        IfsArrayFree(found);
    }
    // The 7-character name is found by its first 6 (and the other way round).
    int err = 0;
    IfsArray* a = IfsArrayOpen(stream, "urltit", &err);
    ASSERT_NE(a, nullptr);
    IfsArrayFree(a);
    // Absent names, including ones that fall between, before and after keys.
    for (const char* n : {"nosuch", "b", "0", "999999", "aaaaaa", "", "-", "urlnb"}) {
        EXPECT_EQ(IfsArrayOpen(stream, n, &err), nullptr) << n;
        EXPECT_EQ(err, kArrayNotFound) << n;
    }
}

TEST_F(ArrayFile, TheNamesAreListedInKeyOrderAndReadBack) {
    // Enough names for leaves chained behind an inner root.
    std::vector<ArrayDef> defs;
    // Collects the names as they should come back: lower case and cut to six characters, so number
    // 7 gives "n7abcd" and number 12 gives "n12abc".
    std::vector<std::string> want;
    for (int i = 0; i < 47; ++i) {
        const std::string name = "n" + std::to_string(i) + "abcdef";  // kept to 6 characters
        defs.push_back({name, {1}});
        want.push_back(Lower(name.substr(0, 6)));
    }
    Make(defs);
    std::vector<std::uint32_t> packed;
    ASSERT_EQ(IfsArrayList(stream, &packed), 0);
    std::vector<std::string> names;
    for (std::uint32_t p : packed) {
        names.push_back(ArrayUnpackName(p));
        EXPECT_EQ(ArrayPackName(names.back()), p);
        int err = -1;
        IfsArray* a = IfsArrayOpen(stream, names.back(), &err);
        EXPECT_NE(a, nullptr) << names.back();
        IfsArrayFree(a);
    }
    // The tree orders its keys as signed numbers, so the comparison casts before comparing.
    EXPECT_TRUE(std::is_sorted(packed.begin(), packed.end(), [](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
    }));
    // Both lists are sorted as strings because key order is a different order: packing puts digits
    // after letters, so "n1abcd" comes before "n10abc" there, while string order puts it after.
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(ArrayUnpackName(ArrayPackName("URLNAME")), "urlnam");
    EXPECT_EQ(ArrayUnpackName(ArrayPackName("a1")), "a1");
    EXPECT_EQ(ArrayUnpackName(0), "");

    // A leaf chain that comes back to itself, and a format that is none.
    const std::uint32_t root = StreamWords(0, 6)[5];
    // The values of a node start at word 22, so this reads the root's first child. Word 1 of a
    // leaf leads to the next leaf, and pointing the second leaf back at the first closes a ring.
    // The listing must report damage instead of walking round it forever.
    const std::uint32_t first_leaf = StreamWords(root + 22, 1)[0];
    const std::uint32_t second_leaf = StreamWords(first_leaf + 1, 1)[0];
    PutWord(second_leaf + 1, first_leaf);
    EXPECT_EQ(IfsArrayList(stream, &packed), kArrayDamaged);
    // The ring is still in place, so getting the format error shows that the format is judged
    // before the chain.
    PutWord(0, 3);
    EXPECT_EQ(IfsArrayList(stream, &packed), kArrayBadFormat);
}

// Fills arrays of one, two and three dimensions, reopens the store read-only and reads the
// elements back whole, by row and by plane.
TEST_F(ArrayFile, WholeArraysRowsAndPlanesSurviveReopen) {
    Make({{"one", {6}}, {"two", {3, 4}}, {"three", {2, 3, 4}}});
    std::vector<std::uint32_t> model[3];
    const char* names[] = {"one", "two", "three"};
    for (int k = 0; k < 3; ++k) {
        int err;
        IfsArray* a = IfsArrayOpen(stream, names[k], &err);
        ASSERT_NE(a, nullptr);
        // Each array gets its own thousand plus the element's index, so a word from the wrong
        // array or position is recognised: element 4 of "two" is 2004.
        model[k].resize(a->Count());
        for (std::size_t i = 0; i < model[k].size(); ++i)
            model[k][i] = static_cast<std::uint32_t>(1000 * (k + 1) + i);
        ASSERT_EQ(IfsArrayAll(a, 0, model[k].data(), model[k].size()), 0);
        IfsArrayFree(a);
    }
    // The stream must be closed before its store. Setting it to null keeps TearDown from closing
    // it a second time if one of the assertions below ends the test.
    IfsStreamClose(stream);
    stream = nullptr;
    ASSERT_EQ(IfsClose(store, nullptr), 0);
    store = IfsOpen(path.c_str(), cfg, kIfsReadOnly);
    ASSERT_NE(store, nullptr);
    stream = IfsStreamOpen(store, 4);
    ASSERT_NE(stream, nullptr);

    int err;
    IfsArray* two = IfsArrayOpen(stream, "TWO", &err);
    ASSERT_NE(two, nullptr);
    // 24 words hold the largest array read here, 2 * 3 * 4. The filler value shows later whether a
    // call has touched the buffer.
    std::vector<std::uint32_t> buf(24, 0xABCD);
    // Row i of a 3x4 array: the 3 elements with last subscript i.
    for (int i = 1; i <= 4; ++i) {
        // The first subscript varies fastest, so row i starts at element (i - 1) * 3. Row 2 is
        // elements 3 to 5, with the values 2003 to 2005.
        ASSERT_EQ(IfsArrayRow(two, 1, buf.data(), 3, i), 0);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(buf[static_cast<std::size_t>(j)],
                      model[1][static_cast<std::size_t>((i - 1) * 3 + j)]);
    }
    // Rows run from 1 to 4, so 0 and 5 lie just outside. The next two calls offer one word less
    // than needed: 2 for a row of 3, and 11 for the 12 elements.
    EXPECT_EQ(IfsArrayRow(two, 1, buf.data(), 3, 0), kArrayBefore);
    EXPECT_EQ(IfsArrayRow(two, 1, buf.data(), 3, 5), kArrayBeyond);
    EXPECT_EQ(IfsArrayRow(two, 1, buf.data(), 2, 1), kArrayBadBuffer);
    EXPECT_EQ(IfsArrayAll(two, 1, buf.data(), 11), kArrayBadBuffer);
    // A plane of a 2-dimensional array transfers nothing.
    std::fill(buf.begin(), buf.end(), 0xABCD);
    EXPECT_EQ(IfsArrayPlane(two, 1, buf.data(), buf.size(), 1, 1), 0);
    EXPECT_EQ(buf[0], 0xABCDu);
    // Writing into a read-only store fails cleanly.
    EXPECT_EQ(IfsArrayRow(two, 0, buf.data(), 3, 1), kArrayIo);
    IfsArrayFree(two);

    IfsArray* three = IfsArrayOpen(stream, "three", &err);
    ASSERT_NE(three, nullptr);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) {
            ASSERT_EQ(IfsArrayPlane(three, 1, buf.data(), 2, i, j), 0);
            // A plane fixes the last two subscripts and gives the 2 elements along the first. For
            // i = 2 and j = 3 the index is (1 + 2 * 3) * 2 = 14, so the words are 3014 and 3015.
            std::size_t at = static_cast<std::size_t>(((i - 1) + (j - 1) * 3) * 2);
            EXPECT_EQ(buf[0], model[2][at]);
            EXPECT_EQ(buf[1], model[2][at + 1]);
        }
    // The first two calls step outside one subscript each, the third offers 1 word for a plane of
    // 2.
    EXPECT_EQ(IfsArrayPlane(three, 1, buf.data(), 2, 0, 1), kArrayBefore);
    EXPECT_EQ(IfsArrayPlane(three, 1, buf.data(), 2, 1, 5), kArrayBeyond);
    EXPECT_EQ(IfsArrayPlane(three, 1, buf.data(), 1, 1, 1), kArrayBadBuffer);
    ASSERT_EQ(IfsArrayAll(three, 1, buf.data(), buf.size()), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(buf.begin(), buf.begin() + 24), model[2]);
    IfsArrayFree(three);
}

// Damages one word at a time and checks which error an open reports. With only two arrays the root
// is itself a leaf, so its values lead straight to the array headers.
TEST_F(ArrayFile, FormatAndDamageErrors) {
    Make({{"alpha", {4}}, {"beta", {2, 2}}});
    int err = 0;
    auto fh = StreamWords(0, 6);
    const std::uint32_t root = fh[5];
    const std::uint32_t hdr = StreamWords(root + 22, 1)[0];  // first leaf value: "alpha"

    // A case names the word position to patch, the value to put there and the error expected.
    // Relative to hdr, word 0 is the header length, 1 the element count, 3 the position of the
    // elements, 4 the number of dimensions, and the sizes start at 5.
    struct Case {
        const char* what;
        std::uint32_t pos, value;
        int want;
    };
    const Case cases[] = {
        {"format 3", 0, 3, kArrayBadFormat},
        {"format 0", 0, 0, kArrayBadFormat},
        {"empty tree", 5, 0, kArrayNotFound},
        {"root past the end", 5, 1u << 28, kArrayDamaged},
        {"too many keys", root, 21, kArrayDamaged},
        {"header length 3", hdr, 3, kArrayDamaged},
        {"count differs from the sizes", hdr + 1, 5, kArrayDamaged},
        {"elements past the end", hdr + 3, 1u << 20, kArrayDamaged},
        {"dimensions beyond the header", hdr + 4, 7, kArrayDamaged},
        {"size 0", hdr + 5, 0, kArrayDamaged},
    };
    for (const Case& c : cases) {
        // The old word is put back after each case and the array opened once more. This keeps
        // cases independent and shows that the patched word alone caused the error.
        std::uint32_t old = StreamWords(c.pos, 1)[0];
        PutWord(c.pos, c.value);
        IfsArray* a = IfsArrayOpen(stream, "alpha", &err);
        EXPECT_EQ(a, nullptr) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
        IfsArrayFree(a);
        PutWord(c.pos, old);
        a = IfsArrayOpen(stream, "alpha", &err);
        EXPECT_NE(a, nullptr) << c.what;
        IfsArrayFree(a);
    }
    // A node that names itself as its child: inner flag on the root leaf.
    PutWord(root + 1, 0);
    PutWord(root + 22, root);
    PutWord(root + 23, root);
    EXPECT_EQ(IfsArrayOpen(stream, "beta", &err), nullptr);
    EXPECT_EQ(err, kArrayDamaged);
}

// A stream that was just created has had nothing written to it, so the format word cannot be read;
// this counts as a bad format.
TEST(ArrayFileShort, StreamTooShortForAHeader) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    IfsStream* st = IfsStreamCreate(s);
    int err = 0;
    EXPECT_EQ(IfsArrayOpen(st, "x", &err), nullptr);
    EXPECT_EQ(err, kArrayBadFormat);
    IfsStreamClose(st);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

TEST(ArrayFileCreator, RefusesUnusableDefinitions) {
    IfsConfig* cfg = IfsConfigNew(8, 1024, 0, FileDriver());
    IfsStore* s = IfsCreate(nullptr, cfg, 0);
    std::uint32_t e = 0;
    // The refusals are, in order: an empty name, two names whose first six characters match
    // regardless of case, a size of 0, a product of 2^32 that does not fit 32 bits, and 96
    // dimensions.
    EXPECT_EQ(ArrayFileCreate(s, {{"", {1}}}, &e), -1);
    EXPECT_EQ(ArrayFileCreate(s, {{"abcdefX", {1}}, {"ABCDEF", {2}}}, &e), -1);
    EXPECT_EQ(ArrayFileCreate(s, {{"a", {3, 0}}}, &e), -1);
    EXPECT_EQ(ArrayFileCreate(s, {{"a", {65536, 65536}}}, &e), -1);
    EXPECT_EQ(ArrayFileCreate(s, {{"a", std::vector<std::uint32_t>(96, 1)}}, &e), -1);
    // No arrays: an empty tree, every lookup gives 20.
    ASSERT_EQ(ArrayFileCreate(s, {}, &e), 0);
    IfsStream* st = IfsStreamOpen(s, e);
    int err = 0;
    EXPECT_EQ(IfsArrayOpen(st, "a", &err), nullptr);
    EXPECT_EQ(err, kArrayNotFound);
    IfsStreamClose(st);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    IfsConfigFree(cfg);
}

// The slice transfer against a word-by-word reference over random shapes,
// starts, counts, extents and dimension maps.
struct SliceCase {
    std::vector<std::uint32_t> sizes;
    // start holds one 1-based subscript for each array dimension, while extents and counts have
    // one entry for each buffer dimension: its full size and how much of it is transferred.
    std::vector<std::int64_t> start, extents, counts;
    // For each array dimension, the 1-based buffer dimension it runs along, or 0 when it stays at
    // its start. A negative first entry pairs the dimensions one to one instead.
    std::vector<int> map;
};

// Reference: visits the buffer's elements in the same order (first loop
// fastest) and checks each against the array's bounds.
int ReferenceSlice(int read, const std::vector<std::uint32_t>& sizes, std::uint32_t first,
                   std::vector<std::uint32_t>& array_words, std::vector<std::uint32_t>& buffer,
                   const SliceCase& c) {
    const int d = static_cast<int>(sizes.size());
    const int nb = static_cast<int>(c.extents.size());
    // Strides are the distances in words between neighbours along a dimension, with the first
    // dimension fastest. An array of {4, 5} has strides 1 and 4 and a count of 20.
    std::vector<std::int64_t> astride(static_cast<std::size_t>(d)),
        bstride(static_cast<std::size_t>(nb));
    std::int64_t s = 1, count = 1;
    for (int i = 0; i < d; ++i) {
        astride[static_cast<std::size_t>(i)] = s;
        s *= sizes[static_cast<std::size_t>(i)];
    }
    count = s;
    s = 1;
    for (int k = 0; k < nb; ++k) {
        bstride[static_cast<std::size_t>(k)] = s;
        s *= c.extents[static_cast<std::size_t>(k)];
    }
    // (buffer dim, array dim) pairs in loop order.
    std::vector<std::pair<int, int>> loops;
    if (c.map[0] >= 0) {
        for (int i = 0; i < d; ++i)
            if (c.map[static_cast<std::size_t>(i)] != 0)
                loops.push_back({c.map[static_cast<std::size_t>(i)] - 1, i});
    } else {
        for (int k = 0; k < nb; ++k)
            loops.push_back({k, k});
    }
    std::int64_t base = 0;
    // Turns the start subscripts into a flat index: {2, 3} in a {4, 5} array gives 1 + 2 * 4 = 9.
    // When the first subscript is 0 the other starts are ignored as well and the transfer begins
    // at element 0.
    if (c.start[0] > 0)
        for (int i = 0; i < d; ++i)
            base +=
                (c.start[static_cast<std::size_t>(i)] - 1) * astride[static_cast<std::size_t>(i)];
    std::vector<std::int64_t> idx(loops.size(), 0);
    for (;;) {
        // Each index is recomputed from scratch instead of being stepped along, which keeps the
        // reference simple enough to judge the real transfer by.
        std::int64_t a = base, b = 0;
        for (std::size_t j = 0; j < loops.size(); ++j) {
            a += idx[j] * astride[static_cast<std::size_t>(loops[j].second)];
            b += idx[j] * bstride[static_cast<std::size_t>(loops[j].first)];
        }
        // Only the flat index is checked, so a subscript beyond its own size may still land on a
        // valid element of the next column. The base is the smallest index visited, so
        // kArrayBefore can only come at the first element, whereas kArrayBeyond may come after
        // some words have been transferred.
        if (a < 0) return kArrayBefore;
        if (a >= count) return kArrayBeyond;
        if (read)
            buffer[static_cast<std::size_t>(b)] = array_words[static_cast<std::size_t>(a)];
        else
            array_words[static_cast<std::size_t>(a)] = buffer[static_cast<std::size_t>(b)];
        // Advances the loop counters like an odometer: the first that stays below its count ends
        // the step, and the ones before it restart at 0. When all have run over, j reaches the end
        // and the walk is done. Without loops exactly one element is transferred.
        std::size_t j = 0;
        for (; j < loops.size(); ++j) {
            if (++idx[j] < c.counts[static_cast<std::size_t>(loops[j].first)]) break;
            idx[j] = 0;
        }
        if (j == loops.size()) break;
    }
    (void)first;
    return 0;
}

TEST_F(ArrayFile, SliceMatchesAReferenceOverRandomCases) {
    std::vector<std::vector<std::uint32_t>> shapes = {{9}, {4, 5}, {3, 4, 2}, {2, 3, 2, 3}};
    std::vector<ArrayDef> defs;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        defs.push_back({"arr" + std::to_string(i), shapes[i]});
    Make(defs);
    // A fixed seed repeats the same number sequence on every run, so the shape and round in a
    // failure message can be reproduced.
    std::mt19937 rng(12345);
    // Gives a number from lo to hi with both ends included; pick(1, 3) is 1 plus a remainder of 0
    // to 2.
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    // Counts the outcomes: success, before the array, beyond it, and anything else.
    int seen[4] = {};
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        int err;
        IfsArray* a = IfsArrayOpen(stream, defs[k].name, &err);
        ASSERT_NE(a, nullptr);
        const auto& sizes = shapes[k];
        const int d = static_cast<int>(sizes.size());
        std::vector<std::uint32_t> model(a->Count());
        for (std::size_t i = 0; i < model.size(); ++i)
            model[i] = static_cast<std::uint32_t>(rng());
        ASSERT_EQ(IfsArrayAll(a, 0, model.data(), model.size()), 0);
        for (int round = 0; round < 400; ++round) {
            SliceCase c;
            c.sizes = sizes;
            const int nb = static_cast<int>(pick(1, 3));
            // A count is drawn between 1 and its extent, so the counts are always valid and the
            // expected errors come from the array's bounds alone.
            for (int b = 0; b < nb; ++b) {
                c.extents.push_back(pick(1, 6));
                c.counts.push_back(pick(1, c.extents.back()));
            }
            // About one case in five uses the one-to-one pairing. It needs at least as many array
            // dimensions as buffer dimensions, since buffer dimension k is matched with array
            // dimension k.
            if (pick(0, 4) == 0 && nb <= d) {
                c.map.assign(static_cast<std::size_t>(d), 0);
                c.map[0] = -1;
            } else {
                // Each buffer dimension fed by at most one array dimension.
                std::vector<int> free_dims;
                for (int b = 1; b <= nb; ++b)
                    free_dims.push_back(b);
                std::shuffle(free_dims.begin(), free_dims.end(), rng);
                // Taking each number off the shuffled list as it is used keeps two array
                // dimensions from sharing a buffer dimension. Numbers left on the list are buffer
                // dimensions that no loop walks, and array dimensions given 0 stay at their start.
                for (int i = 0; i < d; ++i) {
                    if (!free_dims.empty() && pick(0, 2) != 0) {
                        c.map.push_back(free_dims.back());
                        free_dims.pop_back();
                    } else {
                        c.map.push_back(0);
                    }
                }
            }
            // Starts range from 0 to one past the size, so some cases fall just outside the array
            // at either end.
            for (int i = 0; i < d; ++i)
                c.start.push_back(pick(0, sizes[static_cast<std::size_t>(i)] + 1));
            const int read = static_cast<int>(pick(0, 1));
            std::size_t bwords = 1;
            for (auto e : c.extents)
                bwords *= static_cast<std::size_t>(e);
            // Both buffers get the same random contents, so the later comparison also notices
            // words that the transfer should have left alone.
            std::vector<std::uint32_t> buf(bwords), ref_buf(bwords);
            for (std::size_t i = 0; i < bwords; ++i)
                buf[i] = ref_buf[i] = static_cast<std::uint32_t>(rng());
            // The reference works on a copy, because a failing write may change part of it and
            // model must keep matching the stored array.
            std::vector<std::uint32_t> ref_model = model;
            int want = ReferenceSlice(read, sizes, a->First(), ref_model, ref_buf, c);
            int got = IfsArraySlice(read, a, buf.data(), buf.size(), c.start.data(),
                                    c.extents.data(), c.counts.data(), c.map.data(), nb);
            ASSERT_EQ(got, want) << "shape " << k << " round " << round;
            seen[got == 0 ? 0 : got == kArrayBefore ? 1 : got == kArrayBeyond ? 2 : 3]++;
            if (got != 0) {
                // Restore the array after a partial write.
                ASSERT_EQ(IfsArrayAll(a, 0, model.data(), model.size()), 0);
                continue;
            }
            if (read) {
                EXPECT_EQ(buf, ref_buf) << "shape " << k << " round " << round;
            } else {
                model = ref_model;
                // After a write the whole array is read back, which also reveals words written
                // outside the intended slice. The accepted contents then become the model for the
                // next round.
                std::vector<std::uint32_t> back(model.size());
                ASSERT_EQ(IfsArrayAll(a, 1, back.data(), back.size()), 0);
                ASSERT_EQ(back, model) << "shape " << k << " round " << round;
            }
        }
        IfsArrayFree(a);
    }
    // Guards the test itself: the random cases must have produced a success and both kinds of
    // bounds error, or the comparison would have proved little.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

TEST_F(ArrayFile, SliceChecksCountsAgainstTheBuffer) {
    Make({{"grid", {4, 5}}});
    int err;
    IfsArray* a = IfsArrayOpen(stream, "grid", &err);
    ASSERT_NE(a, nullptr);
    std::vector<std::uint32_t> buf(20);
    // The start at the first element is shared by all the table's cases, so they differ only in
    // extents, counts, map and buffer size.
    const std::int64_t start[] = {1, 1};
    struct Case {
        const char* what;
        std::vector<std::int64_t> extents, counts;
        std::vector<int> map;
        std::size_t words;
        int want;
    };
    // In the transposed case the array's 4 runs along the buffer's second dimension and its 5
    // along the first, so the extents are swapped to {5, 4}. In the last case the sixth column
    // would start at element 5 * 4 = 20, one past the final element.
    const Case cases[] = {
        {"fits", {4, 5}, {4, 5}, {1, 2}, 20, 0},
        {"count above its extent", {4, 5}, {5, 5}, {1, 2}, 20, kArrayBadBuffer},
        {"count 0", {4, 5}, {0, 5}, {1, 2}, 20, kArrayBadBuffer},
        {"extents larger than the buffer", {4, 6}, {4, 5}, {1, 2}, 20, kArrayBadBuffer},
        {"map past the buffer's dimensions", {4, 5}, {4, 5}, {1, 3}, 20, kArrayBadBuffer},
        {"two array dimensions on one buffer dimension",
         {4, 5},
         {4, 5},
         {1, 1},
         20,
         kArrayBadBuffer},
        {"transposed", {5, 4}, {5, 4}, {2, 1}, 20, 0},
        {"runs past the array", {4, 6}, {4, 6}, {1, 2}, 24, kArrayBeyond},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> b(c.words);
        EXPECT_EQ(IfsArraySlice(1, a, b.data(), b.size(), start, c.extents.data(), c.counts.data(),
                                c.map.data(), 2),
                  c.want)
            << c.what;
    }
    // A start before the data.
    const std::int64_t before[] = {1, 0};
    const std::int64_t ext[] = {4, 5};
    const int map[] = {1, 2};
    EXPECT_EQ(IfsArraySlice(1, a, buf.data(), buf.size(), before, ext, ext, map, 2), kArrayBefore);
    // Subscripts far outside any array.
    const std::int64_t huge[] = {INT64_MAX, INT64_MAX};
    const std::int64_t tiny[] = {1, INT64_MIN};
    EXPECT_EQ(IfsArraySlice(1, a, buf.data(), buf.size(), huge, ext, ext, map, 2), kArrayBeyond);
    EXPECT_EQ(IfsArraySlice(1, a, buf.data(), buf.size(), tiny, ext, ext, map, 2), kArrayBefore);
    // The product of these extents does not fit 64 bits either; it must be refused as too large
    // for the buffer, not wrap to a value that passes.
    const std::int64_t big_ext[] = {INT64_MAX, 2};
    EXPECT_EQ(IfsArraySlice(1, a, buf.data(), buf.size(), start, big_ext, ext, map, 2),
              kArrayBadBuffer);
    IfsArrayFree(a);
}

}  // namespace
