// EngIst from operand blocks laid out by the test assembler, on real record
// lists of EngIfs, real trees, symbols and array variables of a test
// runtime: the bytes each operation consumes, what it does with them, and
// bad handles and addresses.
#include "interface/lists/eng_ist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"
#include "host/tests/temp_dir.h"
#include "interface/lists/list_sources.h"
#include "interface/lists/tree_cursor.h"
#include "interface/tests/installed_lists.h"
#include "interface/tests/text_arrays.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/engines/engine_ops.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operand;
using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

class EngIstTest : public ::testing::Test, public rtasm::EngineFixture, public itest::TextArrays {
  protected:
    EngIstTest() : EngineFixture(EngIst) {}
    void TearDown() override {
        IstEngineFreeAll();
        IfsEngineCloseAll();
    }
    std::int32_t Ifs(int op, std::vector<Operand> operands) {
        const std::uint32_t out = Cell(1);
        operands.push_back(Word(W(out)));
        const std::uint32_t sp = Operands(operands);
        EXPECT_EQ(EngIfs(static_cast<std::uint32_t>(op), sp), rt_->stack_end);
        return Value(out);
    }
    // A record list of EngIfs holding `rows`.
    std::int32_t List(const std::vector<std::string>& rows) {
        const std::int32_t config = Ifs(48, {Word(1024), Word(16)});
        const std::int32_t store = Ifs(16, {Word(2), Text{""}, Word(config)});
        const std::int32_t list = Ifs(20, {Word(0), Word(store)});
        for (const std::string& r : rows) {
            const std::uint32_t data = Buffer(static_cast<std::uint32_t>(r.size() + 1));
            std::memcpy(rt_->arena.At(data, r.size()), r.data(), r.size());
            Ifs(26,
                {Word(0), Word(static_cast<std::int32_t>(r.size())), Word(W(data)), Word(list)});
        }
        return list;
    }
    // A word of its own holding `value`: a "ref".
    std::uint32_t RefTo(std::int32_t value) {
        const std::uint32_t at = Buffer(4);
        rt_->arena.Put32(at, static_cast<std::uint32_t>(value));
        return at;
    }
    int TakeError() {
        const int e = rt_->error;
        rt_->error = 0;
        return e;
    }
};

// Every operation consumes exactly the operands its row of the engine table
// lists, valid or not, and a number without a row nothing.
TEST_F(EngIstTest, EachOperationReadsWhatItsTableSays) {
    for (int op = 0; op <= 42; ++op) {
        const auto row = std::find_if(std::begin(kEngIstOperations), std::end(kEngIstOperations),
                                      [&](const EngineOperation& o) { return o.op == op; });
        std::vector<Operand> operands;
        std::uint32_t bytes = 0;
        if (row != std::end(kEngIstOperations))
            for (const char kind : row->operands) {
                operands.push_back(kind == 's' ? Operand(Text{"abc"}) : Operand(Word(0)));
                bytes += kind == 's' ? 8 : 4;
            }
        operands.push_back(Word(0x7777));  // never read
        const std::uint32_t sp = Operands(operands);
        rt_->error = 0;
        EXPECT_EQ(EngIst(static_cast<std::uint32_t>(op), sp) - sp, bytes) << "op " << op;
    }
    rt_->error = 0;
}

