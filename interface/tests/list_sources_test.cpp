// List sources over real record lists (of the storage engine, by handle, and
// owned ones of memory and file stores), numbered ranges and text buffers in
// runtime memory: rows, counts, titles, widths, edits, and what a source
// does once the list behind it has closed.
#include "interface/lists/list_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "host/tests/temp_dir.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operand;
using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// Storage engine operations run by number through EngineFixture, so the lists behind the sources
// are real engine lists known by handle. The tests then read and change them through a ListSource
// and check both the source's answer and the runtime's error cell.
class ListSources : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    ListSources() : EngineFixture(EngIfs) {}
    // Closes what the engine still has open, which is why tests that build lists with List leave
    // them and their stores open.
    void TearDown() override { IfsEngineCloseAll(); }

    // A record list of a memory store of the storage engine, holding `rows`
    // with `prefix`-byte prefixes "P0", "P1"...
    std::int32_t List(const std::vector<std::string>& rows, int prefix = 0) {
        // Each call needs the handle from the one before: the configuration makes the store, and
        // the store holds the list.
        const std::int32_t config = Call(48, {Word(1024), Word(16)});
        const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
        const std::int32_t list = Call(20, {Word(prefix), Word(store)});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The eight zero bytes pad the short name, so a prefix longer than "P0" still has
            // bytes of its own to be read from.
            const std::string pre = "P" + std::to_string(i) + std::string(8, '\0');
            const std::uint32_t data = Data(rows[i]);
            const std::uint32_t p = Data(pre);
            // A failed append is reported with EXPECT, since an ASSERT cannot be used in a
            // function that returns a value.
            EXPECT_EQ(
                Call(26, {Word(prefix ? W(p) : 0), Word(static_cast<std::int32_t>(rows[i].size())),
                          Word(W(data)), Word(list)}),
                0);
        }
        return list;
    }
    // One byte more than the text is taken, so an empty string still asks for a block. The engine
    // gets the length separately and needs no terminator.
    std::uint32_t Data(const std::string& bytes) {
        const std::uint32_t at = Buffer(static_cast<std::uint32_t>(bytes.size() + 1));
        std::memcpy(rt_->arena.At(at, bytes.size()), bytes.data(), bytes.size());
        return at;
    }
    // Walks the source with Goto, so it leaves the last row current and commits an edit still
    // pending. Callers that need a certain row must go to it again afterwards.
    static std::vector<std::string> Rows(ListSource* s) {
        std::vector<std::string> out;
        for (std::int32_t i = 1; i <= s->Count(0); ++i) {
            EXPECT_EQ(s->Goto(0, i), 0);
            out.emplace_back(s->ItemText());
        }
        return out;
    }
    // Reads the error and clears it, so that the next check sees only what was raised in between.
    int TakeError() {
        const int e = rt_->error;
        rt_->error = 0;
        return e;
    }
};

// Rows count from 1. For the two lists of three rows, 0 and 4 are refused with a return of 1, and
// the source stays on row 1, where it stood when created.
TEST_F(ListSources, GotoOutsideTheItemsChangesNothing) {
    const std::int32_t list = List({"a", "b", "c"});
    const std::vector<std::uint32_t> handles = {
        LsrcCreateNumbered("", 0, 3),
        LsrcCreateRecordList(static_cast<std::uint32_t>(list), "L", 1, 0),
        LsrcCreateOwnedText("abc", "", 0, 3, false),
    };
    for (std::uint32_t h : handles) {
        ListSource* s = LsrcUse(h);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->kind());
        const std::int32_t count = s->Count(0);
        ASSERT_GE(count, 1);
        const std::string before(s->ItemText());
        EXPECT_EQ(s->Goto(0, 0), 1);
        EXPECT_EQ(s->Goto(0, count + 1), 1);
        EXPECT_EQ(s->dim(0).current, 1);
        EXPECT_EQ(s->ItemText(), before);
        EXPECT_EQ(LsrcFree(h), 0);
    }
    // A refused move shows in the return value alone and raises no runtime error.
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ListSources, NumberedListsTitleAndWidth) {
    // Width is digits of n + 2 + the title's length: "(12)" is 4 wide.
    struct Case {
        const char* title;
        std::int32_t n;
        const char* expected_title;
        int width;
    } cases[] = {{"", 12, "(12)", 4}, {"Rows", 12, "Rows", 8}, {"", 0, "(0)", 3}};
    // An empty title is replaced by the count in brackets but adds nothing to the width: for 0
    // rows that is 1 digit + 2 = 3. "Rows" with 12 rows gives 2 + 2 + 4 = 8.
    for (const Case& c : cases) {
        const std::uint32_t h =
            LsrcCreateNumbered(c.title, static_cast<int>(std::strlen(c.title)), c.n);
        ListSource* s = LsrcUse(h);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind(), kLsrcNumbered);
        EXPECT_EQ(s->Title(0), c.expected_title);
        EXPECT_EQ(s->Width(), c.width);
        EXPECT_EQ(s->Count(0), c.n);
        if (c.n > 0) {
            EXPECT_EQ(s->Goto(0, c.n), 0);
            EXPECT_EQ(s->ItemText(), "(" + std::to_string(c.n) + ")");
        }
        EXPECT_EQ(LsrcFree(h), 0);
    }
}

