// Array databases on real files: created, filled, closed and reopened;
// word lists across their page boundaries; the object cache's eviction;
// handles and units; and damaged files refused.
#include "runtime/files/array_db.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_table.h"
#include "host/base/byte_order.h"
#include "runtime/files/file_units.h"
#include "runtime/tests/assembler.h"

namespace {

// Takes array databases through creation, definition, closing and reopening, and compares what
// comes back with what was put in. AdbCreate and AdbOpen make a database current, later calls work
// on that one, and AdbClose ends it, so the order of these calls decides which file a helper
// touches. AddSet, Record and List need a current database, while PatchHeader opens the symbol
// file by itself and needs the database closed. Streams with the definitions lie in the symbol
// file, word lists and cached objects in the data file.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Each test gets its own file names, built from the test's name, and a second pair ending in "2"
// for a second database.
class ArrayDbTest : public ::testing::Test {
  protected:
    ArrayDbTest() {
        base_ = testing::TempDir() + "adb_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = base_ + ".dat";
        sym_ = base_ + ".sym";
        Remove();
    }
    ~ArrayDbTest() override {
        // Units go first because closing a unit can close a database. The loop then closes what is
        // still current, the reset drops the databases that are held but not current, and only
        // then are the files removed.
        UnitCloseAll();
        while (AdbCurrent())
            AdbClose();
        rt_->adb.reset();
        Remove();
    }
    void Remove() {
        for (const std::string& p : {path_, sym_, base_ + "2.dat", base_ + "2.sym"})
            std::remove(p.c_str());
    }

    // A set entry of `count` elements in the set-definition stream; its
    // position.
    std::uint32_t AddSet(std::uint32_t count) {
        AdbHandle* h = AdbCurrent();
        // Defining an unnamed variable without dimensions is only a means to get the streams. It
        // stays as the first variable, so in a test that calls AddSet the chain does not begin
        // with the variable the test defines itself.
        if (!h->sets) AdbDefineVariable(nullptr, nullptr, 0, nullptr);  // makes the streams
        // The entry is written straight into the stream: it has no name, is not linked to other
        // sets, and the header's first and last set words stay 0. Variables refer to it by
        // position alone.
        std::uint32_t entry[kAdbSetEntryWords] = {0, 0, count, 0, 0, 0, 0, 0, 0, 0, count};
        const std::uint32_t at = PageStreamReserveWords(h->sets, kAdbSetEntryWords);
        EXPECT_NE(at, 0u);
        EXPECT_EQ(PageStreamWrite(h->sets, entry, at, kAdbSetEntryWords), 0);
        return at;
    }
    std::vector<std::uint32_t> Record(PageStream* s, std::uint32_t at, int n) {
        std::vector<std::uint32_t> w(static_cast<std::size_t>(n));
        EXPECT_EQ(AdbReadRecord(s, at, w.data(), n), 0);
        return w;
    }
    std::vector<std::uint32_t> List(std::uint32_t head) {
        AdbHandle* h = AdbCurrent();
        // A list's first word is its length, and its elements are numbered from 1. An empty list
        // is returned without a read.
        std::vector<std::uint32_t> out(AdbPageFirstWord(h->data, head));
        if (!out.empty()) {
            EXPECT_EQ(AdbListRead(h->data, head, 1, out.data(), static_cast<int>(out.size())), 0);
        }
        return out;
    }
    // Changes word w of the symbol file's page 1 of a closed database.
    void PatchHeader(int w, std::uint32_t value) {
        // The store is closed before its config is freed, since it was opened under it. A failed
        // ASSERT leaves only this helper, and the test goes on.
        IfsConfig* c = IfsConfigCreate(0, 0);
        IfsStore* s = IfsOpen(sym_.c_str(), c, 0);
        ASSERT_NE(s, nullptr);
        // The last argument is 1 because the page is changed; the places that only look at a page
        // pass 0.
        std::uint8_t* p = IfsGetPage(s, 1, 1);
        ASSERT_NE(p, nullptr);
        le::Put32(p + 4 * w, value);
        EXPECT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(c);
    }

