// Set entries of array databases on real files: the first one makes the
// streams and the name index, entries chain in definition order across a
// close and a reopen, descriptions take their closing word, and a refused
// name leaves the chain as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/page_stream.h"
#include "host/base/byte_order.h"
#include "runtime/files/array_db.h"
#include "runtime/tests/assembler.h"

namespace {

// Runs AdbAddSetEntry on a real data file and its symbol file, then checks the stored words
// themselves and not only the return values. Each test creates its database under number 1, and
// the helpers work on whatever AdbCurrent() gives, so a database must be open before they are
// called. HeaderWord reads page 1 of the symbol file, Words reads one record of a stream, and
// Chain joins the two by starting at the header's first entry and following the next positions.
class AdbSetEntriesTest : public ::testing::Test {
  protected:
    AdbSetEntriesTest()
        : path_(testing::TempDir() + "sets_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat"),
          sym_(path_.substr(0, path_.size() - 4) + ".sym") {
        // The file name comes from the test's name, so an earlier run of the same test may have
        // left both files here.
        std::remove(path_.c_str());
        std::remove(sym_.c_str());
    }
    ~AdbSetEntriesTest() override {
        // A test that stopped at a failed ASSERT still has its database open; it is closed before
        // the files are removed.
        while (AdbCurrent())
            AdbClose();
        std::remove(path_.c_str());
        std::remove(sym_.c_str());
    }

    // Words are four little-endian bytes, so word 3 starts at byte 12. A missing page is recorded
    // as a failure and reads as 0, since a fatal ASSERT cannot be used in a function that returns
    // a value.
    static std::uint32_t HeaderWord(int w) {
        const std::uint8_t* p = IfsGetPage(AdbCurrent()->sym, 1, 0);
        EXPECT_NE(p, nullptr);
        return p ? le::Get32(p + 4 * w) : 0;
    }
    // The buffer starts zeroed, so a failed read gives zeros beside the recorded failure.
    static std::vector<std::uint32_t> Words(PageStream* s, std::uint32_t at, int n) {
        std::vector<std::uint32_t> w(static_cast<std::size_t>(n));
        EXPECT_EQ(AdbReadRecord(s, at, w.data(), n), 0);
        return w;
    }
    // The element counts of the set entries, following the chain.
    static std::vector<std::uint32_t> Chain() {
        AdbHandle* h = AdbCurrent();
        std::vector<std::uint32_t> counts;
        // Position 0 ends the chain. The limit of 100 entries stops the loop if a broken chain
        // leads back into itself.
        for (std::uint32_t at = HeaderWord(adbh::kTableBase + 1); at != 0 && counts.size() < 100;) {
            const std::vector<std::uint32_t> e = Words(h->sets, at, kAdbSetEntryWords);
            counts.push_back(e[adbs::kCount]);
            at = e[adbs::kNext];
        }
        return counts;
    }

    rtasm::TestRuntime rt_;
    // path_ stays declared before sym_: members are initialised in declaration order and sym_ is
    // cut from path_.
    std::string path_, sym_;
};

TEST_F(AdbSetEntriesTest, FirstSetMakesTheStreamsAndTheIndexAndIsFirstAndLast) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    EXPECT_EQ(HeaderWord(adbh::kSetStream), 0u);
    EXPECT_EQ(HeaderWord(adbh::kTableBase), 0u) << "no name index yet";

    const std::uint32_t rows = AdbAddSetEntry("rows", 500, nullptr);
    ASSERT_NE(rows, 0u);
    EXPECT_NE(HeaderWord(adbh::kSetStream), 0u);
    EXPECT_NE(HeaderWord(adbh::kTableBase), 0u);
    // The three header words of table 0 are its name index, its first entry and its last entry;
    // with a single entry the last two are equal.
    EXPECT_EQ(HeaderWord(adbh::kTableBase + 1), rows);
    EXPECT_EQ(HeaderWord(adbh::kTableBase + 2), rows);
    const std::vector<std::uint32_t> e = Words(AdbCurrent()->sets, rows, kAdbSetEntryWords);
    EXPECT_NE(e[adbs::kName], 0u) << "its key in the name index";
    // Word 0 is compared with itself because the key's value is not fixed. The 500 stands at word
    // 2 as the count and at word 10 as the capacity.
    EXPECT_EQ(e, (std::vector<std::uint32_t>{e[0], 0, 500, 0, 0, 0, 0, 0, 0, 0, 500}));
    EXPECT_EQ(AdbLookupName("rows", 4, 0), rows);
    EXPECT_EQ(AdbLookupName("rows", 4, 1), 0u) << "not a variable";
}

