// The runtime arena, the word areas inside it, and the handle tables of
// native objects: every way language code can misname memory or an object.
#include "runtime/core/arena.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/storage/ifs_store.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/tests/assembler.h"

namespace {

// Tests the runtime's memory from the bottom up: blocks of an Arena, word areas cut out of one,
// and handle tables that own native objects. Arena blocks are named by offsets, with 0 for none,
// and a bad offset is answered by a false or null result. Word areas and handles go through
// TestRuntime, whose error word records a misuse. That word is shared and keeps its value, so the
// tests set it back to 0 before they look for the next error.
TEST(Arena, BlocksAreAlignedZeroedAndApart) {
    Arena a(4096);
    const std::uint32_t x = a.Allocate(10);
    const std::uint32_t y = a.Allocate(100);
    ASSERT_NE(x, 0u);
    ASSERT_NE(y, 0u);
    EXPECT_EQ(x % 8, 0u);
    EXPECT_EQ(y % 8, 0u);
    // Sizes are rounded up to a multiple of 8, so 10 bytes take 16 and the next block cannot start
    // before x + 16.
    EXPECT_EQ(a.BlockSize(x), 16u);
    EXPECT_GE(y, x + 16);
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(*a.At(y + i, 1), 0);
    EXPECT_TRUE(a.Put32(x, 0xA1B2C3D4));
    std::uint32_t v = 0;
    EXPECT_TRUE(a.Get32(x, &v));
    EXPECT_EQ(v, 0xA1B2C3D4u);
    EXPECT_EQ(a.At(x, 1)[0], 0xD4);  // little-endian words
    // A block handed out again is zeroed again.
    ASSERT_TRUE(a.Free(x));
    // The request fits the freed 16-byte block exactly and gets the same offset, so the old word
    // would show if the block were not cleared.
    EXPECT_EQ(a.Allocate(16), x);
    EXPECT_TRUE(a.Get32(x, &v));
    EXPECT_EQ(v, 0u);
}

struct BadAccess {
    const char* what;
    std::uint32_t offset;  // relative to the block when `relative`
    std::uint32_t length;
    bool relative;
};

TEST(Arena, EveryBadOffsetIsRefused) {
    Arena a(1024);
    const std::uint32_t b = a.Allocate(64);
    const std::uint32_t c = a.Allocate(64);
    ASSERT_TRUE(a.Free(c));  // a freed block
    // Relative cases start from b. 60 + 8 runs to 68 in a 64-byte block, and 8 + 0xFFFFFFFC comes
    // to 4 in 32 bits, which a plain end check would accept. c - b leads to the freed block.
    const BadAccess cases[] = {
        {"offset 0", 0, 4, false},
        {"offset 0, length 0", 0, 0, false},
        {"the guard", 4, 4, false},
        {"past the end", 1024, 4, false},
        {"far past the end", 0xFFFFFFF0u, 4, false},
        {"a length that runs past the block", 60, 8, true},
        {"a length that wraps", 8, 0xFFFFFFFCu, true},
        {"one byte past the block", 64, 1, true},
        {"a freed block", c - b, 4, true},
        {"never allocated", 512, 4, false},
    };
    for (const BadAccess& bad : cases) {
        SCOPED_TRACE(bad.what);
        const std::uint32_t off = bad.relative ? b + bad.offset : bad.offset;
        EXPECT_FALSE(a.Contains(off, bad.length));
        EXPECT_EQ(a.At(off, bad.length), nullptr);
        std::uint32_t v = 7;
        // Get32 and Put32 reach four bytes whatever the case says, so only cases of length 4 apply
        // to them.
        if (bad.length == 4) {
            EXPECT_FALSE(a.Get32(off, &v));
            EXPECT_FALSE(a.Put32(off, 1));
        }
    }
    EXPECT_TRUE(a.Contains(b, 64));
    EXPECT_TRUE(a.Contains(b + 60, 4));
    EXPECT_FALSE(a.Free(c));      // twice
    EXPECT_FALSE(a.Free(b + 8));  // not a block's start
    EXPECT_FALSE(a.Free(0));
}

TEST(Arena, FreedRunsJoinAndAFullArenaRefuses) {
    // Eight bytes go to the guard that keeps offset 0 free; the rest holds exactly three blocks of
    // 64.
    Arena a(8 + 3 * 64);
    const std::uint32_t x = a.Allocate(64);
    const std::uint32_t y = a.Allocate(64);
    const std::uint32_t z = a.Allocate(64);
    ASSERT_NE(z, 0u);
    EXPECT_EQ(a.Allocate(1), 0u);
    EXPECT_EQ(a.Allocate(0), 0u);
    // y is freed first, so freeing x has to join it with the free run behind it; neither 64-byte
    // run alone could serve the 128 bytes.
    ASSERT_TRUE(a.Free(y));
    ASSERT_TRUE(a.Free(x));
    EXPECT_EQ(a.Allocate(128), x);  // the two freed runs joined
    // 128 + 64 bytes are in use; the guard is not counted.
    EXPECT_EQ(a.used(), 192u);
    EXPECT_EQ(Arena(4).capacity(), 0u);
}

TEST(WordAreas, IndexesPastTheAreaAreErrors) {
    rtasm::TestRuntime rt({.arena = 1 << 16, .symbols = 64, .values = 32, .code = 16});
    WordArea& v = rt->values;
    EXPECT_NE(v.Offset(31), 0u);
    EXPECT_EQ(v.Offset(32), 0u);
    // Three words from index 30 would need word 32, and the last is 31.
    EXPECT_EQ(v.Offset(30, 3), 0u);
    // In 32 bits this index plus 2 would wrap to 1 and seem to fit.
    EXPECT_EQ(v.Offset(0xFFFFFFFFull, 2), 0u);
    EXPECT_EQ(WordArea{}.Offset(0), 0u);

    SetValueWord(31, -5);
    EXPECT_EQ(ValueWord(31), -5);
    EXPECT_EQ(rt->error, 0);
    SetValueWord(32, 1);
    EXPECT_EQ(rt->error, kErrBadAddress);
    rt->error = 0;
    EXPECT_EQ(ValueWord(1u << 31), 0);
    EXPECT_EQ(rt->error, kErrBadAddress);
    rt->error = 0;
    // The word before symbol 0, and one past the table.
    EXPECT_EQ(SymWord(0, symw::kName), 0);
    EXPECT_EQ(rt->error, kErrBadAddress);
    rt->error = 0;
    // Symbol 60 with word 4 comes to index 64, while the table ends at 63.
    SetSymWord(60, 4, 9);
    EXPECT_EQ(rt->error, kErrBadAddress);
    rt->error = 0;
    EXPECT_EQ(CodeWord(16), 0);
    EXPECT_EQ(rt->error, kErrBadAddress);
    // The first error stays.
    SetValueWord(99, 1);
    EXPECT_EQ(rt->error, kErrBadAddress);
}

TEST(WordAreas, AnAreaTooLargeForTheArenaIsNotMade) {
    Arena a(1024);
    WordArea area;
    // 1024 words take 4096 bytes, four times the arena. The refused area keeps base 0.
    EXPECT_FALSE(MakeWordArea(a, 1024, &area));
    EXPECT_EQ(area.base, 0u);
    EXPECT_FALSE(MakeWordArea(a, 0, &area));
    EXPECT_TRUE(MakeWordArea(a, 100, &area));
    EXPECT_EQ(area.capacity, 100u);
}

class RuntimeHandlesTest : public ::testing::Test {
  protected:
    StoreOwner OpenStore(const std::string& name) {
        return StoreOwner(IfsCreate(dir_.File(name).c_str(), config_.get(), kIfsInnermost));
    }