TEST_F(EngIstTest, RecordListSourcesFromLanguageCode) {
    const std::int32_t list = List({"red", "green", "blue"});
    // Op 40: a source over the list, titled by its name.
    const std::int32_t src = Call(40, {Word(0), Text{"Colours"}, Word(list)});
    ASSERT_NE(src, 0);
    EXPECT_EQ(Call(32, {Word(0), Word(src)}), 3);
    EXPECT_EQ(Call(6, {Word(0), Word(src)}), 3);
    EXPECT_EQ(Call(35, {Word(src)}), 1);
    EXPECT_EQ(Call(27, {Word(src)}), 1);
    const std::uint32_t title = Buffer(32);
    Op(37, Operands({Word(0), Word(src), Word(W(title))}));
    EXPECT_EQ(TextAt(title), "Colours");
    Op(38, Operands({Word(3), Word(src)}));
    ListSource* s = LsrcFind(static_cast<std::uint32_t>(src));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ItemText(), "blue");
    // Record 2 alone, and no name.
    const std::int32_t one = Call(40, {Word(2), Text{""}, Word(list)});
    Op(37, Operands({Word(0), Word(one), Word(W(title))}));
    EXPECT_EQ(TextAt(title), "(1)");
    // Ops 31, 32, 35 on no list give 0.
    EXPECT_EQ(Call(31, {Word(0)}), 0);
    EXPECT_EQ(Call(32, {Word(0), Word(0)}), 0);
    EXPECT_EQ(Call(35, {Word(0)}), 0);
    // Op 8 frees and clears the reference; the handle is dead then.
    const std::uint32_t ref = RefTo(src);
    Op(8, Operands({Word(W(ref))}));
    EXPECT_EQ(Value(ref), 0);
    EXPECT_EQ(ErrorOf(32, Operands({Word(0), Word(src), Word(W(Cell(0)))})), kErrBadHandle);
    EXPECT_EQ(ErrorOf(8, Operands({Word(W(RefTo(src)))})), kErrBadHandle);
    // A closed list: its source turns empty, and op 32 says so.
    const std::uint32_t entry = Cell(2);
    const std::uint32_t sp = Operands({Word(W(entry)), Word(list)});
    EXPECT_EQ(EngIfs(23, sp), rt_->stack_end);
    EXPECT_EQ(ErrorOf(32, Operands({Word(0), Word(one), Word(W(Cell(0)))})), kErrBadHandle);
    EXPECT_EQ(Value(Cell(0)), -99);
    rt_->error = 0;
}

TEST_F(EngIstTest, TextBufferSourceOverALanguageBuffer) {
    const std::uint32_t text = Buffer(16);
    std::memcpy(rt_->arena.At(text, 6), "hello", 6);
    const std::int32_t src = Call(39, {Word(0), Word(5), Word(W(text))});
    ASSERT_NE(src, 0);
    ListSource* s = LsrcFind(static_cast<std::uint32_t>(src));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind(), kLsrcTextBuffer);
    EXPECT_EQ(s->ItemText(), "hello");
    // Capacity is the length: no room to insert, but room to change.
    EXPECT_EQ(s->Edit(1, 0), nullptr);
    char* at = s->Edit(0, 0);
    ASSERT_NE(at, nullptr);
    at[0] = 'j';
    EXPECT_EQ(TextAt(text), "jello");

    // A variable of 8 characters holding 3: the field shows the 3 and takes
    // 5 more at their end, and never writes the byte after the variable.
    const std::uint32_t var = Buffer(16);
    std::memcpy(rt_->arena.At(var, 10), "abc\0\0\0\0\0Z", 10);
    ListSource* v =
        LsrcFind(static_cast<std::uint32_t>(Call(39, {Word(0), Word(8), Word(W(var))})));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ItemText(), "abc");
    ASSERT_EQ(v->Goto(1, 3), 0);
    EXPECT_EQ(v->Insert("defgh", 5, nullptr), 0);
    EXPECT_EQ(v->Insert("i", 1, nullptr), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rt_->arena.At(var, 9)), 9), "abcdefghZ");

    const std::int32_t fixed = Call(39, {Word(1), Word(5), Word(W(text))});
    EXPECT_EQ(LsrcFind(static_cast<std::uint32_t>(fixed))->Edit(0, 0), nullptr);
    EXPECT_EQ(ErrorOf(39, Operands({Word(0), Word(5), Word(0), Word(W(Cell(0)))})), kErrBadAddress);
}

