// The session workspace: blocks taken from the symbol, data and code
// regions in that order, given back in and out of order, the largest block,
// the usage listing, and the word listing with its errors.
#include "compiler/session/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/session/dump.h"
#include "compiler/tests/workspace_fixture.h"
#include "runtime/segments/command_file.h"

namespace {

using wstest::WorkspaceTest;

// The offset counts bytes in the arena, not words of a region.
std::uint32_t Word(Runtime& rt, std::uint32_t offset) {
    std::uint32_t w = 0;
    EXPECT_TRUE(rt.arena.Get32(offset, &w));
    return w;
}

// Blocks come off the top of a region of 200 words. One byte rounds up to one word, plus two
// header words: the block starts at word 200 - 3 = 197 and the caller gets word 199. The next
// takes words 193 to 196, the caller's from 195.
TEST_F(WorkspaceTest, OneByteTakesThreeWordsFromTheSymbolRegion) {
    const std::uint32_t base = rt().symbols.base;
    const std::uint32_t block = WsAlloc(1);
    EXPECT_EQ(rt().error, 0);
    EXPECT_EQ(rt().symbols.capacity, 197u);
    EXPECT_EQ(block, base + 199 * 4) << "the caller's word behind the two header words";
    // The first header word holds the earlier limit as a byte offset in the arena, not as a word
    // count.
    EXPECT_EQ(Word(rt(), block - 8), base + 200 * 4) << "the old limit";
    EXPECT_EQ(Word(rt(), block - 4), static_cast<std::uint32_t>(kRegionSymbol));
    EXPECT_EQ(WsAlloc(5), base + 195 * 4) << "5 bytes: 2 words and the header";
    EXPECT_EQ(rt().symbols.capacity, 193u);
    EXPECT_EQ(rt().values.capacity, 200u);
    EXPECT_EQ(rt().code.capacity, 200u);
}

// A region serves a block only while its count in use plus the block's words stays below its
// limit. 28 bytes need 7 + 2 = 9 words, and 190 + 9 = 199 is below 200, so the symbol limit drops
// to 191.
TEST_F(WorkspaceTest, FallsBackFromSymbolToDataToCodeAndThen501) {
    // Counts that leave 10 words of room in each region.
    rt().symbols.used = 190;
    rt().values.used = 190;
    // The code region's fill is counted by emit_index, where the other two use their own count.
    rt().emit_index = 190;
    // Step by step, each block where the order says it goes.
    std::uint32_t b = WsAlloc(28);
    EXPECT_EQ(rt().symbols.capacity, 191u);
    EXPECT_NE(b, 0u);
    b = WsAlloc(4);  // 3 words: 190 + 3 is not below 191
    EXPECT_EQ(rt().values.capacity, 197u);
    EXPECT_EQ(b, rt().values.base + 199 * 4);
    b = WsAlloc(24);  // 8 words: the data region has 7 left, the code region 10
    EXPECT_EQ(rt().values.capacity, 197u);
    EXPECT_EQ(rt().code.capacity, 192u);
    EXPECT_EQ(b, rt().code.base + 194 * 4);
    EXPECT_EQ(rt().error, 0);

    const WordArea s = rt().symbols, v = rt().values, c = rt().code;
    EXPECT_EQ(WsAlloc(40), 0u) << "12 words: no region has room";
    EXPECT_EQ(rt().error, kErrNoWorkspace);
    EXPECT_EQ(rt().symbols.capacity, s.capacity);
    EXPECT_EQ(rt().values.capacity, v.capacity);
    EXPECT_EQ(rt().code.capacity, c.capacity);
}

// Even the smallest block takes 3 words, and 198 + 3 = 201 passes the limit of 200 in each region.
TEST_F(WorkspaceTest, AllRegionsFullGives501AndNone) {
    rt().symbols.used = 198;
    rt().values.used = 198;
    rt().emit_index = 198;
    EXPECT_EQ(WsAlloc(1), 0u);
    EXPECT_EQ(rt().error, kErrNoWorkspace);
    EXPECT_EQ(rt().symbols.capacity, 200u);
    EXPECT_EQ(rt().values.capacity, 200u);
    EXPECT_EQ(rt().code.capacity, 200u);
}

// The blocks take 10 + 2 and 2 + 2 words, so the limit falls to 188, then 184, and releasing the
// younger first retraces these steps. A repeated release, a number that is no block and 0 change
// neither limit nor error.
TEST_F(WorkspaceTest, GivenBackInOrderTheLimitReturns) {
    const std::uint32_t a = WsAlloc(40);
    const std::uint32_t b = WsAlloc(8);
    EXPECT_EQ(rt().symbols.capacity, 200u - 12 - 4);
    WsRelease(b);
    EXPECT_EQ(rt().symbols.capacity, 188u);
    WsRelease(b);  // again: nothing
    EXPECT_EQ(rt().symbols.capacity, 188u);
    WsRelease(a);
    EXPECT_EQ(rt().symbols.capacity, 200u);
    WsRelease(12345);  // no block
    WsRelease(0);
    EXPECT_EQ(rt().symbols.capacity, 200u);
    EXPECT_EQ(rt().error, 0);
}

TEST_F(WorkspaceTest, GivenBackOutOfOrderNoBlockInUseIsExposed) {
    const std::uint32_t a = WsAlloc(40);  // 12 words, at 188
    const std::uint32_t b = WsAlloc(8);   // 4 words, at 184
    // The older block first: the younger one is still in use, so the limit
    // stays below it.
    WsRelease(a);
    EXPECT_EQ(rt().symbols.capacity, 184u);
    std::uint8_t* p = rt().arena.At(b, 8);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "in use!", 8);
    // Word 186 is the first of the caller's words in b, 184 + 2; an offset of 0 means that the
    // region refuses the index.
    EXPECT_EQ(rt().symbols.Offset(186), 0u) << "the block's words stay outside the region";
    // The younger one back: the limit rises over both.
    WsRelease(b);
    EXPECT_EQ(rt().symbols.capacity, 200u);
}

