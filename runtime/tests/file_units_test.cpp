// File units on real files: the kinds, word and byte transfers, seeks, the
// record cursor, missing, damaged and full files, and file names from text
// operands.
#include "runtime/files/file_units.h"
#include "runtime/operands/operand.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_stream.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/tests/assembler.h"

namespace {

// Reads the bytes on disk, past any buffer a unit still holds. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Members are destroyed in reverse order: the runtime goes first, then the store configuration it
// points to, and the directory with the files last. Keep this order when adding members.
class FileUnitsTest : public ::testing::Test {
  protected:
    // Block units need a store configuration, and without one UnitCreateBlock fails; text units do
    // not go through it.
    void SetUp() override { rt_->store_config = config_.get(); }

    std::string Path(const char* name) { return dir_.File(name); }

    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigCreate(8, 4096)};
    rtasm::TestRuntime rt_;
};

TEST_F(FileUnitsTest, WordAndByteOperationsNeedABlockFile) {
    ASSERT_EQ(UnitCreateText(2, Path("notes.txt").c_str()), 0);
    EXPECT_EQ(UnitKind(2), kUnitText);
    std::int32_t words[2] = {1, 2};
    // Starts at 9 so that the zero expected after the first refused append must have been written
    // by the call.
    std::uint32_t pos = 9;
    char bytes[4] = {};
    for (int unit : {2, 3, 0, 64, -1}) {  // a text file, a closed unit, no units
        SCOPED_TRACE(unit);
        // Cleared before the call, so the status seen next cannot be left over from the previous
        // one.
        rt_->io_status = 0;
        EXPECT_EQ(UnitWriteWords(unit, words, 2, 0), -1);
        EXPECT_EQ(rt_->io_status, kIoNotBlockFile);
        rt_->io_status = 0;
        EXPECT_EQ(UnitReadWords(unit, words, 2, 0), -1);
        EXPECT_EQ(rt_->io_status, kIoNotBlockFile);
        EXPECT_EQ(UnitAppendWords(unit, words, 2, &pos), -1);
        EXPECT_EQ(pos, 0u);
        // Failure looks different from call to call: word transfers and UnitWordLength give -1,
        // while byte transfers and UnitAppendFill give 0. A caller that gets 0 needs io_status to
        // tell why.
        EXPECT_EQ(UnitReadBytes(unit, bytes, 4), 0);
        EXPECT_EQ(rt_->io_status, kIoNotBlockFile);
        EXPECT_EQ(UnitWriteBytes(unit, bytes, 4), 0);
        EXPECT_EQ(UnitAppendFill(unit, 5, 1), 0u);
        EXPECT_EQ(UnitWordLength(unit), -1);
    }
    EXPECT_EQ(words[0], 1);  // nothing transferred
    // Closing a unit that is not open returns 0 but still sets a status. The real close below sets
    // io_status back to 0.
    EXPECT_EQ(UnitClose(3), 0);
    EXPECT_EQ(rt_->io_status, kIoNotBlockFile);  // closing what is not open
    EXPECT_EQ(UnitClose(2), 0);
    EXPECT_EQ(rt_->io_status, 0);
    EXPECT_EQ(UnitKind(2), kUnitClosed);
}

TEST_F(FileUnitsTest, OpeningAnOpenUnitClosesItsFileFirst) {
    const std::string text = Path("old.txt");
    ASSERT_EQ(UnitCreateText(4, text.c_str()), 0);
    // Writes through the unit's FILE directly, so the text has not reached the disk when the unit
    // is reused.
    std::fputs("kept", rt_->units[4].file);  // still buffered
    ASSERT_EQ(UnitCreateBlock(4, Path("new.blk").c_str()), 0);
    EXPECT_EQ(ReadFile(text), "kept");  // flushed by the close

    const std::int32_t w = 77;
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(4, &w, 1, &pos), 0);
    // There is no UnitClose for the block file here. The word 77 must still be found when the file
    // is opened again, so the implied close has to write it out.
    ASSERT_EQ(UnitOpenExistingText(4, text.c_str()), 0);  // closes the block file
    EXPECT_EQ(UnitKind(4), kUnitText);
    ASSERT_EQ(UnitOpenBlock(4, Path("new.blk").c_str()), 0);
    std::int32_t back = 0;
    ASSERT_EQ(UnitReadWords(4, &back, 1, pos), 0);
    EXPECT_EQ(back, 77);
    // Origin 2 is the end of the file and the result is in bytes: one word gives 4.
    EXPECT_EQ(UnitSeek(4, 0, 2), 4);
}