TEST_F(EngIstTest, TreeCursorOperations) {
    IfsConfig* config = IfsConfigCreate(64, 1024);
    IfsStore* store = IfsCreate(nullptr, config, 2);
    KeySet* set2 = KeySetCreate(store, 1, 0, 0);
    KeySet* set3 = KeySetCreate(store, 1, 0, 0);
    RecList* root = TreeCreate(store, set2, set3);
    const auto tree = static_cast<std::int32_t>(TreeListHandle(root));
    const std::int32_t cursor = Call(4, {Word(tree)});
    ASSERT_NE(cursor, 0);
    // Op 30 adds (kind, name, parent path, cursor), op 7 removes.
    EXPECT_EQ(Call(30, {Word(kTreeNode), Text{"fruit"}, Text{""}, Word(cursor)}), 0);
    EXPECT_EQ(Call(30, {Word(kTreeLeaf), Text{"apple"}, Text{"fruit"}, Word(cursor)}), 0);
    EXPECT_EQ(Call(30, {Word(kTreeLeaf), Text{"pear"}, Text{"fruit"}, Word(cursor)}), 0);
    EXPECT_EQ(Call(30, {Word(kTreeLeaf), Text{"stone"}, Text{""}, Word(cursor)}), 0);
    EXPECT_EQ(Call(30, {Word(kTreeLeaf), Text{"x"}, Text{"none"}, Word(cursor)}), -1);
    // Next visible (17) does not enter the collapsed node, next node (16) does.
    EXPECT_EQ(Call(22, {Word(cursor)}), 0);
    EXPECT_EQ(Call(17, {Word(cursor)}), 0);
    const std::uint32_t name = Buffer(16);
    const std::uint32_t label = Buffer(16);
    const std::uint32_t kind = Cell(4);
    const std::uint32_t number = Cell(5);
    auto node = [&] {
        return Call(24, {Word(W(number)), Word(16), Word(W(label)), Word(W(kind)), Word(16),
                         Word(W(name)), Word(cursor)});
    };
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "fruit");
    EXPECT_EQ(Value(kind), kTreeNode);
    EXPECT_EQ(Call(17, {Word(cursor)}), 0);
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "stone");
    EXPECT_EQ(Call(17, {Word(cursor)}), -1);
    EXPECT_EQ(Call(22, {Word(cursor)}), 0);
    EXPECT_EQ(Call(16, {Word(cursor)}), 0);
    EXPECT_EQ(Call(34, {Word(1), Word(cursor)}), 0);  // expand fruit
    EXPECT_EQ(Call(11, {Word(cursor)}), 0);           // descend
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "apple");
    EXPECT_EQ(Value(kind), kTreeLeaf);
    // Label (33), read back by 23 cut to n - 1 and by 24.
    EXPECT_EQ(Call(33, {Text{"crisp"}, Word(cursor)}), 0);
    EXPECT_EQ(Call(23, {Word(4), Word(W(label)), Word(cursor)}), 0);
    EXPECT_EQ(TextAt(label), "cri");
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(label), "crisp");
    const std::int32_t apple = Value(number);
    const std::uint32_t out = Cell(6);
    EXPECT_EQ(Call(25, {Word(W(out)), Word(cursor)}), 0);
    EXPECT_EQ(Value(out), apple);
    EXPECT_EQ(Call(13, {Word(cursor)}), 0);  // next sibling: pear
    EXPECT_EQ(Call(21, {Word(cursor)}), 0);  // previous sibling: apple
    EXPECT_EQ(Call(19, {Word(cursor)}), 0);  // ascend: fruit
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "fruit");
    EXPECT_EQ(Call(12, {Word(cursor)}), 0);  // last node: stone
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "stone");
    EXPECT_EQ(Call(20, {Word(cursor)}), 0);  // previous visible: pear
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "pear");
    EXPECT_EQ(Call(18, {Word(cursor)}), 0);  // previous node: apple
    EXPECT_EQ(Call(14, {Word(cursor)}), 0);  // last visible: stone
    // Jump (15: n, list, kind, cursor) to apple in fruit's list.
    EXPECT_EQ(Call(22, {Word(cursor)}), 0);
    EXPECT_EQ(Call(16, {Word(cursor)}), 0);
    EXPECT_EQ(Call(16, {Word(cursor)}), 0);
    const auto fruit_list = static_cast<std::int32_t>(TreeCursorUse(cursor)->list());
    EXPECT_EQ(Call(22, {Word(cursor)}), 0);
    EXPECT_EQ(Call(15, {Word(apple), Word(fruit_list), Word(kTreeLeaf), Word(cursor)}), 0);
    ASSERT_EQ(node(), 0);
    EXPECT_EQ(TextAt(name), "apple");
    EXPECT_EQ(Call(7, {Word(kTreeLeaf), Text{"apple"}, Text{"fruit"}, Word(cursor)}), 0);
    EXPECT_EQ(Call(7, {Word(kTreeLeaf), Text{"apple"}, Text{"fruit"}, Word(cursor)}), -1);
    // Free (9) clears the reference; the handle is dead.
    const std::uint32_t ref = RefTo(cursor);
    Op(9, Operands({Word(W(ref))}));
    EXPECT_EQ(Value(ref), 0);
    EXPECT_EQ(ErrorOf(16, Operands({Word(cursor), Word(W(Cell(0)))})), kErrBadHandle);
    EXPECT_EQ(ErrorOf(4, Operands({Word(12345), Word(W(Cell(0)))})), kErrBadHandle);
    TreeFree(&root);
    (void)KeySetClose(set2, nullptr);
    (void)KeySetClose(set3, nullptr);
    (void)IfsClose(store, nullptr);
    IfsConfigFree(config);
}

