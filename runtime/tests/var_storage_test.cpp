// Variable storage: values moved through each storage, the storage a symbol's
// words select, and paging variables between their block file and the
// paging area of the value area.
#include "runtime/vars/var_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/tests/assembler.h"
#include "runtime/vars/var_disk.h"

namespace {

using rtasm::Name;

constexpr int kUnit = 3;

class VarStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rt_->store_config = config_.get();
        ASSERT_EQ(UnitCreateBlock(kUnit, dir_.File("vars.blk").c_str()), 0);
    }

    void FillAccum(std::initializer_list<std::int32_t> words) {
        int i = 0;
        for (std::int32_t w : words)
            rt_->accum_area[i++] = w;
    }

    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(16, 4096, 0, FileDriver())};
    rtasm::TestRuntime rt_;
};

TEST_F(VarStorageTest, ValueWidthsInWords) {
    const struct {
        std::int32_t type;
        std::int32_t words;
    } cases[] = {{0, 1}, {-1, 1}, {-2, 1}, {-5, 1}, {1, 1},
                 {4, 1}, {5, 2},  {8, 2},  {9, 3},  {256, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(ValueWords(c.type), c.words) << c.type;
}

TEST_F(VarStorageTest, ValuesWrittenThroughEachStorageReadBack) {
    const std::int32_t zeros[8] = {};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(kUnit, zeros, 8, &pos), 0);
    struct {
        const char* what;
        std::int32_t storage;
        std::int64_t base, index;
    } cases[] = {
        {"value area", kStorageValueArea, 20, 3},
        {"unit stream", kUnit, 2, 1},
        {"symbol table", kStorageSymbolTable, 100, 5},
        {"symbol table, storage above 63", 70, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A text of 5 bytes moves two words, a number one.
        FillAccum({0x64636261, 0x65, 0x7777});
        EXPECT_EQ(VarWriteValues(c.storage, c.base, c.index, 5), 8);
        FillAccum({0, 0, 0});
        EXPECT_EQ(VarReadValues(c.storage, c.base, c.index, 5), 8);
        EXPECT_EQ(rt_->accum_area[0], 0x64636261);
        EXPECT_EQ(rt_->accum_area[1], 0x65);
        EXPECT_EQ(rt_->accum_area[2], 0);
        FillAccum({-9, 123});
        EXPECT_EQ(VarWriteValues(c.storage, c.base, c.index + 1, -1), 4);
        FillAccum({0, 0});
        EXPECT_EQ(VarReadValues(c.storage, c.base, c.index, 0), 4);
        EXPECT_EQ(rt_->accum_area[0], 0x64636261);
        EXPECT_EQ(VarReadValues(c.storage, c.base, c.index + 1, 0), 4);
        EXPECT_EQ(rt_->accum_area[0], -9);
        EXPECT_EQ(rt_->accum_area[1], 0);
        EXPECT_EQ(rt_->error, 0);
    }
    EXPECT_EQ(ValueWord(23), 0x64636261);
    EXPECT_EQ(SymWord(105, 1), -9);
    // A stream read past the unit's end gives what there is, the rest 0; a
    // write there is a damaged address and leaves the unit as it was.
    FillAccum({5, 5, 5});
    EXPECT_EQ(VarReadValues(kUnit, 7, 0, 12), 4);
    EXPECT_EQ(rt_->accum_area[1], 0);
    EXPECT_EQ(rt_->io_status, 0);
    EXPECT_EQ(VarWriteValues(kUnit, 7, 0, 12), -1);
    EXPECT_EQ(rt_->io_status, kIoDamaged);
    EXPECT_EQ(VarWriteValues(kUnit, 1 << 30, 0, -1), -1);
    EXPECT_EQ(UnitWordLength(kUnit), 8);
}

TEST_F(VarStorageTest, BadStoragesAndPositionsAreErrors) {
    ASSERT_EQ(UnitCreateText(4, dir_.File("t.txt").c_str()), 0);
    struct {
        const char* what;
        std::int32_t storage;
        std::int64_t base;
        std::int32_t type;
        int error;
        int status;
    } cases[] = {
        {"a text unit", 4, 0, -1, 0, kIoNotBlockFile},
        {"a closed unit", 9, 0, -1, 0, kIoNotBlockFile},
        {"past the value area", 0, 8192, -1, kErrBadAddress, 0},
        {"a text running past the value area", 0, 8190, 20, kErrBadAddress, 0},
        {"a negative index", 0, -1, -1, kErrBadAddress, 0},
        {"past the symbol table", 63, 9000, -1, kErrBadAddress, 0},
        {"a negative storage", -4, 0, -1, kErrBadAddress, 0},
        {"wider than the accumulator area", 0, 0, 257, kErrBeyondArea, 0},
        {"a negative stream position", kUnit, -3, -1, 0, kIoFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt_->error = 0;
        rt_->io_status = 0;
        EXPECT_EQ(VarReadValues(c.storage, c.base, 0, c.type), -1);
        EXPECT_EQ(rt_->error, c.error);
        EXPECT_EQ(rt_->io_status, c.status);
        rt_->error = 0;
        rt_->io_status = 0;
        EXPECT_EQ(VarWriteValues(c.storage, c.base, 0, c.type), -1);
        EXPECT_EQ(rt_->error, c.error);
        EXPECT_EQ(rt_->io_status, c.status);
    }
}

TEST_F(VarStorageTest, TheStorageFollowsTheFileLinkAndTheDataAddress) {
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("F", kUnit);
    struct {
        const char* what;
        rtasm::VarSpec spec;
        std::int32_t storage;
    } cases[] = {
        {"no file", {.size = 2, .data = 30}, 0},
        {"kept in its file, data in the stream", {.size = 2, .data = 30, .file = f}, kUnit},
        {"kept in its file, no data yet", {.size = 2, .file = f}, 0},
        {"a unit named in its link", {.size = 2, .data = 30, .unit = 6, .number = 4}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VarStorage(syms.Variable("V", c.spec)), c.storage);
    }
}

TEST_F(VarStorageTest, SettingTheAddressMarksTheDataAsInMemory) {
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("F", kUnit);
    const std::uint32_t v = syms.Variable("V", {.size = 2, .file = f});
    const std::int32_t link = VarFileLink(v);
    ASSERT_GT(link, 0);
    VarSetAddressRaw(v, 40);
    EXPECT_EQ(VarFileLink(v), link);
    EXPECT_EQ(VarStorage(v), kUnit);
    VarSetAddress(v, 50);
    EXPECT_EQ(VarDataAddress(v), 50);
    EXPECT_EQ(VarFileLink(v), -link);
    EXPECT_EQ(VarStorage(v), 0);
    VarSetAddress(v, 60);
    EXPECT_EQ(VarFileLink(v), -link);  // stays negative
    VarClearAddress(v);
    EXPECT_EQ(VarDataAddress(v), 0);
    EXPECT_EQ(VarFileLink(v), -link);
}

// ---- Paging --------------------------------------------------------------

class PagingTest : public VarStorageTest {
  protected:
    void SetUp() override {
        VarStorageTest::SetUp();
        rtasm::BlockFile file(kUnit);
        file.Variable({.name = "A", .number = 1, .extents = {3}, .data = {1, 2, 3}});
        file.Variable({.name = "B", .number = 2, .extents = {2}, .data = {40, 50}});
        file.Variable({.name = "C", .number = 3, .extents = {4}, .data = {6, 7, 8, 9}});
        // FAR places its 3 data words far past the unit's end.
        file.Index("FAR", 0, file.Raw({10, 3, -1, 1 << 24, 2, 1, 3, 0, Name("FAR"), 0}));
        file.Finish();
        f_ = syms_.File("F", kUnit);
    }

    std::vector<std::int32_t> Data(std::uint32_t v) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < VarSize(v); ++i)
            out.push_back(ValueWord(static_cast<std::uint32_t>(VarDataAddress(v) + i)));
        return out;
    }

    std::uint32_t Var(const char* name, std::int32_t size, bool in_place = false) {
        return syms_.Variable(name, {.size = size, .file = f_, .in_place = in_place});
    }

    rtasm::Symbols syms_;
    std::uint32_t f_ = 0;
};

TEST_F(PagingTest, PagingInCopiesTheDataIntoABlockAtTheTopOfTheValueArea) {
    const std::uint32_t a = Var("A", 3);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, a), 0) << rt_->error;
    EXPECT_EQ(VarDataAddress(a), static_cast<std::int32_t>(rt_->values.capacity - 3));
    EXPECT_EQ(ValueWord(rt_->values.capacity - 4), static_cast<std::int32_t>(a));  // the owner
    EXPECT_EQ(rt_->paging_low, rt_->values.capacity - 4);
    EXPECT_EQ(Data(a), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(VarStorage(a), 0);
    EXPECT_LT(VarFileLink(a), 0);
    // Paged in already: nothing happens.
    ASSERT_EQ(VarDiskOp(kDiskPageIn, a), 0);
    EXPECT_EQ(rt_->paging_low, rt_->values.capacity - 4);
}