TEST_F(ListSources, RecordListRowsPrefixesAndOneRecord) {
    const std::int32_t list = List({"alpha", "be", "gamma-delta"}, 2);
    const std::uint32_t h = LsrcCreateRecordList(static_cast<std::uint32_t>(list),
                                                 "a name longer than twenty-four", 30, 0);
    ListSource* s = LsrcUse(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"alpha", "be", "gamma-delta"}));
    // The title is cut to 24 characters, although 30 were offered.
    EXPECT_EQ(s->Title(0), "a name longer than twent");
    // The width is that of the longest row, "gamma-delta" with 11 characters; unlike in a numbered
    // list, the longer title does not count.
    EXPECT_EQ(s->Width(), 11);
    ASSERT_EQ(s->Goto(0, 2), 0);
    // Row 2 carries "P1" because rows count from 1 and the prefixes made by List from 0.
    EXPECT_EQ(s->ItemData(), "P1");
    // Record 3 alone.
    ListSource* one = LsrcUse(LsrcCreateRecordList(static_cast<std::uint32_t>(list), "", 0, 3));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Count(0), 1);
    EXPECT_EQ(one->ItemText(), "gamma-delta");
    EXPECT_EQ(one->Title(0), "(1)");
    // A record number past the three in the list makes no source, and the handle is 0.
    EXPECT_EQ(LsrcCreateRecordList(static_cast<std::uint32_t>(list), "", 0, 4), 0u);
    // An empty list gets one empty record.
    const std::int32_t empty = List({});
    ListSource* e = LsrcUse(LsrcCreateRecordList(static_cast<std::uint32_t>(empty), "", 0, 0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Rows(e), (std::vector<std::string>{""}));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ListSources, RecordListInsertDeleteAndEditWriteThrough) {
    const std::int32_t list = List({"one", "two"});
    const std::uint32_t h = LsrcCreateRecordList(static_cast<std::uint32_t>(list), "", 0, 0);
    ListSource* s = LsrcUse(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Goto(0, 1), 0);
    // The new row goes in after the current one and becomes current itself: inserted at row 1, it
    // is row 2.
    EXPECT_EQ(s->Insert("new", 3, nullptr), 0);
    EXPECT_EQ(s->dim(0).current, 2);
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"one", "new", "two"}));
    ASSERT_EQ(s->Goto(0, 3), 0);
    EXPECT_EQ(s->Delete(), 0);
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"one", "new"}));

    // A mark written into the first character: stored on Commit only when
    // marked changed.
    ASSERT_EQ(s->Goto(0, 1), 0);
    // Edit takes a change in length and an offset. Here it opens a gap of one character at the
    // front and returns its address, which the caller must fill.
    char* at = s->Edit(1, 0);
    ASSERT_NE(at, nullptr);
    at[0] = '1';
    EXPECT_EQ(s->ItemText(), "1one");
    // Commit succeeds even though nothing was marked, but the edit is dropped and the next reading
    // gives "one" again.
    EXPECT_EQ(s->Commit(), 0);
    EXPECT_EQ(Rows(s)[0], "one");
    ASSERT_EQ(s->Goto(0, 1), 0);
    at = s->Edit(1, 0);
    ASSERT_NE(at, nullptr);
    at[0] = '2';
    s->MarkChanged();
    // Moving commits the pending edit.
    ASSERT_EQ(s->Goto(0, 2), 0);
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"2one", "new"}));
    // Edits past the buffer or the text are refused.
    EXPECT_EQ(s->Edit(kLsrcEditBytes, 0), nullptr);
    // Rows left "new" current, and its three characters cannot lose five.
    EXPECT_EQ(s->Edit(-5, 1), nullptr);
    EXPECT_EQ(s->Edit(0, 9), nullptr);
    EXPECT_EQ(TakeError(), 0);
}