    rtasm::TestRuntime rt_;
    std::string base_, path_, sym_;
};

TEST_F(ArrayDbTest, CreateDefineCloseReopen) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    EXPECT_TRUE(Exists(path_));
    EXPECT_TRUE(Exists(sym_)) << "the symbol file beside it";
    const std::uint32_t five = AddSet(5);
    const std::uint32_t three = AddSet(3);
    const std::uint32_t sets[] = {five, three};
    const std::uint32_t price = AdbDefineVariable("price", "Price of each item", 2, sets);
    ASSERT_NE(price, 0u);
    const std::uint32_t count = AdbDefineVariable("count", nullptr, 1, sets);
    ASSERT_NE(count, 0u);
    // This is the unnamed variable made by the first AddSet, not "price".
    const std::uint32_t first = AdbCurrent()->first[1];
    ASSERT_EQ(AdbClose(), 0);
    EXPECT_EQ(AdbCurrent(), nullptr);

    ASSERT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbOk);
    AdbHandle* h = AdbCurrent();
    EXPECT_EQ(h->last[1], count);
    EXPECT_EQ(h->first[1], first);
    EXPECT_EQ(AdbLookupName("price", 5, 1), price);
    EXPECT_EQ(AdbLookupName("count", 5, 1), count);
    EXPECT_EQ(AdbLookupName("nothing", 7, 1), 0u);
    EXPECT_EQ(AdbLookupName("price", 5, 0), 0u) << "table 0 has no names";
    const std::vector<std::uint32_t> rec = Record(h->variables, price, kAdbVariableWords);
    // The element count is the product of the set counts, 5 * 3.
    EXPECT_EQ(rec[adbv::kElements], 15u);
    EXPECT_EQ(rec[adbv::kDims], 2u);
    EXPECT_EQ(rec[adbv::kFirstSet], five);
    EXPECT_EQ(rec[adbv::kFirstSet + 1], three);
    EXPECT_EQ(rec[adbv::kSetLists], 1u);
    EXPECT_NE(rec[adbv::kNameRecord], 0u);
    EXPECT_EQ(rec[adbv::kNext], count) << "chained in definition order";
    EXPECT_EQ(Record(h->variables, count, kAdbVariableWords)[adbv::kElements], 5u);
    const std::string text = "Price of each item";
    // The text has 18 characters: (18 - 1) / 4 + 2 = 6, one word for the length and five for the
    // text. The closing word is not read.
    const std::vector<std::uint32_t> desc =
        Record(h->texts, rec[adbv::kDescription], static_cast<int>((text.size() - 1) / 4 + 2));
    EXPECT_EQ(desc[0], text.size());
    EXPECT_EQ(std::memcmp(&desc[1], text.data(), 4), 0);
    // Each set keeps the list of its variables in the data file.
    const std::uint32_t list = Record(h->sets, five, kAdbSetEntryWords)[adbs::kVariables];
    // Both variables run over the set of five and are listed in the order they were defined.
    EXPECT_EQ(List(list), (std::vector<std::uint32_t>{price, count}));
}

TEST_F(ArrayDbTest, DefinitionsThatFail) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    const std::uint32_t s = AddSet(4);
    const std::uint32_t sets[] = {s, s};
    const std::uint32_t twice = AdbDefineVariable("square", nullptr, 2, sets);
    ASSERT_NE(twice, 0u);
    // A set may serve more than one dimension: 4 * 4 = 16.
    EXPECT_EQ(Record(AdbCurrent()->variables, twice, kAdbVariableWords)[adbv::kElements], 16u);
    EXPECT_EQ(List(Record(AdbCurrent()->sets, s, kAdbSetEntryWords)[adbs::kVariables]),
              (std::vector<std::uint32_t>{twice, twice}))
        << "one list for the set, the variable in it for each dimension";
    EXPECT_EQ(AdbDefineVariable("square", nullptr, 0, nullptr), 0u) << "the name is taken";
    const std::uint32_t beyond[] = {99999};
    EXPECT_EQ(AdbDefineVariable("x", nullptr, 1, beyond), 0u) << "no such set";
    // Every position in the list is a valid set, so only the number of dimensions, one above the
    // limit, can be the reason for the refusal.
    std::vector<std::uint32_t> many(kAdbMaxDims + 1, s);
    EXPECT_EQ(AdbDefineVariable("y", nullptr, static_cast<int>(many.size()), many.data()), 0u);
    EXPECT_EQ(AdbDefineVariable("z", nullptr, -1, nullptr), 0u);
    // The refused second "square" has not replaced the first in the name index.
    EXPECT_EQ(AdbLookupName("square", 6, 1), twice);
    AdbClose();
    EXPECT_EQ(AdbDefineVariable("w", nullptr, 0, nullptr), 0u) << "no current database";
}