    // Members are destroyed in reverse order, so the config is gone before the directory. The
    // stores are locals of the tests and close before both.
    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigCreate(16, 4096)};
    rtasm::TestRuntime rt_;
};

TEST_F(RuntimeHandlesTest, AHandleNamesItsObjectUntilReleased) {
    StoreHandles stores;
    StoreOwner s = OpenStore("a.ifs");
    IfsStore* raw = s.get();
    ASSERT_NE(raw, nullptr);
    // Add takes over the store and leaves s empty, which is why the raw pointer was kept for the
    // comparison.
    const std::uint32_t h = stores.Add(std::move(s));
    ASSERT_NE(h, 0u);
    EXPECT_GT(static_cast<std::int32_t>(h), 0);  // a positive word
    ASSERT_NE(stores.Use(h), nullptr);
    EXPECT_EQ(stores.Use(h)->get(), raw);
    EXPECT_EQ(rt_->error, 0);

    // Release hands ownership back without closing the store; the table forgets it at once.
    std::optional<StoreOwner> back = stores.Release(h);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->get(), raw);
    back.reset();  // closes the store
    EXPECT_EQ(stores.size(), 0u);
}

TEST_F(RuntimeHandlesTest, MisusedHandlesNameNothing) {
    StoreHandles stores;
    ConfigHandles configs;
    const std::uint32_t freed = stores.Add(OpenStore("freed.ifs"));
    ASSERT_TRUE(stores.Release(freed).has_value());
    const std::uint32_t reused = stores.Add(OpenStore("reused.ifs"));  // takes freed's slot
    // The low 16 bits of a handle are its slot. The bits above differ from one use of the slot to
    // the next, and so the stale handle is told from the new one.
    ASSERT_EQ(reused & 0xFFFF, freed & 0xFFFF);
    ASSERT_NE(reused, freed);
    const std::uint32_t config = configs.Add(ConfigOwner(IfsConfigCreate(8, 4096)));
    ASSERT_NE(config, 0u);

    struct {
        const char* what;
        std::uint32_t handle;
    } cases[] = {
        {"0", 0},
        {"a freed handle whose slot was reused", freed},
        {"a handle of another kind", config},
        {"a slot never used", reused + 5},
        {"a negative word", 0x80000000u | reused},
        {"an arbitrary word", 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Use and Release each start from a cleared error word, so each must set the error itself.
        rt_->error = 0;
        EXPECT_EQ(stores.Use(c.handle), nullptr);
        EXPECT_EQ(rt_->error, kErrBadHandle);
        rt_->error = 0;
        EXPECT_FALSE(stores.Release(c.handle).has_value());
        EXPECT_EQ(rt_->error, kErrBadHandle);
    }
    rt_->error = 0;
    // The refused calls above have not disturbed the live handles.
    EXPECT_NE(stores.Use(reused), nullptr);
    EXPECT_NE(configs.Use(config), nullptr);
    EXPECT_EQ(configs.Use(reused), nullptr);  // and the other way round
    EXPECT_EQ(rt_->error, kErrBadHandle);
}

}  // namespace