TEST_F(EngIstTest, SetMembersAddUntilFullThenStartOver) {
    const std::uint32_t set = syms_.Set("COLOURS", 3);
    const auto members = static_cast<std::uint32_t>(SetMemberList(set));
    SetSymWord(members, 0, 0);
    auto list = [&] {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 1; i <= SymWord(members, 0); ++i)
            out.push_back(SymWord(members, i));
        return out;
    };
    Op(0, Operands({Word(2), Word(static_cast<std::int32_t>(set))}));
    Op(0, Operands({Word(3), Word(static_cast<std::int32_t>(set))}));
    Op(0, Operands({Word(2), Word(static_cast<std::int32_t>(set))}));  // present
    EXPECT_EQ(list(), (std::vector<std::int32_t>{2, 3}));
    Op(0, Operands({Word(1), Word(static_cast<std::int32_t>(set))}));
    EXPECT_EQ(list(), (std::vector<std::int32_t>{2, 3, 1}));
    // Full: starts over with the value alone.
    Op(0, Operands({Word(3), Word(static_cast<std::int32_t>(set))}));
    EXPECT_EQ(list(), (std::vector<std::int32_t>{3}));
    // A capacity above the elements: full at the elements is error 521.
    SetSymWord(set, symw::kSetCapacity, 4);
    SetSymWord(members, 0, 3);
    rt_->io_status = 0;
    EXPECT_EQ(ErrorOf(0, Operands({Word(2), Word(static_cast<std::int32_t>(set))})), 521);
    EXPECT_EQ(rt_->io_status, static_cast<std::int32_t>(set));
    rt_->io_status = 0;
}

TEST_F(EngIstTest, SymbolListsWalkAClassChain) {
    const std::uint32_t a = syms_.Set("ALPHA", 2);
    const std::uint32_t b = syms_.Set("BETA", 2);
    const std::uint32_t c = syms_.Set("GAMMA", 2);
    SetSymWord(a, symw::kChainNext, static_cast<std::int32_t>(b));
    SetSymWord(b, symw::kChainNext, static_cast<std::int32_t>(c));
    // The chain of sets starts at code word 10.
    rt_->arena.Put32(rt_->code.Offset(10), a);
    const std::int32_t src = Call(1, {Word(1), Word(static_cast<std::int32_t>(b))});
    ASSERT_NE(src, 0);
    ListSource* s = LsrcFind(static_cast<std::uint32_t>(src));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Count(0), 3);
    EXPECT_EQ(s->Title(0), "sets");
    EXPECT_EQ(s->dim(0).first_shown, 2);  // the start symbol's item
    EXPECT_EQ(Call(27, {Word(src)}), 2);
    std::vector<std::string> names;
    for (int i : {3, 1, 2}) {
        ASSERT_EQ(s->Goto(0, i), 0);
        names.emplace_back(s->ItemText());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));
    EXPECT_EQ(s->Width(), 6);
    // No variables: no list.
    EXPECT_EQ(Call(1, {Word(2), Word(0)}), 0);
}