TEST_F(ArrayDbTest, WordListBoundaries) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    IfsStore* data = AdbCurrent()->data;
    // Page size in words. The head page keeps the length in word 0 and the overflow list in word
    // 1, so element k lies at word k + 1 and P - 2 elements fit. With 4096-byte pages that would
    // be 1022 of 1024 words.
    const std::uint32_t P = static_cast<std::uint32_t>(IfsPageSize(data) / 4);
    const std::uint32_t head = AdbListCreate(data);
    ASSERT_NE(head, 0u);
    EXPECT_EQ(AdbPageFirstWord(data, head), 0u);
    // Each element holds its own number, so a word read from a wrong place gives itself away.
    std::vector<std::uint32_t> words(P - 2);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = i + 1;
    ASSERT_EQ(AdbListAppend(data, head, words.data(), static_cast<int>(words.size())), 0);
    // Element P - 2 is the last word of the head page.
    std::uint8_t* last = AdbTreeWalk(data, head, P - 2);
    ASSERT_NE(last, nullptr);
    // Word P - 1 is the page's last, at byte 4 * (P - 1).
    EXPECT_EQ(last, IfsGetPage(data, head, 0) + 4 * (P - 1));
    EXPECT_EQ(AdbTreeWalk(data, head, P - 1), nullptr) << "not there yet";
    const std::uint32_t next = P - 1;
    // This one element no longer fits the head page and makes the list grow its first overflow
    // page.
    ASSERT_EQ(AdbListAppend(data, head, &next, 1), 0);
    // Element P - 1 is the first word of the first overflow page.
    std::uint8_t* first = AdbTreeWalk(data, head, P - 1);
    ASSERT_NE(first, nullptr);
    std::uint32_t overflow_list = 0, page = 0;
    ASSERT_EQ(AdbListRead(data, head, 1, &page, 1), 0);
    // Word 1 of the head page names a second list, whose elements are the numbers of the overflow
    // pages. An overflow page has no header: its elements begin at word 0.
    overflow_list = le::Get32(IfsGetPage(data, head, 0) + 4);
    ASSERT_NE(overflow_list, 0u);
    ASSERT_EQ(AdbListRead(data, overflow_list, 1, &page, 1), 0);
    EXPECT_EQ(AdbTreeWalk(data, head, P - 1), IfsGetPage(data, page, 0));
    EXPECT_EQ(le::Get32(AdbTreeWalk(data, head, P - 1)), P - 1);
}

TEST_F(ArrayDbTest, LargeListsReadBackAfterReopening) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    IfsStore* data = AdbCurrent()->data;
    const std::uint32_t head = AdbListCreate(data);
    // Pieces of 1, 4, 13, 40, 121, 364, 96 and so on elements are appended, so page boundaries
    // fall at varying places within a piece; the last piece is cut to what is left.
    const int n = 100000;
    std::vector<std::uint32_t> words;
    // The multiplier is odd and the product wraps at 32 bits, so each index gives a different word
    // and a misplaced one cannot pass unnoticed.
    for (int i = 0; i < n; ++i)
        words.push_back(static_cast<std::uint32_t>(i) * 2654435761u);
    // Appended in uneven pieces.
    for (int at = 0, step = 1; at < n; at += step, step = step * 3 % 997 + 1)
        ASSERT_EQ(AdbListAppend(data, head, words.data() + at, std::min(step, n - at)), 0) << at;
    ASSERT_EQ(AdbClose(), 0);
    ASSERT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbOk);
    data = AdbCurrent()->data;
    EXPECT_EQ(AdbPageFirstWord(data, head), static_cast<std::uint32_t>(n));
    std::vector<std::uint32_t> back(static_cast<std::size_t>(n));
    ASSERT_EQ(AdbListRead(data, head, 1, back.data(), n), 0);
    EXPECT_EQ(back, words);
    std::uint32_t beyond;
    // Elements n and n + 1 are asked for and only the first exists; the whole read is refused.
    EXPECT_EQ(AdbListRead(data, head, n, &beyond, 2), 1) << "past the end";
    // Elements count from 1, so 0 is no element.
    EXPECT_EQ(AdbListRead(data, head, 0, &beyond, 1), 1);
}