// A key set's records show as its keys; its index names them by number, so
// the source neither inserts, deletes nor rewrites them.
TEST_F(ListSources, AKeySetShowsItsKeysButKeepsItsRecords) {
    const std::int32_t config = Call(48, {Word(1024), Word(16)});
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t set = Call(30, {Word(0), Word(0), Word(1), Word(store)});
    ASSERT_NE(set, 0);
    // A set without keys makes no source, whereas an empty plain list is given one empty record.
    EXPECT_EQ(LsrcCreateRecordList(static_cast<std::uint32_t>(set), "", 0, 0), 0u);
    for (const std::string key : {"pear", "apple"}) {
        const std::uint32_t at = Data(key);
        EXPECT_NE(Call(33, {Word(0), Word(static_cast<std::int32_t>(key.size())), Word(W(at)),
                            Word(set)}),
                  0);
    }
    ListSource* s = LsrcUse(LsrcCreateRecordList(static_cast<std::uint32_t>(set), "", 0, 0));
    ASSERT_NE(s, nullptr);
    std::vector<std::string> rows = Rows(s);
    // Sorted first, so that the check does not depend on the order in which the records are shown.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"apple", "pear"}));
    EXPECT_EQ(s->Insert("fig", 3, nullptr), 1);
    EXPECT_EQ(s->Delete(), 1);
    // An edit of length 0 still hands out the buffer, so the refusal comes only at Commit, with
    // -1.
    char* at = s->Edit(0, 0);
    ASSERT_NE(at, nullptr);
    at[0] = 'X';
    s->MarkChanged();
    EXPECT_EQ(s->Commit(), -1);
    rows = Rows(s);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"apple", "pear"}));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ListSources, AClosedListGivesAnEmptySourceAndAnErrorOnUse) {
    const std::int32_t list = List({"x", "y"});
    const std::uint32_t h = LsrcCreateRecordList(static_cast<std::uint32_t>(list), "", 0, 0);
    ListSource* s = LsrcUse(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Goto(0, 2), 0);
    const std::uint32_t entry = Cell(3);
    // Closes the list through the engine while the source still holds its handle; the source finds
    // out only when it is next used.
    Op(23, Operands({Word(W(entry)), Word(list)}));
    EXPECT_EQ(s->Count(0), 0);
    EXPECT_EQ(TakeError(), kErrBadHandle);
    EXPECT_EQ(s->ItemText(), "");
    EXPECT_EQ(s->Goto(0, 1), 1);
    EXPECT_EQ(s->Insert("z", 1, nullptr), 1);
    EXPECT_EQ(s->Edit(0, 0), nullptr);
    // The error was cleared after Count, so this one comes from the later calls.
    EXPECT_EQ(TakeError(), kErrBadHandle);
    // A freed source's handle names nothing.
    EXPECT_EQ(LsrcFree(h), 0);
    EXPECT_EQ(LsrcUse(h), nullptr);
    EXPECT_EQ(LsrcFree(h), -1);
    EXPECT_EQ(TakeError(), kErrBadHandle);
    EXPECT_EQ(LsrcCreateRecordList(static_cast<std::uint32_t>(list), "", 0, 0), 0u);
    EXPECT_EQ(TakeError(), kErrBadHandle);
}