TEST_F(EngIstTest, ArrayGridsShowEditAndCommitElements) {
    // A 3 x 2 text array, first dimension fastest.
    const std::uint32_t grid_array =
        syms_.Variable("GRID", {.size = 6 * 2, .data = 300, .type = 8, .dims = {-3, -2}});
    for (int i = 0; i < 6; ++i)
        SetElement(300, 8, i, "e" + std::to_string(i));
    const std::int32_t g = Call(5, {Word(static_cast<std::int32_t>(grid_array))});
    ASSERT_NE(g, 0);
    EXPECT_EQ(Call(35, {Word(g)}), 2);
    EXPECT_EQ(Call(6, {Word(1), Word(g)}), 3);
    EXPECT_EQ(Call(6, {Word(2), Word(g)}), 2);
    ListSource* s = LsrcFind(static_cast<std::uint32_t>(g));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Goto(1, 3), 0);
    ASSERT_EQ(s->Goto(2, 2), 0);
    EXPECT_EQ(s->ItemText(), "e5");
    const std::uint32_t index = Cell(7);
    EXPECT_EQ(Call(26, {Word(W(index)), Word(g)}), 0);
    EXPECT_EQ(Value(index), 5);
    EXPECT_EQ(s->Title(0), "GRID");
    EXPECT_EQ(s->Title(2), "(2)");
    // Load (31), an edit, and a commit implied by the next Goto.
    EXPECT_EQ(Call(31, {Word(g)}), 0);
    char* at = s->Edit(1, 2);
    ASSERT_NE(at, nullptr);
    at[0] = '!';
    EXPECT_EQ(s->ItemText(), "e5!");
    ASSERT_EQ(s->Goto(1, 1), 0);
    EXPECT_EQ(Element(300, 8, 5), "e5!");
    EXPECT_EQ(s->ItemText(), "e3");
    // An edit freed with the source is committed too.
    EXPECT_EQ(s->Load(), 0);
    at = s->Edit(-1, 0);
    ASSERT_NE(at, nullptr);
    Op(8, Operands({Word(W(RefTo(g)))}));
    EXPECT_EQ(Element(300, 8, 3), "3");
    // A list over a plain dimension: numbered, of its size.
    const std::int32_t same = Call(
        36,
        {Word(static_cast<std::int32_t>(Call(5, {Word(static_cast<std::int32_t>(grid_array))})))});
    ASSERT_NE(same, 0);
    const std::int32_t dim = Call(28, {Word(2), Word(same)});
    ASSERT_NE(dim, 0);
    EXPECT_EQ(LsrcFind(static_cast<std::uint32_t>(dim))->kind(), kLsrcNumbered);
    EXPECT_EQ(LsrcFind(static_cast<std::uint32_t>(dim))->Count(0), 2);
    // Not a grid: 531; an alias chain without data: 527.
    EXPECT_EQ(ErrorOf(28, Operands({Word(1), Word(dim), Word(W(Cell(0)))})), kErrBadHandle);
    const std::uint32_t alias = syms_.Variable("EMPTY", {.size = 0, .type = 8, .dims = {-2}});
    EXPECT_EQ(ErrorOf(5, Operands({Word(static_cast<std::int32_t>(alias)), Word(W(Cell(0)))})),
              527);
}

TEST_F(EngIstTest, AGridOverASetShowsItsMembersInTheirOrder) {
    // COLOUR has 3 elements and room for 4; its members are 3, then 1,
    // then one that names no element. GRID (COLOUR, 2) strides over the
    // capacity: element (c, r) lies at (c - 1) + 4 x (r - 1).
    const std::uint32_t set = syms_.Set("COLOUR", 3);
    SetSymWord(set, symw::kSetCapacity, 4);
    const auto members = static_cast<std::uint32_t>(SetMemberList(set));
    SetSymWord(members, 0, 3);
    SetSymWord(members, 1, 3);
    SetSymWord(members, 2, 1);
    SetSymWord(members, 3, 9);
    const std::uint32_t grid_array = syms_.Variable(
        "GRID",
        {.size = 8 * 2, .data = 300, .type = 8, .dims = {static_cast<std::int32_t>(set), -2}});
    for (int i = 0; i < 8; ++i)
        SetElement(300, 8, i, "e" + std::to_string(i));
    const std::int32_t g = Call(5, {Word(static_cast<std::int32_t>(grid_array))});
    ASSERT_NE(g, 0);
    ListSource* s = LsrcFind(static_cast<std::uint32_t>(g));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Count(1), 3) << "the members";
    EXPECT_EQ(s->Title(1), "COLOUR");
    const std::uint32_t index = Cell(7);
    const struct {
        int item, row;
        const char* text;
        int index;
    } rows[] = {{1, 1, "e2", 2}, {2, 1, "e0", 0}, {1, 2, "e6", 6}, {2, 2, "e4", 4}, {3, 1, "", -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.item) + "," + std::to_string(r.row));
        ASSERT_EQ(s->Goto(1, r.item), 0);
        ASSERT_EQ(s->Goto(2, r.row), 0);
        EXPECT_EQ(s->ItemText(), r.text);
        EXPECT_EQ(Call(26, {Word(W(index)), Word(g)}), 0);
        EXPECT_EQ(Value(index), r.index);
    }
    // An edit goes to the member's element; none to the stray member's.
    ASSERT_EQ(s->Goto(1, 1), 0);
    ASSERT_EQ(s->Load(), 0);
    char* at = s->Edit(1, 2);
    ASSERT_NE(at, nullptr);
    at[0] = '!';
    EXPECT_EQ(s->Commit(), 0);
    EXPECT_EQ(Element(300, 8, 2), "e2!");
    ASSERT_EQ(s->Goto(1, 3), 0);
    ASSERT_EQ(s->Load(), 0);
    ASSERT_NE(s->Edit(1, 0), nullptr);
    EXPECT_EQ(s->Commit(), -1);
    for (int i = 0; i < 8; ++i) {
        if (i != 2) {
            EXPECT_EQ(Element(300, 8, i), "e" + std::to_string(i));
        }
    }
}