TEST_F(AdbSetEntriesTest, OpenEndedSetHasTheGrowthStepAsCapacity) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    const std::uint32_t at = AdbAddSetEntry(nullptr, 0, nullptr);
    ASSERT_NE(at, 0u);
    const std::vector<std::uint32_t> e = Words(AdbCurrent()->sets, at, kAdbSetEntryWords);
    EXPECT_EQ(e[adbs::kName], 0u) << "unnamed";
    EXPECT_EQ(e[adbs::kCount], 0u);
    // A count of 0 is stored as it is; only the capacity is replaced, here by the handle's
    // page_words.
    EXPECT_EQ(e[adbs::kCapacity], static_cast<std::uint32_t>(AdbCurrent()->page_words));
    EXPECT_GT(e[adbs::kCapacity], 0u);
}

TEST_F(AdbSetEntriesTest, DescriptionsKeepTheirClosingWord) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    // A description is its length in bytes, the text packed four characters to a word with the
    // lowest byte first, and a zero word. "abcde" gives 5, "abcd", "e" and 0: four words.
    struct Case {
        const char* text;
        std::vector<std::uint32_t> words;
    } const cases[] = {
        {"abcd", {4, 0x64636261, 0}},
        {"abcde", {5, 0x64636261, 0x65, 0}},
        {"a", {1, 0x61, 0}},
        {"", {0, 0}},
    };
    AdbHandle* h = AdbCurrent();
    for (const Case& c : cases) {
        const std::uint32_t at = AdbAddSetEntry(nullptr, 2, c.text);
        ASSERT_NE(at, 0u) << c.text;
        const std::uint32_t text = Words(h->sets, at, kAdbSetEntryWords)[adbs::kDescription];
        ASSERT_NE(text, 0u);
        const int n = static_cast<int>(c.words.size());
        EXPECT_EQ(Words(h->texts, text, n), c.words) << c.text;
        // words_used is the position of the last word taken, so a four-word record at `text` ends
        // at text + 3.
        EXPECT_EQ(h->texts->words_used, text + n - 1)
            << "'" << c.text << "' takes " << n << " words";
    }
}

TEST_F(AdbSetEntriesTest, EntriesChainInDefinitionOrderAcrossReopening) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    const std::uint32_t a = AdbAddSetEntry("alpha", 3, "first");
    const std::uint32_t b = AdbAddSetEntry(nullptr, 7, nullptr);
    const std::uint32_t c = AdbAddSetEntry("gamma", 0, nullptr);
    ASSERT_TRUE(a && b && c);
    // The unnamed entry is chained like the named ones; only the name index passes it by.
    EXPECT_EQ(Chain(), (std::vector<std::uint32_t>{3, 7, 0}));
    ASSERT_EQ(AdbClose(), 0);

    ASSERT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbOk);
    EXPECT_EQ(Chain(), (std::vector<std::uint32_t>{3, 7, 0}));
    EXPECT_EQ(HeaderWord(adbh::kTableBase + 2), c);
    EXPECT_EQ(AdbLookupName("alpha", 5, 0), a);
    EXPECT_EQ(AdbLookupName("gamma", 5, 0), c);
    // A variable over a set found by name, and a set added after reopening.
    const std::uint32_t sets[] = {AdbLookupName("alpha", 5, 0)};
    const std::uint32_t v = AdbDefineVariable("price", nullptr, 1, sets);
    ASSERT_NE(v, 0u);
    // One dimension over the set of 3 elements gives 3 elements.
    EXPECT_EQ(Words(AdbCurrent()->variables, v, kAdbVariableWords)[adbv::kElements], 3u);
    const std::uint32_t d = AdbAddSetEntry("delta", 4, nullptr);
    ASSERT_NE(d, 0u);
    EXPECT_EQ(Chain(), (std::vector<std::uint32_t>{3, 7, 0, 4}));
    EXPECT_EQ(HeaderWord(adbh::kTableBase + 2), d);
}

TEST_F(AdbSetEntriesTest, RefusedNameLeavesTheChainAsItWas) {
    EXPECT_EQ(AdbAddSetEntry("none", 1, nullptr), 0u) << "no database";
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    const std::uint32_t a = AdbAddSetEntry("alpha", 3, nullptr);
    ASSERT_NE(a, 0u);
    // The second "alpha" differs in count and description, so a trace of it would show: the chain
    // would read 3, 9, or the lookup would give another position.
    EXPECT_EQ(AdbAddSetEntry("alpha", 9, "again"), 0u);
    EXPECT_EQ(Chain(), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(HeaderWord(adbh::kTableBase + 2), a);
    EXPECT_EQ(AdbLookupName("alpha", 5, 0), a);
}

}  // namespace