TEST_F(ArrayDbTest, TheCacheClosesTheLeastRecentlyUsed) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    IfsStore* data = AdbCurrent()->data;
    // A record table's count reaches its directory entry when it is closed.
    auto on_disk = [&](std::uint32_t id) { return le::Get32(IfsGetDirEntry(data, id, 0) + 12); };
    // Asking for slot 0 with 1 as the last argument adds the record, which brings the open table's
    // count to 1 while its directory entry still says 0.
    auto fill = [&](std::uint32_t id) {
        auto* t = static_cast<RecTable*>(AdbObjectOpen(id, 4, nullptr));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(RecTableSlot(t, 0, 1), nullptr);
    };
    // The 4 is the record size in words, so these records have 16 bytes.
    const std::uint32_t t1 = AdbObjectCreate(4, nullptr);
    const std::uint32_t t2 = AdbObjectCreate(4, nullptr);
    fill(t1);
    fill(t2);
    // With t1 and t2 this fills the cache exactly, and nothing has had to be closed yet.
    for (int i = 0; i < kAdbCacheEntries - 2; ++i)
        ASSERT_NE(AdbObjectCreate(4, nullptr), 0u);
    EXPECT_EQ(AdbCurrent()->used, kAdbCacheEntries);
    EXPECT_EQ(on_disk(t1), 0u);
    EXPECT_EQ(on_disk(t2), 0u);
    fill(t1);                                    // t1 is the newest now; t2 the oldest
    ASSERT_NE(AdbObjectCreate(4, nullptr), 0u);  // the 201st
    EXPECT_EQ(AdbCurrent()->used, kAdbCacheEntries);
    EXPECT_EQ(on_disk(t2), 1u) << "closed: the least recently used";
    EXPECT_EQ(on_disk(t1), 0u) << "still open in the cache";
    // The table was closed, so it is built anew; the count of 1 can only come from the directory
    // entry written at its eviction.
    auto* again = static_cast<RecTable*>(AdbObjectOpen(t2, 4, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->count, 1u) << "opened again from its entry";
    EXPECT_EQ(AdbObjectOpen(t2, 4, nullptr), again) << "and cached";
    EXPECT_EQ(AdbObjectOpen(t2, 2, nullptr), nullptr) << "8-byte records: not that table";
}

TEST_F(ArrayDbTest, HandlesAndUnits) {
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    AdbHandle* one = AdbCurrent();
    const std::string other = base_ + "2.dat";
    ASSERT_EQ(AdbCreate(2, other.c_str()), kAdbOk);
    AdbHandle* two = AdbCurrent();
    EXPECT_NE(one, two);
    // Selecting changes which database is current and leaves the other open, so the same handle
    // comes back.
    AdbSelect(1);
    EXPECT_EQ(AdbCurrent(), one);
    AdbSelect(129);
    EXPECT_EQ(AdbCurrent(), one) << "other numbers do nothing";
    // A number outside 1..128 is held only while it stays current.
    AdbSelect(1);
    AdbClose();
    // Database 1 was closed just before, so its files are free to be created again under number
    // 500.
    ASSERT_EQ(AdbCreate(500, path_.c_str()), kAdbOk);
    AdbDefineVariable("kept", nullptr, 0, nullptr);
    // 500 lies outside 1..128, so moving to another database closes it. The reopening below finds
    // "kept" only because that close wrote it.
    AdbSelect(2);  // database 500 is closed, its data written
    ASSERT_EQ(AdbOpen(3, path_.c_str(), 4), kAdbOk) << "read-only data file";
    EXPECT_NE(AdbLookupName("kept", 4, 1), 0u);
    // A unit of kind 3 closes its database.
    rt_->units[2].kind = kUnitArrayDb;
    EXPECT_EQ(UnitClose(2), 0);
    AdbSelect(2);
    // The old pointer is only compared, never followed, since its database has been closed.
    EXPECT_NE(AdbCurrent(), two) << "database 2 is gone";
}