// A member of type -8 as the DEFINE compiler leaves it: its symbol record
// (word 5 its type record), the type record {-8, width, list} and the list:
// a count, then each text counted and padded to whole words.
TEST_F(EngIstTest, AConstantListMemberListsItsTexts) {
    const std::vector<std::string> texts = {"red", "green", "", "light blue"};
    std::vector<std::int32_t> words = {static_cast<std::int32_t>(texts.size())};
    for (const std::string& t : texts) {
        std::vector<std::uint8_t> b((t.size() / 4 + 1) * 4, 0);
        b[0] = static_cast<std::uint8_t>(t.size());
        std::copy(t.begin(), t.end(), b.begin() + 1);
        for (std::size_t i = 0; i < b.size(); i += 4)
            words.push_back(static_cast<std::int32_t>(le::Get32(&b[i])));
    }
    const std::uint32_t list = syms_.Words(words);
    const std::uint32_t type = syms_.Words({-8, 8, static_cast<std::int32_t>(list)});
    const std::uint32_t member = syms_.Record("COLOUR", 8);
    SetSymWord(member, symw::kVarTypeRecord, static_cast<std::int32_t>(type));
    const std::uint32_t plain_type = syms_.Words({-1, 8, 0});
    const std::uint32_t plain = syms_.Record("COUNT", 8);
    SetSymWord(plain, symw::kVarTypeRecord, static_cast<std::int32_t>(plain_type));
    SegTables tables;
    tables.rt = &Rt();
    SegRegister(SegCurrentSlot(), &tables);

    const std::uint32_t h = LsrcCreateSymbolValues(0, member);
    ASSERT_NE(h, 0u);
    ListSource* s = LsrcFind(h);
    EXPECT_EQ(s->kind(), kLsrcSymbolValues);
    EXPECT_EQ(s->Count(0), 4);
    EXPECT_EQ(s->Title(0), "COLOUR");
    EXPECT_EQ(s->Width(), 10);
    std::vector<std::string> shown;
    for (int i : {4, 1, 3, 2}) {
        ASSERT_EQ(s->Goto(0, i), 0);
        shown.emplace_back(s->ItemText());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"light blue", "red", "", "green"}));
    EXPECT_EQ(s->Goto(0, 5), 1);
    // Not a constant list, nothing there, or a list past the table's end.
    EXPECT_EQ(LsrcCreateSymbolValues(0, plain), 0u);
    EXPECT_EQ(LsrcCreateSymbolValues(0, 0), 0u);
    SetSymWord(type, 2, 1 << 20);
    EXPECT_EQ(LsrcCreateSymbolValues(0, member), 0u);
    EXPECT_EQ(rt_->error, 0);
    SegRegister(SegCurrentSlot(), nullptr);
}