TEST_F(ListSources, TextBufferEditsWithinItsCapacity) {
    // 8 characters in runtime memory, and a byte after them that is not
    // theirs: a full text leaves it alone.
    const std::uint32_t at = Buffer(9);
    std::memcpy(rt_->arena.At(at, 6), "hello", 6);
    const std::uint32_t h = LsrcCreateTextBuffer(at, "T", 1, 5, 8, false);
    ListSource* s = LsrcUse(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ItemText(), "hello");
    EXPECT_EQ(s->Title(0), "T");
    // Dimension 1 of a text source is the character position, here 1 to 5.
    EXPECT_EQ(s->Count(1), 5);
    EXPECT_EQ(s->Goto(1, 6), 1);
    ASSERT_EQ(s->Goto(1, 5), 0);
    EXPECT_EQ(s->Insert(", w", 3, nullptr), 0);
    // 5 + 3 characters fill the capacity of 8 exactly. The "#" is the ninth byte, as Buffer left
    // it.
    EXPECT_EQ(BytesAt(at, 9), "hello, w#");
    EXPECT_EQ(s->Insert("x", 1, nullptr), 1);  // full
    // A negative change removes characters: two at offset 5 turn "hello, w" into "hellow". Text
    // buffer edits reach runtime memory at once, without a Commit.
    char* p = s->Edit(-2, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TextAt(at), "hellow");
    EXPECT_EQ(s->Width(), 6);
    p = s->Edit(2, 0);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "oh", 2);
    EXPECT_EQ(BytesAt(at, 9), "ohhellow#");
    // The two characters put in front made the text 8 long again, so there is no room for one
    // more.
    EXPECT_EQ(s->Edit(1, 0), nullptr);

    // Read-only: no change at all.
    ListSource* r = LsrcUse(LsrcCreateOwnedText("fixed", "", 0, 10, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Edit(1, 0), nullptr);
    EXPECT_EQ(r->Edit(-1, 0), nullptr);
    EXPECT_EQ(r->Insert("a", 1, nullptr), 1);
    EXPECT_EQ(r->ItemText(), "fixed");
    EXPECT_EQ(r->Title(0), "(1)");
    EXPECT_EQ(TakeError(), 0);

    // A buffer outside runtime memory makes no source.
    EXPECT_EQ(LsrcCreateTextBuffer(at, "", 0, 5, 4096, false), 0u);
    EXPECT_EQ(TakeError(), kErrBadAddress);
}

// A file driver that counts the pages it reads.
int g_page_reads = 0;
// The driver calls a plain function that can carry no state, hence the global counter.
int CountingRead(IfsHandle h, std::uint8_t* buffer, std::uint32_t page, int size) {
    ++g_page_reads;
    return FileDrvReadPage(h, buffer, page, size);
}

TEST_F(ListSources, ARowNearTheEndOfAMillionRecordsReadsFewPages) {
    testfs::WorkDir dir;
    IfsFileDriver driver = FileDriver();
    driver.ReadPage = CountingRead;
    IfsConfig* config = IfsConfigNew(16, 4096, 0, driver);
    ASSERT_NE(config, nullptr);
    const std::string path = dir.File("million.ifs");
    IfsStore* store = IfsCreate(path.c_str(), config, 2);
    ASSERT_NE(store, nullptr);
    RecList* list = RecListCreate(store, 0);
    ASSERT_NE(list, nullptr);
    constexpr std::uint32_t kRecords = 1000000;
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        char text[12];
        const int n = std::snprintf(text, sizeof text, "%u", i);
        ASSERT_EQ(RecListAppend(list, text, n, nullptr), 0);
    }
    // Written out before the pages are counted and the reads measured.
    ASSERT_EQ(IfsSync(store), 0);
    const std::uint32_t pages = store->page_count;
    // The source takes over the list together with the function that closes it, so freeing the
    // source closes the list.
    const std::uint32_t h = LsrcCreateOwnedRecordList(
        LsrcOwnedList(list, [](RecList* l) { (void)RecListClose(l, nullptr); }), "", 0);
    ListSource* s = LsrcUse(h);
    ASSERT_NE(s, nullptr);
    // Reset here, so that reads made while building the list do not count.
    g_page_reads = 0;
    EXPECT_EQ(s->Count(0), static_cast<std::int32_t>(kRecords));
    ASSERT_EQ(s->Goto(0, kRecords - 5), 0);
    EXPECT_EQ(s->ItemText(), std::to_string(kRecords - 5));
    ASSERT_EQ(s->Goto(0, 7), 0);
    EXPECT_EQ(s->ItemText(), "7");
    // The page directory and the two pages shown, far below the list's pages.
    EXPECT_LT(g_page_reads, 64);
    EXPECT_GT(pages, 1000u);
    // The order matters: the source closes its list while the store is open, and the configuration
    // goes after the store that uses it.
    EXPECT_EQ(LsrcFree(h), 0);
    EXPECT_EQ(IfsClose(store, nullptr), 0);
    IfsConfigFree(config);
}

}  // namespace