// The block takes everything between the count in use and the limit, words 50 to 199, of which 148
// are the caller's behind the header. A further request finds nothing and sets the word count to 0
// as well.
TEST_F(WorkspaceTest, LargestBlockFromTheDataRegion) {
    rt().values.used = 50;
    std::int32_t words = 0;
    const std::uint32_t block = WsAllocLargest(&words);
    EXPECT_EQ(words, 200 - 50 - 2);
    EXPECT_EQ(block, rt().values.base + 52 * 4);
    EXPECT_EQ(rt().values.capacity, 50u) << "the region is full";
    EXPECT_EQ(rt().symbols.capacity, 200u);
    EXPECT_EQ(WsAllocLargest(&words), 0u);
    EXPECT_EQ(words, 0);
    EXPECT_EQ(rt().error, kErrNoWorkspace);
    rt().error = 0;
    WsRelease(block);
    EXPECT_EQ(rt().values.capacity, 200u);
}

class LargeDataTest : public WorkspaceTest {
  protected:
    LargeDataTest() : WorkspaceTest(100, 9000, 100) {}
};

// With its two header words the block takes 8192, so the limit falls to 808 and the caller's first
// word is 810, which is 9000 - 8190.
TEST_F(LargeDataTest, LargestBlockIsAtMost8190Words) {
    std::int32_t words = 0;
    const std::uint32_t block = WsAllocLargest(&words);
    EXPECT_EQ(words, kLargestBlockWords);
    EXPECT_EQ(rt().values.capacity, 9000u - 8192);
    EXPECT_EQ(block, rt().values.base + (9000 - 8190) * 4);
}

TEST_F(WorkspaceTest, DataRegionWithPagedBlocksIsPassedOver) {
    rt().symbols.used = 199;
    rt().paging_low = 150;  // paging blocks lie from value word 150 up
    // The symbol region is too full, as 199 + 3 passes 200, and a nonzero paging_low rules out the
    // data region whatever its room. The code region serves: its block starts at word 197, the
    // caller's part at 199.
    EXPECT_EQ(WsAlloc(4), rt().code.base + 199 * 4);
    EXPECT_EQ(rt().values.capacity, 200u);
    EXPECT_EQ(rt().paging_low, 150u);
}