TEST_F(PagingTest, PagingInTwiceWithAReleaseBetweenKeepsTheLinkNegative) {
    const std::uint32_t a = Var("A", 3);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, a), 0);
    ASSERT_EQ(VarDiskOp(kDiskRelease, a), 0);
    EXPECT_EQ(VarDataAddress(a), 0);
    EXPECT_LT(VarFileLink(a), 0);
    EXPECT_EQ(rt_->paging_low, rt_->values.capacity);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, a), 0);
    EXPECT_LT(VarFileLink(a), 0);
    EXPECT_EQ(VarStorage(a), 0);
    EXPECT_EQ(Data(a), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(PagingTest, AVariableReadInPlaceStaysInTheStream) {
    const std::uint32_t b = Var("B", 2, true);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, b), 0);
    EXPECT_GT(VarFileLink(b), 0);
    EXPECT_EQ(VarStorage(b), kUnit);
    EXPECT_EQ(rt_->paging_low, 0u);  // no block
    ASSERT_EQ(VarReadValues(VarStorage(b), VarDataAddress(b), 1, -1), 4);
    EXPECT_EQ(rt_->accum_area[0], 50);
    // WRITE DISK of a streamed variable has nothing to write; READ DISK
    // brings it into memory.
    ASSERT_EQ(VarDiskOp(kDiskWrite, b), 0);
    EXPECT_EQ(VarStorage(b), kUnit);
    ASSERT_EQ(VarDiskOp(kDiskRead, b), 0);
    EXPECT_EQ(VarStorage(b), 0);
    EXPECT_EQ(Data(b), (std::vector<std::int32_t>{40, 50}));
    ASSERT_EQ(VarDiskOp(kDiskRelease, b), 0);
    EXPECT_EQ(VarDataAddress(b), 0);
}