TEST_F(FileUnitsTest, BlockUnitsRoundTripWordsBytesAndSeeks) {
    const std::string path = Path("data.blk");
    ASSERT_EQ(UnitCreateBlock(7, path.c_str()), 0);
    // The values run from -100000 in steps of 7919: word 12 is -4972 and word 13 is 2947. All
    // differ and none is zero, so a misplaced word or a gap cannot pass for the right one.
    std::vector<std::int32_t> words(3000);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::int32_t>(i * 7919 - 100000);
    // Starts at 1, so the position 0 of an append to an empty file has to be stored by the call.
    std::uint32_t first = 1;
    ASSERT_EQ(UnitAppendWords(7, words.data(), 3000, &first), 0);
    EXPECT_EQ(first, 0u);
    std::uint32_t second;
    ASSERT_EQ(UnitAppendWords(7, words.data(), 10, &second), 0);
    // Positions count words, not bytes: the second append starts right behind the first 3000.
    EXPECT_EQ(second, 3000u);
    const std::int32_t patch[2] = {-1, -2};
    // Overwrites words 1500 and 1501 in place; the length does not change.
    ASSERT_EQ(UnitWriteWords(7, patch, 2, 1500), 0);
    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(UnitWriteWords(7, patch, 1, 4000), 0);
    // The file had 3010 words. Writing word 4000 makes it 4001 long, with words 3010 to 3999 as
    // the gap.
    EXPECT_EQ(UnitWordLength(7), 4001);
    EXPECT_EQ(UnitSeek(7, 0, 2), 4001 * 4);
    // Seeks work in bytes where the word calls take word positions: origin 0 counts from the start
    // and origin 2 from the end.
    EXPECT_EQ(UnitSeek(7, 40, 0), 40);
    EXPECT_EQ(UnitSeek(7, 999, 1), 40);  // any other origin stays
    char bytes[6];
    EXPECT_EQ(UnitReadBytes(7, bytes, 6), 6);
    // Reading six bytes moved the position from 40 to 46. Origin 3 is not a known one either, so
    // the seek only reports where the unit stands.
    EXPECT_EQ(UnitSeek(7, 0, 3), 46);
    // Closing and opening again makes the checks below read what was really stored.
    ASSERT_EQ(UnitClose(7), 0);

    ASSERT_EQ(UnitOpenBlock(7, path.c_str()), 0);
    std::vector<std::int32_t> back(3010);
    ASSERT_EQ(UnitReadWords(7, back.data(), 3010, 0), 0);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1499], words[1499]);
    EXPECT_EQ(back[1500], -1);
    EXPECT_EQ(back[1501], -2);
    EXPECT_EQ(back[2999], words[2999]);
    // The second append put words 0 to 9 at 3000 to 3009, so the last word read equals word 9.
    EXPECT_EQ(back[3009], words[9]);
    std::int32_t gap[2];
    // Straddles the end of the gap: word 3999 is still filler and word 4000 is the one written.
    ASSERT_EQ(UnitReadWords(7, gap, 2, 3999), 0);
    EXPECT_EQ(gap[0], 0);
    EXPECT_EQ(gap[1], -1);
    // A read past the end transfers nothing useful and says so.
    EXPECT_EQ(UnitReadWords(7, gap, 2, 4000), -1);
    // Word 4000 exists but 4001 does not; one missing word fails the whole read.
    EXPECT_EQ(rt_->io_status, kIoFailed);
    // Bytes at the current position; the next append rounds up to a word.
    EXPECT_EQ(UnitSeek(7, 0, 2), 16004);
    EXPECT_EQ(UnitWriteBytes(7, "abc", 3), 3);
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(7, patch, 1, &pos), 0);
    // The three bytes end at 16007. Rounded up to 16008 and divided by 4, that is word 4002.
    EXPECT_EQ(pos, 4002u);
}