TEST_F(WorkspaceTest, FillDataSetsTheWordsOrNone) {
    WsFillData(10, 3, -7);
    // One word on either side is checked too, since the fill may touch only words 10, 11 and 12.
    for (std::uint32_t i = 9; i < 14; ++i)
        EXPECT_EQ(ValueWord(i), i >= 10 && i < 13 ? -7 : 0) << i;
    // The range is checked as a whole: 198 + 3 = 201 runs past the 200 words, so word 198, which
    // would fit, stays unwritten too.
    WsFillData(198, 3, 5);
    EXPECT_EQ(rt().error, kErrBadAddress);
    EXPECT_EQ(ValueWord(198), 0);
}

TEST_F(WorkspaceTest, UsageListsTheThreeRegions) {
    rt().symbols.used = 30;
    rt().emit_index = 45;
    rt().values.used = 60;
    WsAlloc(8);  // 4 words off the symbol region's free ones
    WsShowUsage();
    const auto lines = Printed();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Symbol records used and free:        30       166");
    EXPECT_EQ(lines[1], "Code words used and free:        45       155");
    EXPECT_EQ(lines[2], "Data words used, free and limit:        60       140       200");
}

// The first argument picks the source, here -2 the data region and 0 the code region. The second
// picks the format: 2 gives a real with two decimals, 6 characters, -1 an integer. The first word
// and the count follow.
TEST_F(WorkspaceTest, DumpFormatsEachSource) {
    SetValueWord(3, 0x40490FDB);  // 3.14159274 as a single real
    SetValueWord(4, 0x64636261);  // "abcd"
    std::int32_t code_words[2] = {1234, -5};
    std::memcpy(rt().arena.At(rt().code.Offset(7, 2), 8), code_words, 8);
    CpDumpWords(-2, 2, 3, 1);
    CpDumpWords(-2, 6, 4, 1);
    CpDumpWords(0, -1, 7, 2);
    const auto lines = Printed();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "         3           3.14");
    EXPECT_EQ(lines[1], "         4 abcd  ");
    EXPECT_EQ(lines[2], "         7           1234");
    EXPECT_EQ(lines[3], "         8             -5");
    EXPECT_EQ(rt().error, 0);
}

TEST_F(WorkspaceTest, DumpOutsideItsAreaIs722AfterWhatFits) {
    CpDumpWords(-1, -1, 198, 4);
    EXPECT_EQ(rt().error, kErrDumpWord);
    EXPECT_EQ(Printed().size(), 2u) << "words 198 and 199";
    rt().error = 0;
    CpDumpWords(3, -1, 0, 1);  // unit 3 is not open
    EXPECT_EQ(rt().error, kErrDumpWord);
}

TEST_F(WorkspaceTest, SearchPathResolvesTheNameOr746) {
    const auto dir = std::filesystem::temp_directory_path() / "ws_search_path";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "run.cmd").string();
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the lookup.
    std::ofstream(file) << "x\n";
    const std::string line = file + " arg";
    std::memcpy(rt().line, line.c_str(), line.size() + 1);
    rt().line_length = static_cast<int>(line.size());
    CpFindOnSearchPath();
    EXPECT_EQ(rt().error, 0);
    EXPECT_EQ(std::string(rt().line, rt().line_length), line);

    const std::string missing = (dir / "none.cmd").string() + " arg";
    std::memcpy(rt().line, missing.c_str(), missing.size() + 1);
    rt().line_length = static_cast<int>(missing.size());
    CpFindOnSearchPath();
    EXPECT_EQ(rt().error, kErrCommandInput);
    EXPECT_EQ(std::string(rt().line, rt().line_length), missing);
    // The checks above are EXPECT, which carry on after a failure, so the directory is removed
    // then too.
    std::filesystem::remove_all(dir);
}

}  // namespace