TEST_F(PagingTest, ReleasingTheMiddleOfThreeBlocksMovesTheLowerOneUp) {
    const std::uint32_t a = Var("A", 3), b = Var("B", 2), c = Var("C", 4);
    for (std::uint32_t v : {a, b, c})
        ASSERT_EQ(VarDiskOp(kDiskPageIn, v), 0);
    const std::uint32_t top = rt_->values.capacity;
    EXPECT_EQ(VarDataAddress(a), static_cast<std::int32_t>(top - 3));
    EXPECT_EQ(VarDataAddress(b), static_cast<std::int32_t>(top - 4 - 2));
    EXPECT_EQ(VarDataAddress(c), static_cast<std::int32_t>(top - 4 - 3 - 4));
    EXPECT_EQ(rt_->paging_low, top - 12);

    ASSERT_EQ(VarDiskOp(kDiskRelease, b), 0);
    EXPECT_EQ(VarDataAddress(b), 0);
    EXPECT_EQ(VarDataAddress(a), static_cast<std::int32_t>(top - 3));
    EXPECT_EQ(VarDataAddress(c), static_cast<std::int32_t>(top - 4 - 4));  // moved up by 3
    EXPECT_EQ(ValueWord(top - 9), static_cast<std::int32_t>(c));
    EXPECT_EQ(rt_->paging_low, top - 9);
    EXPECT_EQ(Data(c), (std::vector<std::int32_t>{6, 7, 8, 9}));
    EXPECT_EQ(Data(a), (std::vector<std::int32_t>{1, 2, 3}));

    // Symbol 0 gives every block back.
    ASSERT_EQ(VarDiskOp(kDiskRelease, 0), 0);
    EXPECT_EQ(VarDataAddress(a), 0);
    EXPECT_EQ(VarDataAddress(c), 0);
    EXPECT_EQ(rt_->paging_low, top);
}

TEST_F(PagingTest, WriteDiskPutsTheVariablesMemoryBackIntoItsObject) {
    const std::uint32_t c = Var("C", 4);
    ASSERT_EQ(VarDiskOp(kDiskRead, c), 0);
    SetValueWord(static_cast<std::uint32_t>(VarDataAddress(c) + 2), 800);
    ASSERT_EQ(VarDiskOp(kDiskWrite, c), 0);
    ASSERT_EQ(VarDiskOp(kDiskRelease, c), 0);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, c), 0);
    EXPECT_EQ(Data(c), (std::vector<std::int32_t>{6, 7, 800, 9}));
    // A variable whose data lies in the data area (its link negative: the
    // data is in memory) is read where it is and is no block to give back.
    const std::uint32_t d = syms_.Variable("A", {.size = 3, .data = 11, .file = f_});
    SetSymWord(d, symw::kVarFileLink, -VarFileLink(d));
    rt_->values.used = 20;
    ASSERT_EQ(VarDiskOp(kDiskRead, d), 0);
    EXPECT_EQ(VarDataAddress(d), 11);
    EXPECT_EQ(ValueWord(13), 3);
    ASSERT_EQ(VarDiskOp(kDiskRelease, d), 0);
    EXPECT_EQ(VarDataAddress(d), 11);  // not a paging block: nothing to give back
}