TEST_F(FileUnitsTest, AppendFillWritesChunksAndGivesTheFirstPosition) {
    ASSERT_EQ(UnitCreateBlock(1, Path("fill.blk").c_str()), 0);
    const std::int32_t head[3] = {1, 2, 3};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(1, head, 3, &pos), 0);
    // The fill starts behind the three head words, so its first position is 3 and the file ends at
    // 3 + 9001 = 9004 words.
    EXPECT_EQ(UnitAppendFill(1, 9001, -5), 3u);
    EXPECT_EQ(UnitWordLength(1), 9004);
    std::vector<std::int32_t> all(9004);
    ASSERT_EQ(UnitReadWords(1, all.data(), 9004, 0), 0);
    EXPECT_EQ(all[2], 3);
    EXPECT_EQ(all[3], -5);
    // A word well inside the fill, besides the first and the last, shows that no part was left out
    // or written twice over.
    EXPECT_EQ(all[4003], -5);
    EXPECT_EQ(all[9003], -5);
    // A count of zero writes nothing and gives 0, the same value as a refused fill, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(UnitAppendFill(1, 0, 1), 0u);
    EXPECT_EQ(UnitWordLength(1), 9004);
}

TEST_F(FileUnitsTest, MissingAndDamagedFilesLeaveTheUnitClosed) {
    // One path with no file, one of 8192 bytes without any store structure, and one of 6000 bytes,
    // which is no whole number of 4096-byte pages.
    struct {
        const char* what;
        std::string content;  // empty: no file at all
    } cases[] = {
        {"missing", ""},
        {"not a store", std::string(8192, 'x')},
        {"a page and a half", std::string(6000, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(c.what);
        if (!c.content.empty()) std::ofstream(path, std::ios::binary) << c.content;
        // The unit holds an open text file before each attempt. A failed open must not leave that
        // file in place: the unit ends up closed, not as it was.
        ASSERT_EQ(UnitCreateText(9, Path("was-open.txt").c_str()), 0);
        EXPECT_EQ(UnitOpenBlock(9, path.c_str()), -1);
        EXPECT_EQ(rt_->io_status, kIoFailed);
        EXPECT_EQ(UnitKind(9), kUnitClosed);
    }
    EXPECT_EQ(UnitOpenExistingText(9, Path("missing").c_str()), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
    EXPECT_EQ(UnitKind(9), kUnitClosed);
    // The directories in this path do not exist, and creating a text file does not make them.
    EXPECT_EQ(UnitCreateText(9, Path("no/such/dir.txt").c_str()), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
    // A seek on a closed unit gives kIoFailed, whereas the word and byte calls give
    // kIoNotBlockFile.
    EXPECT_EQ(UnitSeek(9, 0, 0), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);

    // A store that holds no stream of its own.
    IfsStore* bare = IfsCreate(Path("bare.ifs").c_str(), config_.get(), 0);
    // The store is created and closed properly first, so the open below can only fail for want of
    // a stream.
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(IfsClose(bare, nullptr), 0);
    EXPECT_EQ(UnitOpenBlock(9, Path("bare.ifs").c_str()), -1);
    EXPECT_EQ(UnitKind(9), kUnitClosed);
    // Without a store configuration no block file opens.
    rt_->store_config = nullptr;
    // The path is fine and the directory writable; only the configuration is lacking.
    EXPECT_EQ(UnitCreateBlock(9, Path("x.blk").c_str()), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
}

TEST_F(FileUnitsTest, AFullDiskShowsAsAFailedWriteOrClose) {
    // A text unit on a device that is always full fails when it is flushed.
    ASSERT_EQ(UnitCreateText(3, "/dev/full"), 0);
    // The text fits the buffer, so no error shows yet. /dev/full refuses the data when the close
    // flushes it.
    std::fputs("lost", rt_->units[3].file);
    EXPECT_EQ(UnitClose(3), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
    // A close that fails still frees the unit; it cannot be tried again.
    EXPECT_EQ(UnitKind(3), kUnitClosed);

    // A block unit whose file may not grow past 64 KiB: the store learns it
    // when the cache writes pages back, and the unit reports it.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, the
    // write fails with an error instead, so the signal has to be dealt with before the limit is
    // set.
    struct sigaction ignore = {}, old_action = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // With the smallest cache, pages are pushed out to the file while appends are still running,
    // so a write can fail and not just the close. The unit is closed in this test's body, before
    // this local configuration is destroyed.
    ConfigOwner single(IfsConfigNew(kIfsMinCachePages, 4096, 0, FileDriver()));
    rt_->store_config = single.get();
    ASSERT_EQ(UnitCreateBlock(5, Path("full.blk").c_str()), 0);
    std::vector<std::int32_t> chunk(1024);
    // A fixed seed gives the same data on every run.
    std::mt19937 rng(3);
    bool write_failed = false;
    // Each chunk is 4096 bytes, so 64 of them come to 256 KiB, four times the limit. The loop has
    // to meet the failure well before it runs out.
    for (int i = 0; i < 64 && !write_failed; ++i) {
        for (std::int32_t& w : chunk)
            w = static_cast<std::int32_t>(rng());
        std::uint32_t pos;
        write_failed = UnitAppendWords(5, chunk.data(), 1024, &pos) != 0;
    }
    // Results are saved first and checked only after the limit and the signal are restored,
    // because both apply to the whole process, the test's own output included.
    const int close = UnitClose(5);
    const int status = rt_->io_status;

    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_TRUE(write_failed);
    // The earlier failed append does not use up the error: the close reports it too.
    EXPECT_EQ(close, -1);
    EXPECT_EQ(status, kIoFailed);
    EXPECT_EQ(UnitKind(5), kUnitClosed);
}

TEST_F(FileUnitsTest, AReadOnlyOpenRefusesWritesAndLastsOneOpen) {
    const std::string path = Path("ro.blk");
    ASSERT_EQ(UnitCreateBlock(6, path.c_str()), 0);
    const std::int32_t w = 1;
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(6, &w, 1, &pos), 0);
    // The flag applies to the next open only. That open clears it, so a caller sets it right
    // before each read-only open.
    rt_->unit_read_only_once = true;
    // Unit 6 is still open for writing; this open closes it first, so the appended word is stored
    // by then.
    ASSERT_EQ(UnitOpenBlock(6, path.c_str()), 0);
    EXPECT_FALSE(rt_->unit_read_only_once);
    EXPECT_EQ(UnitWriteWords(6, &w, 1, 0), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
    ASSERT_EQ(UnitOpenBlock(6, path.c_str()), 0);  // writable again
    EXPECT_EQ(UnitWriteWords(6, &w, 1, 0), 0);
}

TEST_F(FileUnitsTest, AnAttachedStreamIsClosedWithTheUnitButNotItsStore) {
    // Created without a path, so nothing could be opened again by name; the stream can only be
    // reached through this store.
    IfsStore* store = IfsCreate(nullptr, config_.get(), kIfsInnermost);
    ASSERT_NE(store, nullptr);
    IfsStream* st = IfsStreamCreate(store);
    ASSERT_NE(st, nullptr);
    // Saved now because st must not be used once the unit has closed the stream.
    const std::uint32_t entry = st->entry;
    ASSERT_EQ(UnitAttachStream(1, st), 0);
    const std::int32_t w[2] = {5, 6};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(1, w, 2, &pos), 0);
    ASSERT_EQ(UnitClose(1), 0);
    IfsStream* again = IfsStreamOpen(store, entry);  // the store is still open
    ASSERT_NE(again, nullptr);
    // Two words of four bytes, written through the unit, are found through the stream itself.
    EXPECT_EQ(IfsStreamLength(again), 8);
    IfsStreamClose(again);
    EXPECT_EQ(IfsClose(store, nullptr), 0);
    EXPECT_EQ(UnitAttachStream(1, nullptr), -1);
}

// ---- The record cursor ------------------------------------------------------

class CursorTest : public FileUnitsTest {
  protected:
    void SetUp() override {
        // The base goes first: it sets the store configuration that UnitCreateBlock needs.
        FileUnitsTest::SetUp();
        ASSERT_EQ(UnitCreateBlock(kUnit, Path("records.blk").c_str()), 0);
        // Reserves four value words for the cursor to deliver records into.
        target_ = rt_->values.used;
        rt_->values.used += 4;
    }

    // Builds a cursor in the symbol table and fills the words left out with zeros. As used here,
    // the words are in order: the kind, the record size in bytes, the period of a chained block,
    // the value position that receives the record, the hook's argument, the unit, the start, and a
    // limit on the records, where 0 sets none.
    std::uint32_t Cursor(std::vector<std::int32_t> words) {
        words.resize(cursorw::kWords, 0);
        return syms_.Words(words);
    }

    static constexpr int kUnit = 8;
    std::uint32_t target_ = 0;
    rtasm::Symbols syms_;
};

TEST_F(CursorTest, FixedSizeRecordsFollowOneAnother) {
    const std::int32_t data[6] = {1, 2, 3, 4, 5, 6};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(kUnit, data, 6, &pos), 0);
    // Records of 8 bytes are two words each, so the six words give three records: 1 2, 3 4 and 5
    // 6.
    const std::uint32_t c = Cursor({1, 8, 0, static_cast<std::int32_t>(target_), 0, kUnit, 0});
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(UnitCursorNext(c), 1) << r;
        EXPECT_EQ(ValueWord(target_), 2 * r + 1);
        EXPECT_EQ(ValueWord(target_ + 1), 2 * r + 2);
    }
    EXPECT_EQ(UnitCursorNext(c), 0);
    EXPECT_EQ(SymWord(c, cursorw::kRecordsRead), 3);
    // The cursor keeps its own position, in bytes: three records of 8 make 24. The next cursor
    // therefore starts at the beginning again, although it uses the same unit.
    EXPECT_EQ(SymWord(c, cursorw::kPosition), 24);

    // A limit ends the walk early; a record of another unit kind fails.
    const std::uint32_t limited =
        Cursor({1, 4, 0, static_cast<std::int32_t>(target_), 0, kUnit, 0, 2});
    // Six one-word records are there to read, but the limit of 2 ends the walk with 0, just as the
    // end of the file does.
    EXPECT_EQ(UnitCursorNext(limited), 1);
    EXPECT_EQ(UnitCursorNext(limited), 1);
    EXPECT_EQ(UnitCursorNext(limited), 0);
    // Unit 30 was never opened. The result is -1, so a caller can tell a failure from an ordinary
    // end.
    const std::uint32_t closed = Cursor({1, 4, 0, static_cast<std::int32_t>(target_), 0, 30});
    EXPECT_EQ(UnitCursorNext(closed), -1);
    EXPECT_EQ(rt_->io_status, kIoFailed);
    // A record that would land past the value area.
    const std::uint32_t wild =
        Cursor({1, 64, 0, static_cast<std::int32_t>(rt_->values.capacity - 2), 0, kUnit, 0});
    // A record of 64 bytes is 16 words and only two remain at that position. This is an address
    // error, reported in error and not in io_status.
    EXPECT_EQ(UnitCursorNext(wild), -1);
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

TEST_F(CursorTest, ChainedBlocksGivePeriodMinusOneValuesEach) {
    // Three blocks of period 4: a link word and three values each.
    const std::int32_t pad[6] = {};
    std::uint32_t pos;
    // The padding keeps every block away from word 0, because a link of 0 ends the chain.
    ASSERT_EQ(UnitAppendWords(kUnit, pad, 6, &pos), 0);
    const std::int32_t b3[4] = {0, 70, 80, 90};
    ASSERT_EQ(UnitAppendWords(kUnit, b3, 4, &pos), 0);
    // The blocks are stored out of order, the third at word 6, the first at 10 and the second at
    // 14, so the values come out right only if the links are followed.
    const std::uint32_t third = pos;
    const std::int32_t b1[4] = {0, 10, 20, 30};
    ASSERT_EQ(UnitAppendWords(kUnit, b1, 4, &pos), 0);
    const std::uint32_t first = pos;
    const std::int32_t b2[4] = {static_cast<std::int32_t>(third), 40, 50, 60};
    ASSERT_EQ(UnitAppendWords(kUnit, b2, 4, &pos), 0);
    const std::int32_t link = static_cast<std::int32_t>(pos);
    // The first block was written before the second had a position, so its link is filled in
    // afterwards. The chain then runs 10, 14, 6 and ends at the link 0.
    ASSERT_EQ(UnitWriteWords(kUnit, &link, 1, first), 0);

    const std::uint32_t c = Cursor(
        {3, 0, 4, static_cast<std::int32_t>(target_), 0, kUnit, static_cast<std::int32_t>(first)});
    std::vector<std::int32_t> got;
    int r;
    while ((r = UnitCursorNext(c)) == 1)
        got.push_back(ValueWord(target_));
    // The walk must end with 0; a -1 would also have stopped the loop.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));

    // A negative position is one value, its negation.
    const std::uint32_t single =
        Cursor({3, 0, 4, static_cast<std::int32_t>(target_), 0, kUnit, -42});
    EXPECT_EQ(UnitCursorNext(single), 1);
    EXPECT_EQ(ValueWord(target_), 42);
    // The single value is used up after one read; no block is looked up for it.
    EXPECT_EQ(UnitCursorNext(single), 0);

    // A period below 2 holds no values.
    const std::uint32_t bad = Cursor({3, 0, 1, static_cast<std::int32_t>(target_), 0, kUnit, 7});
    // With period 1 the link word would take up the whole block.
    EXPECT_EQ(UnitCursorNext(bad), -1);
}

TEST_F(CursorTest, AChainThatLoopsEndsWithADamagedStatus) {
    const std::int32_t pad[6] = {};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(kUnit, pad, 6, &pos), 0);
    // The block lands at word 6, behind the padding, and its link is 6 too. Each round would give
    // 1 and 2 again for ever.
    const std::int32_t block[3] = {6, 1, 2};  // links back to itself
    ASSERT_EQ(UnitAppendWords(kUnit, block, 3, &pos), 0);
    const std::uint32_t c = Cursor(
        {3, 0, 3, static_cast<std::int32_t>(target_), 0, kUnit, static_cast<std::int32_t>(pos)});
    int r = 0;
    int reads = 0;
    // The bound of 1000 only protects the test from hanging. The cursor has to notice the loop by
    // itself, within fewer reads than that.
    while ((r = UnitCursorNext(c)) == 1 && reads < 1000)
        ++reads;
    EXPECT_EQ(r, -1);
    EXPECT_EQ(rt_->io_status, kIoDamaged);
    EXPECT_LT(reads, 1000);
}

int g_hook_calls = 0;
// Succeeds with 0 for as many calls as the argument says, then returns 20. With argument 2, the
// third call is the first to fail.
int CountingHook(std::int32_t argument) {
    ++g_hook_calls;
    return g_hook_calls <= argument ? 0 : 20;
}

TEST_F(CursorTest, TheRecordHookReadsKindFourRecords) {
    const std::uint32_t c = Cursor({4, 0, 0, static_cast<std::int32_t>(target_), 2});
    InstallUnitRecordHook(nullptr);
    // Without a hook installed, a kind 4 cursor fails instead of reporting an end.
    EXPECT_EQ(UnitCursorNext(c), -1);
    InstallUnitRecordHook(CountingHook);
    // The counter is global, so it is set back before the calls that are counted.
    g_hook_calls = 0;
    EXPECT_EQ(UnitCursorNext(c), 1);
    EXPECT_EQ(UnitCursorNext(c), 1);
    EXPECT_EQ(UnitCursorNext(c), 0);
    // A nonzero result from the hook ends the walk with 0, not -1; the hook's own value is left in
    // io_status, and the failed call is not counted as a record.
    EXPECT_EQ(rt_->io_status, 20);
    EXPECT_EQ(SymWord(c, cursorw::kRecordsRead), 2);
    // Taken out again so that the hook does not stay installed for later tests.
    InstallUnitRecordHook(nullptr);
    // A cursor outside the symbol table is refused whole.
    EXPECT_EQ(UnitCursorNext(rt_->symbols.capacity - 3), -1);
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

// ---- File names from text operands -----------------------------------------

TEST_F(FileUnitsTest, FileNamesComeFromTextOperands) {
    rtasm::Code code;
    // The default text goes in front of a name unless the name starts with "s:" or "S:", which is
    // itself removed. Trailing blanks are dropped, and a lone "s" without the colon is an ordinary
    // name.
    struct {
        const char* default_text;
        const char* literal;
        const char* line;
    } cases[] = {
        {"", "s:name.txt", "name.txt"},
        {"C:\\data\\", "S:other", "other"},
        {"C:\\data\\", "file.dat   ", "C:\\data\\file.dat"},
        {"", "plain", "plain"},
        {"", "s", "s"},
        {"", "   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        std::snprintf(rt_->default_text, sizeof rt_->default_text, "%s", c.default_text);
        const std::uint32_t at = code.Text(c.literal);
        const std::uint32_t next = OpndAppendText(at);
        // A literal takes one leading word and then its characters, four to a word, rounded up.
        // "s:name.txt" has 10 characters, so 1 + 3 words, and the next operand is at + 4.
        EXPECT_EQ(next, at + 1 + (std::strlen(c.literal) - 1) / 4 + 1);
        EXPECT_STREQ(rt_->line, c.line);
        // The limit is the length of the finished name plus one: 9 for "name.txt". The prefix and
        // the dropped blanks do not count.
        EXPECT_EQ(rt_->read_limit, static_cast<int>(std::strlen(c.line)) + 1);
        EXPECT_EQ(rt_->line_length, 0);
    }
    // A text kept in a variable, and a symbol that holds no text.
    rtasm::Symbols syms;
    const std::uint32_t data = rt_->values.used;
    rt_->values.used += 4;
    const std::vector<std::int32_t> kept = rtasm::TextWords("s:kept.dat");
    // Puts the packed text into the value area, where the variable's data field points; the four
    // words reserved above must be enough to hold it.
    for (std::size_t i = 0; i < kept.size(); ++i)
        SetValueWord(data + static_cast<std::uint32_t>(i), kept[i]);
    const std::uint32_t text_var =
        syms.Variable("FNAME", {.size = 4, .data = static_cast<std::int32_t>(data), .type = 16});
    // A leading 0 says that a symbol follows in place of characters, so this operand is two words
    // long whatever the length of the text.
    const std::uint32_t at = code.Words({0, static_cast<std::int32_t>(text_var)});
    rt_->default_text[0] = 0;
    EXPECT_EQ(OpndAppendText(at), at + 2);
    EXPECT_STREQ(rt_->line, "kept.dat");
    const std::uint32_t number = syms.Variable("COUNT", {.size = 1, .data = 5, .type = -1});
    const std::uint32_t bad = code.Words({0, static_cast<std::int32_t>(number)});
    // A refused operand is stepped over like a good one, so the reader stays in step with the
    // code.
    EXPECT_EQ(OpndAppendText(bad), bad + 2);
    EXPECT_EQ(rt_->error, kErrNotText);
    // With an error pending nothing is appended, and the operand is still
    // stepped over whole.
    const std::uint32_t later = code.Text("later.txt");
    // The error from COUNT is still pending here. "later.txt" takes 1 + 3 words, and the line
    // keeps its old name.
    EXPECT_EQ(OpndAppendText(later), later + 4);
    EXPECT_STREQ(rt_->line, "kept.dat");
    // Cleared so that the next operand is really looked at and the error found afterwards is its
    // own.
    rt_->error = 0;
    const std::uint32_t negative = code.Word(-3);
    // A negative leading word has neither characters nor a symbol behind it, so just that one word
    // is stepped over.
    EXPECT_EQ(OpndAppendText(negative), negative + 1);
    EXPECT_EQ(rt_->error, kErrNotText);
}

}  // namespace
