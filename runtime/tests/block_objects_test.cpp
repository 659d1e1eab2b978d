// Named objects of block files: finding an object record in both formats,
// every error of the lookup, and making sets and variables of the running
// program from a file's objects.
#include "runtime/files/block_objects.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/files/symbol_loader.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/tests/assembler.h"
#include "runtime/vars/var_storage.h"

namespace {

using rtasm::Name;

constexpr int kUnit = 4;

// The program's own sets, as the compiler's name lookup would find them.
std::map<std::int32_t, std::uint32_t> g_program_sets;

// Members are destroyed in reverse order of declaration: the runtime goes first, then the
// configuration whose pointer it holds, and the directory with the block file last. Reordering
// them would leave the runtime with a dangling pointer during teardown.
class BlockObjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The map is global so that the lookup below needs no capture, and it therefore outlives a
        // fixture. Without the clear, a set registered by one test could answer a lookup in the
        // next.
        g_program_sets.clear();
        // The compiler's lookup of the program's sets.
        CompilerCalls.CmpLookupName = [](std::int32_t packed_name, int kind) -> std::uint32_t {
            // Kind 1 is the one kind answered here. Any other kind gets 0, the same answer as an
            // unknown name.
            if (kind != 1) return 0;
            auto it = g_program_sets.find(packed_name);
            return it == g_program_sets.end() ? 0 : it->second;
        };
        rt_->store_config = config_.get();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // unit whose file was not created.
        ASSERT_EQ(UnitCreateBlock(kUnit, dir_.File("objects.blk").c_str()), 0);
    }

    // Returns the record cut to the length that the lookup reports, or an empty vector when the
    // lookup gives 0 or less. Callers that need to tell a short record from a failure pass length
    // as well; the error and status stay in the runtime for them to inspect.
    std::vector<std::int32_t> Find(std::string_view name, int* length = nullptr) {
        std::vector<std::int32_t> r(kObjectWords, 0);
        const int n = UnitFindObject(kUnit, Name(name), r.data());
        if (length) *length = n;
        r.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        return r;
    }

    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(32, 4096, 0, FileDriver())};
    rtasm::TestRuntime rt_;
};

// ---- UnitFindObject --------------------------------------------------------