TEST_F(PagingTest, AnAliasIsPagedThroughTheRecordThatHoldsTheData) {
    const std::uint32_t a = Var("A", 3);
    const std::uint32_t alias = syms_.Variable("AL", {.size = 0, .alias = a});
    ASSERT_EQ(VarDiskOp(kDiskPageIn, alias), 0);
    EXPECT_NE(VarDataAddress(a), 0);
    EXPECT_EQ(VarResolve(alias), a);
}

TEST_F(PagingTest, FailuresSetTheirErrorAndTheSymbol) {
    const std::uint32_t a = Var("A", 3);
    const std::uint32_t missing = Var("ZZZ", 3);
    const std::uint32_t loop = syms_.Variable("L", {.size = 0});
    SetSymWord(loop, symw::kVarAliasNext, static_cast<std::int32_t>(loop));
    const std::uint32_t dead_end = syms_.Variable("D", {.size = 0, .alias = 0});
    const std::uint32_t no_file = syms_.Variable("N", {.size = 2});
    const std::uint32_t no_unit = syms_.Variable("U", {.size = 2});
    SetSymWord(no_unit, symw::kVarFileLink, static_cast<std::int32_t>(syms_.Words({0, 5, 1})));
    struct {
        const char* what;
        int code;
        std::uint32_t symbol;
        int error;
        std::int32_t status;  // -1: the symbol
    } cases[] = {
        {"an object the file does not have", kDiskPageIn, missing, kErrObjectLookup, kIoKeyAbsent},
        {"an alias chain that loops", kDiskPageIn, loop, kErrNoPageableRecord, -1},
        {"an alias chain that ends", kDiskRead, dead_end, kErrNoPageableRecord, -1},
        {"no file link", kDiskPageIn, no_file, kErrNoUnit, -1},
        {"a file link without a unit", kDiskRead, no_unit, kErrNoUnit, -1},
        {"no such operation", 9, a, 537, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt_->error = 0;
        rt_->io_status = 0;
        EXPECT_EQ(VarDiskOp(c.code, c.symbol), -1);
        EXPECT_EQ(rt_->error, c.error);
        EXPECT_EQ(rt_->io_status, c.status < 0 ? static_cast<std::int32_t>(c.symbol) : c.status);
        EXPECT_EQ(VarDataAddress(c.symbol), 0);
    }
    // No room between the data area's top and the paging area: 502 with the
    // symbol in the I/O status, and nothing taken.
    rt_->error = 0;
    rt_->values.used = rt_->values.capacity - 3;
    EXPECT_EQ(VarDiskOp(kDiskPageIn, a), -1);
    EXPECT_EQ(rt_->error, kErrNoPagingRoom);
    EXPECT_EQ(rt_->io_status, static_cast<std::int32_t>(a));
    EXPECT_EQ(VarDataAddress(a), 0);
}

TEST_F(PagingTest, AnObjectWhoseDataLiesPastTheUnitsEndIsDamaged) {
    const std::uint32_t far = Var("FAR", 3);
    const std::int64_t length = UnitWordLength(kUnit);
    for (int code : {kDiskPageIn, kDiskRead}) {
        rt_->io_status = 0;
        EXPECT_EQ(VarDiskOp(code, far), -1);
        EXPECT_EQ(rt_->io_status, kIoDamaged);
        EXPECT_EQ(VarDataAddress(far), 0);  // no block taken
        EXPECT_TRUE(rt_->paging_low == 0 || rt_->paging_low == rt_->values.capacity);
    }
    // Its data in memory (the link negative), written back.
    VarSetAddress(far, 11);
    EXPECT_EQ(VarDiskOp(kDiskWrite, far), -1);
    EXPECT_EQ(rt_->io_status, kIoDamaged);
    EXPECT_EQ(UnitWordLength(kUnit), length);
}

TEST_F(PagingTest, APagingAreaWhoseOwnersWereOverwrittenIsNotTrusted) {
    const std::uint32_t a = Var("A", 3), b = Var("B", 2);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, a), 0);
    ASSERT_EQ(VarDiskOp(kDiskPageIn, b), 0);
    // Language code changed B's size: the blocks no longer add up.
    SetSymWord(b, symw::kVarSize, 500);
    EXPECT_EQ(VarDiskOp(kDiskRelease, a), -1);
    EXPECT_EQ(rt_->error, kErrBadAddress);
    EXPECT_NE(VarDataAddress(a), 0);  // left as it was
}

}  // namespace