TEST_F(ArrayDbTest, DamagedFilesAreRefused) {
    EXPECT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbNoFile) << "no files";
    ASSERT_EQ(AdbCreate(1, path_.c_str()), kAdbOk);
    const std::uint32_t s = AddSet(2);
    // The set and the description make sure the set and text streams have something in them
    // besides the variable.
    ASSERT_NE(AdbDefineVariable("v", "text", 1, &s), 0u);
    AdbClose();
    // The stream numbers of variables, sets and texts stand side by side in the header. They are
    // kept here to build the damaged values and to put the right ones back.
    std::uint32_t words[3];
    {
        IfsConfig* c = IfsConfigCreate(0, 0);
        IfsStore* st = IfsOpen(sym_.c_str(), c, 0);
        const std::uint8_t* p = IfsGetPage(st, 1, 0);
        for (int i = 0; i < 3; ++i)
            words[i] = le::Get32(p + 4 * (adbh::kVariableStream + i));
        EXPECT_EQ(IfsClose(st, nullptr), 0);
        IfsConfigFree(c);
    }
    // Each row changes one header word and names the result expected. The last two give a stream
    // that exists but already serves another purpose, so a check that the number is a stream at
    // all would not be enough.
    const struct {
        int word;
        std::uint32_t value;
        int result;
    } cases[] = {
        {adbh::kVariableStream, 9999, kAdbNoVariableStream},
        {adbh::kVariableStream, 3, kAdbNoVariableStream},
        {adbh::kSetStream, words[0], kAdbNoSetStream},  // the variables' stream again
        {adbh::kTextStream, words[1], kAdbNoTextStream},
    };
    for (const auto& c : cases) {
        PatchHeader(c.word, c.value);
        EXPECT_EQ(AdbOpen(1, path_.c_str(), 0), c.result) << c.word << " = " << c.value;
        EXPECT_EQ(AdbCurrent(), nullptr) << "nothing left open";
        // The right word goes back after each case, so the next one meets a single damage. The
        // index is the word's distance from the first of the three.
        PatchHeader(c.word, words[c.word - adbh::kVariableStream]);
    }
    ASSERT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbOk);
    // Kept to undo the damage done to the variables' last position below.
    const std::uint32_t last = AdbCurrent()->last[1];
    AdbClose();
    // Chains that end outside their streams.
    PatchHeader(adbh::kTableBase + 3 + 2, 0x7FFFFFF0u);
    EXPECT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbNoVariableStream);
    // Table 1 follows table 0 after three words, so + 3 + 2 is the last variable. It is put right
    // before the sets' first position is damaged, or the open would still fail on the variables.
    PatchHeader(adbh::kTableBase + 3 + 2, last);
    PatchHeader(adbh::kTableBase + 1, 5000);
    EXPECT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbNoSetStream);
    // 0 is what stood here before, because AddSet does not enter its sets in the header.
    PatchHeader(adbh::kTableBase + 1, 0);
    // A name table that is not one.
    PatchHeader(adbh::kTableBase + 3, 2);
    // A wrong name index does not stop the open. It shows when names are used: the lookup finds
    // nothing and a named definition is refused.
    ASSERT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbOk);
    EXPECT_EQ(AdbLookupName("v", 1, 1), 0u);
    EXPECT_EQ(AdbDefineVariable("w", nullptr, 0, nullptr), 0u);
    IfsStore* data = AdbCurrent()->data;
    std::uint32_t w;
    EXPECT_EQ(AdbListRead(data, 1, 1, &w, 1), 1) << "page 1 is no list";
    EXPECT_EQ(AdbListRead(data, 5000, 1, &w, 1), 1) << "beyond the file";
    // A page that does not exist reads as length 0, the same as an empty list.
    EXPECT_EQ(AdbPageFirstWord(data, 5000), 0u);
    AdbClose();
    // The data file is still there; the missing symbol file alone gives the same result as having
    // neither.
    std::remove(sym_.c_str());
    EXPECT_EQ(AdbOpen(1, path_.c_str(), 0), kAdbNoFile) << "the symbol file is missing";
}

}  // namespace