TEST_F(BlockObjectsTest, FindsObjectsByNameAndNumberInANumberedFile) {
    rtasm::BlockFile file(kUnit);
    const std::uint32_t set_pos =
        file.Set({.name = "REGION", .number = 1, .elements = 4, .text = "Sales regions"});
    file.Variable(
        {.name = "PRICE", .number = 2, .type = -1, .extents = {4}, .data = {10, 20, 30, 40}});
    // The name spells a number that differs from the object's own number 3, so a lookup by 12 and
    // a lookup by 3 cannot be confused.
    file.Variable({.name = "12", .number = 3, .type = 0, .data = {7}});
    file.Finish();

    int n = 0;
    std::vector<std::int32_t> r = Find("REGION", &n);
    ASSERT_GT(n, 0) << rt_->error;
    ObjectRecord obj;
    ASSERT_TRUE(ParseObjectRecord(r.data(), &obj));
    EXPECT_TRUE(obj.is_set);
    EXPECT_EQ(obj.size, 4);
    EXPECT_EQ(obj.text_length, 13);
    EXPECT_EQ(obj.name, Name("REGION"));
    // Object numbers read back negated: number 1 in the file is -1 in the parsed record, the same
    // form that UnitFindObject takes as a key.
    EXPECT_EQ(obj.number, -1);

    // By number: a name of -m, and a name that spells a number.
    std::vector<std::int32_t> by_number(kObjectWords);
    ASSERT_GT(UnitFindObject(kUnit, -2, by_number.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(by_number.data(), &obj));
    EXPECT_EQ(obj.name, Name("PRICE"));
    EXPECT_EQ(obj.dims, 1);
    EXPECT_EQ(obj.extents[0], 4);
    EXPECT_EQ(obj.size, 4);
    std::int32_t data[4];
    // The record holds only the position of the values, not the values, so they take a second read
    // from the same unit.
    ASSERT_EQ(UnitReadWords(kUnit, data, 4, static_cast<std::uint32_t>(obj.data_position)), 0);
    EXPECT_EQ(data[3], 40);
    r = Find("12");  // the number 12, which no object has
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(rt_->error, kErrObjectLookup);
    EXPECT_EQ(rt_->io_status, kIoKeyAbsent);
    // The error of the failed lookup stays set until it is cleared, so it is reset before the next
    // lookup that should succeed.
    rt_->error = 0;
    // The object named 12 can still be reached, but only through its number 3, because its name is
    // taken as a number in this format.
    ASSERT_GT(UnitFindObject(kUnit, -3, by_number.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(by_number.data(), &obj));
    EXPECT_EQ(obj.name, Name("12"));
    EXPECT_NE(set_pos, 0u);
}

TEST_F(BlockObjectsTest, CompletesAFirstFormatVariableAsTheSecondFormat) {
    rtasm::BlockFile file(kUnit, false);
    // The 18 data words follow from the shape: 3 x 2 gives 6 elements, and a text of 12 bytes
    // takes 3 words of 4 bytes each.
    file.Variable({.name = "GRID",
                   .type = 12,
                   .extents = {3, 2},
                   .data = std::vector<std::int32_t>(18),
                   .text = "cells",
                   .first_format = true});
    file.Variable({.name = "PLAIN", .type = -1, .data = {5}, .first_format = true});
    file.Finish();

    int n = 0;
    const std::vector<std::int32_t> r = Find("GRID", &n);
    ASSERT_GT(n, 0) << rt_->error;
    ObjectRecord obj;
    ASSERT_TRUE(ParseObjectRecord(r.data(), &obj));
    EXPECT_EQ(obj.dims, 2);
    EXPECT_EQ(obj.element_words, 3);  // a text of 12 bytes
    EXPECT_EQ(obj.text_length, 5);
    ASSERT_TRUE(obj.has_display);
    // With no display data given, the width of a text is its length in bytes, here 12.
    EXPECT_EQ(obj.display_width, 12);
    EXPECT_EQ(obj.decimals, 0);
    // With no sets given, each dimension is filled in as a bare count, written as the negated
    // extent: 3 becomes -3 and 2 becomes -2.
    EXPECT_EQ(obj.dim_sets[0], -3);
    EXPECT_EQ(obj.dim_sets[1], -2);
    EXPECT_EQ(obj.name, Name("GRID"));

    // The vector from Find lives only until the end of this expression. That is enough because the
    // checks below read plain values out of obj, not the record.
    ASSERT_TRUE(ParseObjectRecord(Find("PLAIN").data(), &obj));
    EXPECT_EQ(obj.display_width, 8);  // a number's default width
    EXPECT_EQ(obj.dims, 0);
    // Names that spell numbers are names in the first format.
    EXPECT_TRUE(Find("5").empty());
    EXPECT_EQ(rt_->io_status, kIoKeyAbsent);
}

TEST_F(BlockObjectsTest, EveryFailureHasItsErrorNumber) {
    rtasm::BlockFile file(kUnit);
    file.Variable({.name = "GOOD", .number = 1, .data = {1}});
    std::vector<std::int32_t> long_record(300, 0);
    // The first word of a record is its length in words, itself included. Here it matches the 300
    // words present, so the refusal cannot come from a record that is cut short.
    long_record[0] = 300;
    file.Index("LONG", 0, file.Raw(long_record));
    file.Index("ZERO", 0, file.Raw({0, 1, 2}));
    // d + 1 = 50 dimensions in a record of 12 words.
    file.Index("WIDE", 0, file.Raw({12, 1, -1, 1, 51, 1, 0, 0, 0, 0, Name("WIDE"), 0}));
    // A description longer than the record.
    file.Index("TEXT", 0, file.Raw({12, 0, 3, 0, 0, 0, 0, 400, 0, 0, Name("TEXT"), 0}));
    // The position 268435456 lies far past the end of the file, so not even the length word can be
    // read. That gives the length error, not the record error.
    file.Index("PAST", 0, 1u << 28);
    // The length word itself reads as 60, so the lookup gets one step further than for PAST and
    // fails while reading the rest.
    file.Index("CUT", 0, static_cast<std::uint32_t>(file.Raw({60})));  // runs past the end
    file.Finish();

    // The error number tells which step failed and the status tells why. CUT and ZERO share an
    // error, but CUT is a failed read while ZERO was read and found inconsistent.
    struct {
        const char* name;
        int error;
        int status;
    } cases[] = {
        {"ABSENT", kErrObjectLookup, kIoKeyAbsent}, {"PAST", kErrObjectLength, kIoFailed},
        {"ZERO", kErrObjectRecord, kIoDamaged},     {"LONG", kErrObjectRecord, kIoDamaged},
        {"CUT", kErrObjectRecord, kIoFailed},       {"WIDE", kErrObjectRecord, kIoDamaged},
        {"TEXT", kErrObjectRecord, kIoDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt_->error = 0;
        EXPECT_TRUE(Find(c.name).empty());
        EXPECT_EQ(rt_->error, c.error);
        EXPECT_EQ(rt_->io_status, c.status);
    }
    rt_->error = 0;
    // The damaged records are neighbours of GOOD in the same index, and they must not keep it from
    // being found.
    EXPECT_FALSE(Find("GOOD").empty());
}

TEST_F(BlockObjectsTest, AUnitWithoutARootOrNotABlockFileFindsNothing) {
    rtasm::BlockFile file(kUnit);
    file.Finish();  // no objects: both roots 0
    EXPECT_TRUE(Find("ANY").empty());
    EXPECT_EQ(rt_->error, kErrObjectLookup);
    EXPECT_EQ(rt_->io_status, kIoNoRoot);
    rt_->error = 0;
    std::vector<std::int32_t> r(kObjectWords);
    // No file was opened on the next unit. The error is the same as for a missing root, so only
    // the status tells the two apart.
    EXPECT_EQ(UnitFindObject(kUnit + 1, -1, r.data()), 0);
    EXPECT_EQ(rt_->error, kErrObjectLookup);
    EXPECT_EQ(rt_->io_status, kIoNotBlockFile);
}

// ---- Symbols from files -----------------------------------------------------

TEST_F(BlockObjectsTest, SymAllocRecordLaysOutASetWithItsMembers) {
    const std::uint32_t before = rt_->symbols.used;
    const std::uint32_t s = SymAllocRecord(Name("DAYS"), 3, "Week", 4);
    ASSERT_NE(s, 0u);
    // A symbol's address points past its name and number words, so it lies 2 words beyond the old
    // end of the table.
    EXPECT_EQ(s, before + 2);
    EXPECT_EQ(SymName(s), Name("DAYS"));
    EXPECT_EQ(SetElements(s), 3);
    EXPECT_EQ(SymWord(s, symw::kSetValueCount), 3);
    EXPECT_EQ(SetCapacity(s), 3);
    // A description is a count of characters followed by the packed text. "Week" has 4 characters
    // and fills one word, so it takes 2 words in all.
    const auto desc = static_cast<std::uint32_t>(SymWord(s, symw::kSetDescription));
    EXPECT_EQ(SymWord(desc, 0), 4);
    EXPECT_EQ(SymWord(desc, 1), rtasm::TextWords("Week")[0]);
    // The member list is a count followed by the members in order. For 3 elements it takes 4
    // words, and the last one holds 3.
    const auto list = static_cast<std::uint32_t>(SetMemberList(s));
    EXPECT_EQ(SymWord(list, 0), 3);
    EXPECT_EQ(SymWord(list, 3), 3);
    // name, number, 10 record words, 2 text words, 4 list words
    EXPECT_EQ(rt_->symbols.used, before + 2 + 10 + 2 + 4);

    // Ten free words cannot hold the 2 + 10 words of the name, number and set record, even before
    // the member list is added.
    rt_->symbols.used = rt_->symbols.capacity - 10;
    EXPECT_EQ(SymAllocRecord(Name("BIG"), 1, nullptr, 0), 0u);
    EXPECT_EQ(rt_->error, kErrNoSetRoom);
    // A refused allocation must take nothing, so the fill mark stays where it was.
    EXPECT_EQ(rt_->symbols.used, rt_->symbols.capacity - 10);
}

TEST_F(BlockObjectsTest, SetsLoadOnceWithTheirSubObjects) {
    rtasm::BlockFile file(kUnit);
    file.Variable({.name = "SALES", .number = 5, .type = 0, .extents = {2}, .data = {1, 2}});
    file.Variable({.name = "COST", .number = 6, .type = -1, .data = {9}});
    // The links show three forms: an object by name, an object by negated number, and 0 for an
    // empty slot, which stays 0 in the loaded set.
    file.Set({.name = "SHOPS",
              .number = 7,
              .elements = 2,
              .links = {Name("SALES"), 0, -6, 0},
              .text = "Our shops"});
    file.Finish();
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("STORE", kUnit);

    // Loading the set also loads the objects it links to, so one call fills both the set chain and
    // the variable chain of the file. The last argument is the wanted size, and 0 accepts any.
    const std::uint32_t set = SymWalkChain(f, Name("SHOPS"), 0);
    ASSERT_NE(set, 0u) << rt_->error;
    EXPECT_EQ(FileSetChain(f), static_cast<std::int32_t>(set));
    EXPECT_EQ(SymObjectNumber(set), -7);
    EXPECT_EQ(SetElements(set), 2);
    const auto sales = static_cast<std::uint32_t>(SymWord(set, symw::kSetFirstRelation));
    const auto cost = static_cast<std::uint32_t>(SymWord(set, symw::kSetFirstRelation + 2));
    EXPECT_EQ(SymName(sales), Name("SALES"));
    EXPECT_EQ(SymName(cost), Name("COST"));
    EXPECT_EQ(SymWord(set, symw::kSetFirstRelation + 1), 0);
    EXPECT_EQ(FileVariableChain(f), static_cast<std::int32_t>(sales));
    // The variables are chained in the order in which the links loaded them, SALES before COST.
    EXPECT_EQ(SymChainNext(sales), static_cast<std::int32_t>(cost));

    // Found again on the chain, by name or by number, without new records.
    const std::uint32_t used = rt_->symbols.used;
    EXPECT_EQ(SymWalkChain(f, Name("SHOPS"), 2), set);
    EXPECT_EQ(SymWalkChain(f, -7, 0), set);
    EXPECT_EQ(SymWalkMembers(f, -6), cost);
    EXPECT_EQ(rt_->symbols.used, used);

    // A variable is no set, and a set no variable.
    EXPECT_EQ(SymWalkChain(f, Name("COST"), 0), 0u);
    EXPECT_EQ(rt_->error, kErrWrongObjectKind);
    rt_->error = 0;
    EXPECT_EQ(SymWalkMembers(f, -7), 0u);
    EXPECT_EQ(rt_->error, kErrWrongObjectKind);
}

TEST_F(BlockObjectsTest, AProgramSetOfTheNameServesWhenItsSizeFits) {
    rtasm::BlockFile file(kUnit);
    file.Set({.name = "MONTHS", .number = 1, .elements = 12});
    file.Finish();
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("STORE", kUnit);
    const std::uint32_t program = syms.Set("MONTHS", 12);
    g_program_sets[Name("MONTHS")] = program;
    EXPECT_EQ(SymWalkChain(f, Name("MONTHS"), 12), program);
    EXPECT_EQ(SymWalkChain(f, Name("MONTHS"), 0), program);
    EXPECT_EQ(FileSetChain(f), 0);  // the file's chain is untouched
    // Another size asked: the file's own set is loaded.
    const std::uint32_t loaded = SymWalkChain(f, Name("MONTHS"), 7);
    ASSERT_NE(loaded, 0u);
    EXPECT_NE(loaded, program);
    EXPECT_EQ(FileSetChain(f), static_cast<std::int32_t>(loaded));
}

TEST_F(BlockObjectsTest, VariablesLoadWithTypeDimensionsAndTheirDataInTheStream) {
    rtasm::BlockFile file(kUnit);
    file.Set({.name = "ROWS", .number = 1, .elements = 3});
    file.Set({.name = "LABELS", .number = 2, .elements = 5});
    // The three dimensions cover the three ways to give a set: by a name in the file, by a bare
    // count, and by a name that the file lacks. The decimals slot can hold a set's name too, and
    // is then resolved to that set.
    file.Variable({.name = "TABLE",
                   .number = 3,
                   .type = -1,
                   .extents = {3, 4, 2},
                   .data = std::vector<std::int32_t>(24, 6),
                   .text = "a table",
                   .display = true,
                   .width = 10,
                   .decimals = Name("LABELS"),
                   .sets = {Name("ROWS"), -4, Name("NOSET")}});
    file.Variable({.name = "NAME", .number = 4, .type = 20, .data = {1, 2, 3, 4, 5}});
    file.Finish();
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("STORE", kUnit);

    const std::uint32_t v = SymWalkMembers(f, Name("TABLE"));
    ASSERT_NE(v, 0u) << rt_->error;
    EXPECT_EQ(rt_->error, 0);  // the set that failed to load was forgiven
    EXPECT_EQ(VarSize(v), 24);
    EXPECT_EQ(VarDims(v), 3);
    const auto rows = static_cast<std::uint32_t>(VarDimension(v, 0));
    EXPECT_EQ(SymName(rows), Name("ROWS"));
    EXPECT_EQ(SetElements(rows), 3);
    EXPECT_EQ(VarDimension(v, 1), -4);
    // The fallback count comes from the variable's own extent, so the third extent 2 becomes -2.
    EXPECT_EQ(VarDimension(v, 2), -2);  // NOSET is not in the file: a bare count
    const auto type = static_cast<std::uint32_t>(VarTypeRecord(v));
    EXPECT_EQ(SymWord(type, symw::kTypeCode), -1);
    EXPECT_EQ(SymWord(type, symw::kTypeSize), 10);
    const auto labels = static_cast<std::uint32_t>(SymWord(type, symw::kTypeDecimals));
    EXPECT_EQ(SymName(labels), Name("LABELS"));
    const auto desc = static_cast<std::uint32_t>(SymWord(v, symw::kVarDescription));
    EXPECT_EQ(SymWord(desc, 0), 7);
    const auto link = static_cast<std::uint32_t>(VarFileLink(v));
    EXPECT_EQ(SymWord(link, symw::kLinkFile), static_cast<std::int32_t>(f));
    EXPECT_EQ(SymWord(link, symw::kLinkObject), Name("TABLE"));
    EXPECT_EQ(SymWord(link, symw::kLinkAllocate), 0);
    // The data stays in the unit's stream: its storage is the unit.
    EXPECT_EQ(VarStorage(v), kUnit);
    // Offset 23 is the last of the 3 x 4 x 2 = 24 elements, so the read also shows that the whole
    // array can be reached through the unit.
    ASSERT_EQ(VarReadValues(VarStorage(v), VarDataAddress(v), 23, -1), 4);
    EXPECT_EQ(rt_->accum_area[0], 6);

    // As a lookup key, -4 means object number 4, which is NAME. In the dimension slots above, the
    // same -4 means a bare count of 4.
    const std::uint32_t name = SymWalkMembers(f, -4);
    ASSERT_NE(name, 0u);
    // NAME has no display data, so the type size is the text length of 20 bytes, which matches its
    // 5 data words.
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(VarTypeRecord(name)), symw::kTypeSize), 20);
    EXPECT_EQ(SymWord(name, symw::kVarDescription), 0);
}

TEST_F(BlockObjectsTest, ObjectsThatNameEachOtherLoadOnce) {
    // A set whose sub-object is dimensioned by the set itself.
    rtasm::BlockFile file(kUnit);
    file.Set({.name = "LOOP", .number = 1, .elements = 2, .links = {-2}});
    file.Variable({.name = "INNER",
                   .number = 2,
                   .type = -1,
                   .extents = {2},
                   .data = {1, 2},
                   .display = true,
                   .width = 8,
                   .sets = {Name("LOOP")}});
    file.Finish();
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("STORE", kUnit);
    // Loading LOOP loads INNER, which asks for LOOP again while the first load is still under way.
    // The set must already be findable at that point, or the two would keep loading each other.
    const std::uint32_t set = SymWalkChain(f, Name("LOOP"), 0);
    ASSERT_NE(set, 0u);
    const auto inner = static_cast<std::uint32_t>(SymWord(set, symw::kSetFirstRelation));
    EXPECT_EQ(VarDimension(inner, 0), static_cast<std::int32_t>(set));
}

TEST_F(BlockObjectsTest, AVariableWithoutRoomIsRefused) {
    rtasm::BlockFile file(kUnit);
    file.Variable({.name = "X", .number = 1, .extents = {2}, .data = {1, 2}});
    file.Finish();
    rtasm::Symbols syms;
    const std::uint32_t f = syms.File("STORE", kUnit);
    // The table is filled only after the file symbol exists, because that symbol needs room of its
    // own. The 12 words left are too few for the variable.
    rt_->symbols.used = rt_->symbols.capacity - 12;
    EXPECT_EQ(SymWalkMembers(f, Name("X")), 0u);
    EXPECT_EQ(rt_->error, kErrNoVariableRoom);
    // A variable that was refused must not be left on the chain, where a later lookup could find a
    // record that was never completed.
    EXPECT_EQ(FileVariableChain(f), 0);
}

}  // namespace