// A block file's sets or variables (op 2), taken from a file list (op 29)
// in the order of the file's name index. No file executor is linked here:
// the FILE's open is its unit opened beforehand.
TEST_F(EngIstTest, FilteredListsTakeAFilesSetsOrVariablesInIndexOrder) {
    testfs::TempDir dir;
    ConfigOwner config{IfsConfigNew(32, 4096, 0, FileDriver())};
    rt_->store_config = config.get();
    constexpr int kUnit = 4;
    ASSERT_EQ(UnitCreateBlock(kUnit, dir.File("objects.blk").c_str()), 0);
    rtasm::BlockFile file(kUnit);
    file.Set({.name = "REGION", .number = 1, .elements = 4, .text = "Sales regions"});
    file.Variable(
        {.name = "PRICE", .number = 2, .type = -1, .extents = {4}, .data = {10, 20, 30, 40}});
    file.Set({.name = "AREA", .number = 3, .elements = 2});
    file.Variable({.name = "COST", .number = 4, .type = -1, .data = {7}});
    file.Finish();
    const std::uint32_t sales = syms_.File("SALES", kUnit);
    ExecutorCalls.JobOpenDefinedFile = [](int, std::uint32_t) {};
    const std::uint32_t message = Buffer(64);
    const std::int32_t files =
        Call(29, {Word(W(message)), Word(0), Text{"objects.blk"}, Word(W(sales))});
    ExecutorCalls.JobOpenDefinedFile = nullptr;
    ASSERT_NE(files, 0) << TextAt(message);

    auto names = [&](std::int32_t list) {
        std::vector<std::string> out;
        ListSource* s = LsrcFind(static_cast<std::uint32_t>(list));
        for (int i = 1; s != nullptr && i <= s->Count(0); ++i) {
            EXPECT_EQ(s->Goto(0, i), 0);
            out.emplace_back(s->ItemText());
        }
        return out;
    };
    const std::int32_t sets = Call(2, {Word(2), Word(files)});
    ASSERT_NE(sets, 0);
    EXPECT_EQ(names(sets), (std::vector<std::string>{"AREA", "Sales regions"}));
    EXPECT_EQ(LsrcFind(static_cast<std::uint32_t>(sets))->Title(0), "sets");
    EXPECT_NE(FileSetChain(sales), 0) << "the sets are the program's now";
    const std::int32_t variables = Call(2, {Word(1), Word(files)});
    ASSERT_NE(variables, 0);
    EXPECT_EQ(names(variables), (std::vector<std::string>{"COST", "PRICE"}));
    EXPECT_EQ(LsrcFind(static_cast<std::uint32_t>(variables))->Title(0), "variables");
    // Another mode, or a handle of no file list, makes nothing.
    EXPECT_EQ(Call(2, {Word(3), Word(files)}), 0);
    EXPECT_EQ(Call(2, {Word(2), Word(sets)}), 0);
    rt_->error = 0;
    (void)UnitClose(kUnit);
    EXPECT_EQ(Call(2, {Word(2), Word(files)}), 0) << "the file was closed";
}

// Op 29 refuses an empty name with its message; a FILE that cannot be
// opened (here: no file executor in this program) gives 0 and the error's
// message in the buffer. Op 3 on a handle of no file list is error 531.
TEST_F(EngIstTest, FileListsThatCannotOpenSayWhy) {
    const std::uint32_t file = syms_.File("NOTES", 0);
    const std::uint32_t message = Buffer(64);
    EXPECT_EQ(
        Call(29, {Word(W(message)), Word(0), Text{""}, Word(static_cast<std::int32_t>(file))}), 0);
    EXPECT_EQ(TextAt(message), "Invalid file name");
    const std::uint32_t out = Cell(0);
    const std::uint32_t sp = Operands({Word(W(message)), Word(0), Text{"notes.txt"},
                                       Word(static_cast<std::int32_t>(file)), Word(W(out))});
    rt_->error = 0;
    EXPECT_EQ(EngIst(29, sp), rt_->stack_end);
    EXPECT_EQ(Value(out), 0);
    EXPECT_EQ(TextAt(message).rfind("Error ", 0), 0u) << TextAt(message);
    rt_->error = 0;
    EXPECT_EQ(ErrorOf(3, Operands({Word(W(message)), Word(W(RefTo(12345))), Word(W(Cell(0)))})),
              kErrBadHandle);
}

}  // namespace
