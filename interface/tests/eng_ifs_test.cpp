// EngIfs from operand blocks laid out by the test assembler, on real stores
// (files in a temporary directory and memory stores), with the real list
// functions: what every operation reads, a script that builds a
// store with a table, a named list, a key set and a page stream and reads
// them back after reopening, bad and stale handles, copies that do not fit
// their buffers, the packed buffers, the page copies, the text operations,
// and the key-set and keyed-record functions.
//
// Operand blocks are written in reading order, as eng_ifs.h lists them.
#include "runtime/engines/eng_ifs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/tests/temp_dir.h"
#include "interface/lists/list_sources.h"
#include "interface/tests/installed_lists.h"
#include "interface/tests/text_arrays.h"
#include "runtime/core/symbol_record.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using rtasm::Operand;
using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

class EngIfsTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngIfsTest() : EngineFixture(EngIfs) {}
    void TearDown() override { IfsEngineCloseAll(); }

    std::int32_t Config() { return Call(48, {Word(1024), Word(16)}); }
    // A text buffer of op 57 holding `text`.
    std::uint32_t TextBuffer(std::int32_t size, const std::string& text = "") {
        const auto at = static_cast<std::uint32_t>(Call(57, {Word(size)}));
        EXPECT_NE(at, 0u);
        if (!text.empty()) std::memcpy(rt_->arena.At(at, size), text.c_str(), text.size() + 1);
        return at;
    }
    // A variable cell holding an address (a "ref").
    std::uint32_t Ref(std::uint32_t address) {
        const std::uint32_t at = rt_->values.Offset(60 + refs_++);
        rt_->arena.Put32(at, address);
        return at;
    }
    std::uint32_t Deref(std::uint32_t ref) { return static_cast<std::uint32_t>(Value(ref)); }
    // A block holding `bytes` exactly (the rest of its 8-byte room is '#').
    std::uint32_t Data(const std::string& bytes) {
        const std::uint32_t at = Buffer(static_cast<std::uint32_t>(bytes.size()));
        std::memcpy(rt_->arena.At(at, bytes.size()), bytes.data(), bytes.size());
        return at;
    }
    // A result word of its own block, -99 until written.
    std::uint32_t Res() {
        const std::uint32_t at = Buffer(4);
        rt_->arena.Put32(at, static_cast<std::uint32_t>(-99));
        return at;
    }
    std::int32_t Error(int op, std::vector<Operand> operands) {
        return ErrorOf(op, Operands(operands));
    }
    // The record at the list's cursor as "prefix/data", the prefix `prefix`
    // bytes long.
    std::string Current(std::int32_t list, std::uint32_t prefix) {
        const std::uint32_t text = TextBuffer(64);
        const std::uint32_t pre = Buffer(8);
        const std::uint32_t length = Res();
        Op(1, Operands({Word(0), Word(W(pre)), Word(W(length)), Word(list), Word(W(text))}));
        if (Value(length) < 0) return kNoRecord;
        return BytesAt(pre, prefix) + "/" +
               BytesAt(text, static_cast<std::uint32_t>(Value(length)));
    }
    // The list's records from the first, each as Current gives it without
    // its "/" when the prefix is 0 bytes.
    std::vector<std::string> Records(std::int32_t list, std::uint32_t prefix = 0) {
        std::vector<std::string> out;
        if (Call(27, {Word(1), Word(list)}) != 0) return out;
        do {
            const std::string r = Current(list, prefix);
            if (r == kNoRecord) break;
            out.push_back(prefix == 0 ? r.substr(1) : r);
        } while (Call(25, {Word(1), Word(list)}) == 0);
        return out;
    }

    static constexpr const char* kNoRecord = "(no record)";
    testfs::WorkDir dir_;
    int refs_ = 0;
};

// ---- What each operation reads -------------------------------------------------
//
// Every operation runs on real objects with operands that only its own
// layout reads rightly: all of them consumed and no more, no error but the
// one expected, each operand's effect seen and the result in its own word.
// Ops 59 to 63 are in TextOperationsTable.

class OperandLayouts : public EngIfsTest, public itest::TextArrays {
  protected:
    struct Case {
        int op;
        std::vector<Operand> operands;     // in reading order
        std::function<void()> check = {};  // what the operation did with them
        int error = 0;
    };
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE("op " + std::to_string(c.op));
            const std::uint32_t sp = Operands(c.operands);
            rt_->error = 0;
            EXPECT_EQ(EngIfs(static_cast<std::uint32_t>(c.op), sp), rt_->stack_end);
            EXPECT_EQ(rt_->error, c.error);
            rt_->error = 0;
            if (c.check) c.check();
        }
    }
    static Word Sym(std::uint32_t symbol) { return Word(static_cast<std::int32_t>(symbol)); }
};

TEST_F(OperandLayouts, ConfigurationsStoresAndPageCopies) {
    const std::int32_t config = Config();
    // A closed file store that holds a named list.
    const std::int32_t closed = Call(16, {Word(0), Text{"closed.ifs"}, Word(config)});
    const std::int32_t kept = Call(35, {Word(1), Text{"kept"}, Word(0), Word(closed)});
    ASSERT_EQ(Call(26, {Word(0), Word(4), Word(W(Data("kept"))), Word(kept)}), 0);
    Op(17, Operands({Word(0), Word(closed)}));
    // A memory store whose list has two records, and the copy of its page.
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(4), Word(store)});
    ASSERT_EQ(Call(26, {Word(W(Data("PRE1"))), Word(5), Word(W(Data("alpha"))), Word(list)}), 0);
    ASSERT_EQ(Call(26, {Word(W(Data("PRE2"))), Word(4), Word(W(Data("beta"))), Word(list)}), 0);
    std::int32_t n = 1;
    std::int32_t page = 0;
    std::size_t first = std::string::npos;
    for (; n <= 8 && first == std::string::npos; ++n) {
        page = Call(0, {Word(n), Word(store)});
        if (page == 0) break;
        first = BytesAt(static_cast<std::uint32_t>(page), 1024).find("PRE1alpha");
    }
    --n;
    ASSERT_NE(first, std::string::npos);
    const std::uint32_t record =
        static_cast<std::uint32_t>(page) + static_cast<std::uint32_t>(first);
    std::memcpy(rt_->arena.At(record, 4), "XXXX", 4);
    const std::int32_t other_config = Config();
    const std::int32_t other_store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::uint32_t handle = Res();
    rt_->arena.Put32(handle, static_cast<std::uint32_t>(other_store));
    const std::uint32_t r48 = Res(), r16 = Res(), r16m = Res(), r18 = Res(), r19 = Res(),
                        r0 = Res(), r2 = Res(), r3 = Res(), length = Res();

    RunCases({
        {48,
         {Word(512), Word(8), Word(W(r48))},
         [&] {
             // Its pages are 512 bytes: the copy of one is.
             const std::int32_t s = Call(16, {Word(2), Text{""}, Word(Value(r48))});
             const std::int32_t copy = Call(0, {Word(1), Word(s)});
             ASSERT_NE(copy, 0);
             EXPECT_EQ(rt_->arena.BlockSize(static_cast<std::uint32_t>(copy)), 512u);
         }},
        // Mode 0 has a packed level for page streams; mode 2 has none.
        {16,
         {Word(0), Text{"made.ifs"}, Word(config), Word(W(r16))},
         [&] {
             EXPECT_TRUE(dir_.Exists("made.ifs"));
             EXPECT_NE(Call(52, {Word(Value(r16))}), 0);
         }},
        {16,
         {Word(2), Text{""}, Word(config), Word(W(r16m))},
         [&] {
             ASSERT_NE(Value(r16m), 0);
             EXPECT_EQ(Call(52, {Word(Value(r16m))}), 0);
         }},
        {18,
         {Word(0), Text{"closed.ifs"}, Word(config), Word(W(r18))},
         [&] {
             EXPECT_NE(Call(44, {Word(1), Text{"kept"}, Word(Value(r18))}), 0);
         }},
        {19, {Word(store), Word(W(r19))}, [&] { EXPECT_GT(Value(r19), 0); }},
        // The page again over the changed copy.
        {0,
         {Word(n), Word(store), Word(W(r0))},
         [&] {
             EXPECT_EQ(Value(r0), page);
             EXPECT_EQ(BytesAt(record, 9), "PRE1alpha");
         }},
        {2,
         {Word(W(length)), Word(2), Word(page), Word(W(r2))},
         [&] {
             EXPECT_EQ(Value(length), 8);
             EXPECT_EQ(BytesAt(static_cast<std::uint32_t>(Value(r2)), 8), "PRE2beta");
         }},
        // Three bytes behind record 1: the new record 2.
        {3,
         {Word(3), Word(1), Word(page), Word(W(r3))},
         [&] {
             ASSERT_NE(Value(r3), 0);
             EXPECT_EQ(Call(2, {Word(W(length)), Word(2), Word(page)}), Value(r3));
             EXPECT_EQ(Value(length), 3);
         }},
        {17,
         {Word(W(handle)), Word(other_store)},
         [&] {
             EXPECT_EQ(Value(handle), 0);
             EXPECT_EQ(Error(19, {Word(other_store), Word(W(Res()))}), kErrBadHandle);
         }},
        {49,
         {Word(other_config)},
         [&] {
             EXPECT_EQ(Error(16, {Word(2), Text{""}, Word(other_config), Word(W(Res()))}),
                       kErrBadHandle);
         }},
    });
}

TEST_F(OperandLayouts, RecordTables) {
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(Config())});
    const std::int32_t table = Call(7, {Word(8), Word(store)});
    Op(6, Operands({Word(1), Word(W(Data("record-1"))), Word(table)}));
    // A closed table and its entry; a table to close.
    const std::int32_t closed = Call(7, {Word(8), Word(store)});
    Op(6, Operands({Word(1), Word(W(Data("closed-1"))), Word(closed)}));
    const std::uint32_t entry = Res();
    Op(8, Operands({Word(W(entry)), Word(closed)}));
    const std::int32_t closed_entry = Value(entry);
    const std::int32_t other = Call(7, {Word(8), Word(store)});
    const std::uint32_t r7 = Res(), r34 = Res(), out = Buffer(8);
    // Record n of a table read into a block of its record size.
    const auto read = [&](std::int32_t t, std::int32_t n, std::uint32_t size) {
        const std::uint32_t b = Buffer(size);
        Op(5, Operands({Word(n), Word(W(b)), Word(t)}));
        return BytesAt(b, size);
    };

    RunCases({
        // 12-byte records: an 8-byte block is too small for one.
        {7,
         {Word(12), Word(store), Word(W(r7))},
         [&] {
             Op(6, Operands({Word(1), Word(W(Data("twelve bytes"))), Word(Value(r7))}));
             EXPECT_EQ(read(Value(r7), 1, 12), "twelve bytes");
             EXPECT_EQ(Error(5, {Word(1), Word(W(Buffer(8))), Word(Value(r7))}), kErrBadAddress);
         }},
        {6,
         {Word(2), Word(W(Data("record-2"))), Word(table)},
         [&] {
             EXPECT_EQ(read(table, 2, 8), "record-2");
             EXPECT_EQ(read(table, 1, 8), "record-1");
         }},
        {5, {Word(1), Word(W(out)), Word(table)}, [&] { EXPECT_EQ(BytesAt(out, 8), "record-1"); }},
        {8,
         {Word(W(entry)), Word(other)},
         [&] {
             EXPECT_GT(Value(entry), closed_entry);
             EXPECT_EQ(Error(5, {Word(1), Word(W(out)), Word(other)}), kErrBadHandle);
         }},
        {34,
         {Word(closed_entry), Word(store), Word(W(r34))},
         [&] { EXPECT_EQ(read(Value(r34), 1, 8), "closed-1"); }},
    });
}

TEST_F(OperandLayouts, RecordListsAndTheListFunctions) {
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(Config())});
    // Lists named "names" in root slots 1 and 2 (first: the root slots take
    // the store's first free entry), closed.
    const std::uint32_t entry = Res();
    for (const auto& [slot, r] : {std::pair{1, "one"}, std::pair{2, "two"}}) {
        const std::int32_t named = Call(35, {Word(slot), Text{"names"}, Word(0), Word(store)});
        ASSERT_EQ(Call(26, {Word(0), Word(3), Word(W(Data(r))), Word(named)}), 0);
        Op(23, Operands({Word(W(entry)), Word(named)}));
    }
    const std::int32_t list = Call(20, {Word(4), Word(store)});
    for (const char* r : {"PRE1alpha", "PRE2beta", "PRE3gamma"}) {
        const std::string data = std::string(r).substr(4);
        ASSERT_EQ(Call(26, {Word(W(Data(std::string(r, 4)))),
                            Word(static_cast<std::int32_t>(data.size())), Word(W(Data(data))),
                            Word(list)}),
                  0);
    }
    // A list to close, one to fill.
    const std::int32_t other = Call(20, {Word(0), Word(store)});
    const std::int32_t plain = Call(20, {Word(0), Word(store)});
    // Arrays of texts and of prefixes for ops 46 and 47.
    const std::uint32_t texts = Array("TEXTS", 3, 8, 400);
    const std::uint32_t prefixes = Array("PREFIXES", 3, 2, 420);
    for (int i = 0; i < 3; ++i) {
        SetElement(400, 8, i, "text" + std::to_string(i));
        SetElement(420, 2, i, "p" + std::to_string(i));
    }
    const std::uint32_t texts_out = Array("TEXTSOUT", 4, 8, 430);
    const std::uint32_t prefixes_out = Array("PREFIXESOUT", 4, 2, 450);
    const std::uint32_t pre = Buffer(4), length = Res(), text = TextBuffer(16);
    const std::uint32_t r27 = Res(), r21 = Res(), r25 = Res(), r24 = Res(), r26 = Res(),
                        r20 = Res(), r35 = Res(), r44 = Res(), r44b = Res(), r40 = Res(),
                        r47 = Res(), r46 = Res();

    RunCases({
        {27,
         {Word(3), Word(list), Word(W(r27))},
         [&] {
             EXPECT_EQ(Value(r27), 0);
             EXPECT_EQ(Current(list, 4), "PRE3/gamma");
         }},
        {21,
         {Word(2), Word(list), Word(W(r21))},
         [&] {
             EXPECT_EQ(Value(r21), 0);
             EXPECT_EQ(Current(list, 4), "PRE1/alpha");
         }},
        {25,
         {Word(1), Word(list), Word(W(r25))},
         [&] {
             EXPECT_EQ(Value(r25), 0);
             EXPECT_EQ(Current(list, 4), "PRE2/beta");
         }},
        {1,
         {Word(0), Word(W(pre)), Word(W(length)), Word(list), Word(W(text))},
         [&] {
             EXPECT_EQ(BytesAt(pre, 4), "PRE2");
             EXPECT_EQ(TextAt(text), "beta");
             EXPECT_EQ(Value(length), 4);
         }},
        {1,
         {Word(1), Word(W(Data("NEW2"))), Word(W(length)), Word(list),
          Word(W(TextBuffer(16, "written")))},
         [&] {
             EXPECT_EQ(Value(length), 7);
             EXPECT_EQ(Current(list, 4), "NEW2/written");
         }},
        // Two bytes fewer from data offset 1.
        {24,
         {Word(1), Word(-2), Word(list), Word(W(r24))},
         [&] {
             EXPECT_EQ(Value(r24), 1);
             EXPECT_EQ(Current(list, 4), "NEW2/wtten");
         }},
        // Three of the data's four bytes.
        {26,
         {Word(W(Data("PRE9"))), Word(3), Word(W(Data("new!"))), Word(list), Word(W(r26))},
         [&] {
             EXPECT_EQ(Value(r26), 0);
             EXPECT_EQ(Current(list, 4), "PRE9/new");
         }},
        {22,
         {Word(list)},
         [&] {
             EXPECT_EQ(Records(list, 4),
                       (std::vector<std::string>{"PRE1/alpha", "NEW2/wtten", "PRE3/gamma"}));
         }},
        {20,
         {Word(2), Word(store), Word(W(r20))},
         [&] {
             ASSERT_EQ(
                 Call(26, {Word(W(Data("AB"))), Word(1), Word(W(Data("x"))), Word(Value(r20))}), 0);
             EXPECT_EQ(Current(Value(r20), 2), "AB/x");
         }},
        {23,
         {Word(W(entry)), Word(other)},
         [&] {
             EXPECT_GE(Value(entry), 4);
             EXPECT_EQ(Error(25, {Word(1), Word(other), Word(W(Res()))}), kErrBadHandle);
         }},
        // In slot 3 with 2-byte prefixes; no such name in slot 1.
        {35,
         {Word(3), Text{"made"}, Word(2), Word(store), Word(W(r35))},
         [&] {
             ASSERT_EQ(
                 Call(26, {Word(W(Data("CD"))), Word(1), Word(W(Data("y"))), Word(Value(r35))}), 0);
             Op(23, Operands({Word(0), Word(Value(r35))}));
             EXPECT_EQ(Records(Call(44, {Word(3), Text{"made"}, Word(store)}), 2),
                       (std::vector<std::string>{"CD/y"}));
             EXPECT_EQ(Call(44, {Word(1), Text{"made"}, Word(store)}), 0);
         }},
        {44,
         {Word(2), Text{"names"}, Word(store), Word(W(r44))},
         [&] { EXPECT_EQ(Records(Value(r44)), (std::vector<std::string>{"two"})); }},
        {44,
         {Word(1), Text{"names"}, Word(store), Word(W(r44b))},
         [&] { EXPECT_EQ(Records(Value(r44b)), (std::vector<std::string>{"one"})); }},
        {40,
         {Word(list), Word(W(r40))},
         [&] {
             ListSource* ls = LsrcFind(static_cast<std::uint32_t>(Value(r40)));
             ASSERT_NE(ls, nullptr);
             EXPECT_EQ(ls->Count(0), 3);
             EXPECT_EQ(ls->Title(0), "VAR");
         }},
        // The first array's texts, the second's as 2-byte prefixes.
        {47,
         {Sym(prefixes), Sym(texts), Word(plain), Word(W(r47))},
         [&] {
             EXPECT_EQ(Value(r47), 0);
             EXPECT_EQ(Records(plain, 2),
                       (std::vector<std::string>{"p0/text0", "p1/text1", "p2/text2"}));
         }},
        {46,
         {Sym(prefixes_out), Sym(texts_out), Word(list), Word(W(r46))},
         [&] {
             EXPECT_EQ(Value(r46), 0);
             EXPECT_EQ(Element(430, 8, 1), "wtten");
             EXPECT_EQ(Element(450, 2, 1), "NE");
         }},
        // Words that are no addresses: nothing is written at them.
        {4, {Word(-7)}},
        {12, {Word(-7), Word(-8)}},
    });
}

TEST_F(OperandLayouts, KeySets) {
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(Config())});
    // A set of slot 2 (first: the root slots take the store's first free
    // entry), closed.
    const std::int32_t slotted = Call(39, {Word(4), Word(2), Word(store)});
    EXPECT_EQ(Call(33, {Word(0), Word(4), Word(W(Data("slot"))), Word(slotted)}), 1);
    Op(38, Operands({Word(0), Word(slotted)}));
    const std::int32_t set = Call(30, {Word(4), Word(0), Word(8), Word(store)});
    EXPECT_EQ(Call(33, {Word(W(Data("P-pe"))), Word(4), Word(W(Data("pear"))), Word(set)}), 1);
    EXPECT_EQ(Call(33, {Word(W(Data("P-ap"))), Word(5), Word(W(Data("apple"))), Word(set)}), 2);
    EXPECT_EQ(Call(33, {Word(0), Word(4), Word(W(Data("fig!"))), Word(set)}), 3);
    const std::int32_t empty = Call(30, {Word(2), Word(0), Word(8), Word(store)});
    const std::int32_t other = Call(30, {Word(0), Word(0), Word(8), Word(store)});
    const std::uint32_t order =
        syms_.Variable("ORDER", {.size = 4, .data = 300, .type = -1, .dims = {-4}});
    const std::uint32_t key = Buffer(16), entry = Res();
    const std::uint32_t r28 = Res(), r29 = Res(), r30 = Res(), r30n = Res(), r32 = Res(),
                        r33 = Res(), r36 = Res(), r39 = Res(), r50 = Res(), r50z = Res();
    // Keys added to a set of numbers, 5, 9, 7 in that order.
    const auto numbers = [&](std::int32_t s) {
        for (std::int32_t v : {5, 9, 7}) {
            const std::uint32_t at = Buffer(4);
            rt_->arena.Put32(at, static_cast<std::uint32_t>(v));
            Call(33, {Word(0), Word(-1), Word(W(at)), Word(s)});
        }
    };

    RunCases({
        {28,
         {Sym(order), Word(set), Word(W(r28))},
         [&] {
             EXPECT_EQ(Value(r28), 0);
             EXPECT_EQ((std::vector<std::int32_t>{ValueWord(300), ValueWord(301), ValueWord(302)}),
                       (std::vector<std::int32_t>{2, 3, 1}));
         }},
        {29,
         {Word(empty), Word(set), Word(W(r29))},
         [&] {
             EXPECT_EQ(Value(r29), 0);
             EXPECT_EQ(Call(32, {Word(empty)}), 3);
             EXPECT_EQ(
                 Records(empty, 2),
                 (std::vector<std::string>{"P-/pear", "P-/apple", std::string(2, '\0') + "/fig!"}));
         }},
        // 2-byte prefixes, keys of texts, ascending.
        {30,
         {Word(2), Word(0), Word(3), Word(store), Word(W(r30))},
         [&] {
             const std::int32_t s = Value(r30);
             EXPECT_EQ(Call(33, {Word(W(Data("QQ"))), Word(1), Word(W(Data("b"))), Word(s)}), 1);
             EXPECT_EQ(Call(33, {Word(0), Word(1), Word(W(Data("a"))), Word(s)}), 2);
             EXPECT_EQ(Records(s, 2),
                       (std::vector<std::string>{"QQ/b", std::string(2, '\0') + "/a"}));
             EXPECT_EQ(Call(28, {Sym(order), Word(s)}), 0);
             EXPECT_EQ(ValueWord(300), 2);
         }},
        // No prefix, keys of numbers, descending.
        {30,
         {Word(0), Word(1), Word(-1), Word(store), Word(W(r30n))},
         [&] {
             numbers(Value(r30n));
             EXPECT_EQ(Call(28, {Sym(order), Word(Value(r30n))}), 0);
             EXPECT_EQ((std::vector<std::int32_t>{ValueWord(300), ValueWord(301), ValueWord(302)}),
                       (std::vector<std::int32_t>{2, 3, 1}));
         }},
        {31,
         {Word(16), Word(set), Word(2), Word(W(key))},
         [&] { EXPECT_EQ(TextAt(key), "apple"); }},
        {32, {Word(set), Word(W(r32))}, [&] { EXPECT_EQ(Value(r32), 3); }},
        // Four of the key's five bytes, with a prefix.
        {33,
         {Word(W(Data("P-ki"))), Word(4), Word(W(Data("kiwis"))), Word(set), Word(W(r33))},
         [&] {
             EXPECT_EQ(Value(r33), 4);
             EXPECT_EQ(Call(27, {Word(4), Word(set)}), 0);
             EXPECT_EQ(Current(set, 4), "P-ki/kiwi");
         }},
        {36,
         {Word(store), Word(2), Word(W(r36))},
         [&] { EXPECT_EQ(Records(Value(r36)), (std::vector<std::string>{"slot"})); }},
        {37,
         {Text{"dump.txt"}, Word(set)},
         [&] {
             std::ifstream in("dump.txt");
             const std::string dump((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
             EXPECT_NE(dump.find("apple"), std::string::npos);
         }},
        {38,
         {Word(W(entry)), Word(other)},
         [&] {
             EXPECT_GE(Value(entry), 4);
             EXPECT_EQ(Error(32, {Word(other), Word(W(Res()))}), kErrBadHandle);
         }},
        // Slot 3, 6-byte prefixes.
        {39,
         {Word(6), Word(3), Word(store), Word(W(r39))},
         [&] {
             EXPECT_EQ(Call(33, {Word(W(Data("prefix"))), Word(2), Word(W(Data("k3"))),
                                 Word(Value(r39))}),
                       1);
             Op(38, Operands({Word(0), Word(Value(r39))}));
             const std::int32_t again = Call(36, {Word(store), Word(3)});
             EXPECT_EQ(Records(again, 6), (std::vector<std::string>{"prefix/k3"}));
         }},
        {50,
         {Word(5), Word(W(Data("apple"))), Word(set), Word(W(r50))},
         [&] { EXPECT_EQ(Value(r50), 2); }},
        {50,
         {Word(4), Word(W(Data("pear"))), Word(0), Word(W(r50z))},
         [&] { EXPECT_EQ(Value(r50z), 0); }},
    });
}

TEST_F(OperandLayouts, PackedBuffers) {
    // Written through one cursor; read through another from bytes laid out
    // here: -7, the double 3.1, then "abc".
    const std::uint32_t out = Buffer(32);
    const std::uint32_t to = Ref(out);
    const std::uint32_t in = Buffer(32);
    const double pi = 3.1;  // no zero word in it
    rt_->arena.Put32(in, static_cast<std::uint32_t>(-7));
    std::memcpy(rt_->arena.At(in + 4, 8), &pi, 8);
    std::memcpy(rt_->arena.At(in + 12, 8), "\3\0\0\0abc", 8);
    const std::uint32_t from = Ref(in);
    const std::uint32_t value = Buffer(8);
    std::memcpy(rt_->arena.At(value, 8), &pi, 8);
    const std::uint32_t r9 = Res(), r10 = Buffer(8), text = TextBuffer(8);

    RunCases({
        {13,
         {Word(W(to)), Word(-7)},
         [&] {
             EXPECT_EQ(Value(out), -7);
             EXPECT_EQ(Deref(to), out + 4);
         }},
        {14,
         {Word(W(to)), Word(W(value))},
         [&] {
             EXPECT_EQ(BytesAt(out + 4, 8), BytesAt(value, 8));
             EXPECT_EQ(Deref(to), out + 12);
         }},
        {15,
         {Word(99), Word(W(to)), Text{"abc"}},
         [&] {
             EXPECT_EQ(BytesAt(out + 12, 8), std::string("\3\0\0\0abc\0", 8));
             EXPECT_EQ(Deref(to), out + 20);
         }},
        {9,
         {Word(W(from)), Word(W(r9))},
         [&] {
             EXPECT_EQ(Value(r9), -7);
             EXPECT_EQ(Deref(from), in + 4);
         }},
        {10,
         {Word(W(from)), Word(W(r10))},
         [&] {
             EXPECT_EQ(BytesAt(r10, 8), BytesAt(value, 8));
             EXPECT_EQ(Deref(from), in + 12);
         }},
        // At most n - 1 = 2 characters.
        {11,
         {Word(3), Word(W(from)), Word(W(text))},
         [&] {
             EXPECT_EQ(TextAt(text), "ab");
             EXPECT_EQ(Deref(from), in + 20);
         }},
    });
}

TEST_F(OperandLayouts, PageStreams) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(0), Text{"pages.ifs"}, Word(config)});
    const std::int32_t pages = Call(52, {Word(store)});
    ASSERT_NE(pages, 0);
    const std::uint32_t digits = Data("0123456789AB");
    ASSERT_EQ(Call(56, {Word(W(Ref(digits))), Word(12), Word(1), Word(pages)}), 3);
    // A closed stream and its entry; a stream to close.
    const std::int32_t closed = Call(52, {Word(store)});
    ASSERT_EQ(Call(56, {Word(W(Ref(Data("closed!!")))), Word(8), Word(1), Word(closed)}), 2);
    const std::int32_t closed_entry = Call(51, {Word(closed)});
    const std::int32_t other = Call(52, {Word(store)});
    const std::int32_t table = Call(7, {Word(4), Word(store)});
    const std::uint32_t in = Buffer(16), out = Data("wxyz1234");
    const std::uint32_t r51 = Res(), r52 = Res(), r53 = Res(), r55 = Res(), r56 = Res();
    // Count bytes from word position pos, as op 55 reads them.
    const auto read = [&](std::int32_t ps, std::int32_t count, std::int32_t pos) {
        const std::uint32_t b = Buffer(32);
        Call(55, {Word(W(Ref(b))), Word(count), Word(pos), Word(ps)});
        return TextAt(b);
    };

    RunCases({
        // Five bytes from word 2, and a NUL behind them.
        {55,
         {Word(W(Ref(in))), Word(5), Word(2), Word(pages), Word(W(r55))},
         [&] {
             EXPECT_EQ(Value(r55), 2);
             EXPECT_EQ(BytesAt(in, 6), std::string("45678\0", 6));
         }},
        // Six bytes (two words) to word 3.
        {56,
         {Word(W(Ref(out))), Word(6), Word(3), Word(pages), Word(W(r56))},
         [&] {
             EXPECT_EQ(Value(r56), 2);
             EXPECT_EQ(read(pages, 12, 1), "01234567wxyz");
             EXPECT_EQ(read(pages, 16, 1), "01234567wxyz1234");
         }},
        {52,
         {Word(store), Word(W(r52))},
         [&] {
             EXPECT_EQ(Call(56, {Word(W(Ref(out))), Word(4), Word(1), Word(Value(r52))}), 1);
             EXPECT_EQ(read(Value(r52), 4, 1), "wxyz");
         }},
        {53,
         {Word(closed_entry), Word(store), Word(W(r53))},
         [&] { EXPECT_EQ(read(Value(r53), 8, 1), "closed!!"); }},
        {51,
         {Word(other), Word(W(r51))},
         [&] {
             EXPECT_GT(Value(r51), closed_entry);
             EXPECT_EQ(Error(51, {Word(other), Word(W(Res()))}), kErrBadHandle);
         }},
        // No operation opens a byte stream: the handle (operand 3) is no
        // stream.
        {54, {Word(0), Word(0), Word(table)}, {}, kErrBadHandle},
    });
}

TEST_F(OperandLayouts, TextBuffersAndOperationsWithoutOperands) {
    const std::uint32_t r57 = Res();
    const std::uint32_t buffer = TextBuffer(8);
    const std::uint32_t ref = Ref(buffer);

    RunCases({
        // 12 bytes: 11 characters and the NUL.
        {57,
         {Word(12), Word(W(r57))},
         [&] {
             const std::uint32_t at = static_cast<std::uint32_t>(Value(r57));
             EXPECT_EQ(TextAt(at), "");
             Op(60, Operands({Word(W(Ref(TextBuffer(32, "0123456789abcdef")))), Word(W(Ref(at)))}));
             EXPECT_EQ(TextAt(at), "0123456789a");
         }},
        {58,
         {Word(W(ref))},
         [&] {
             EXPECT_EQ(Value(ref), 0);
             EXPECT_EQ(rt_->arena.BlockSize(buffer), 0u);
         }},
        {58, {Word(0)}},  // no variable: nothing, no result either
        {41, {}},
        {42, {}},
        {43, {}},
        {45, {}},
        {64, {}},
        {70, {}},
        {1000, {}},
    });
    // Operands that run past the stack's end: error 530, the position behind
    // the last operand read (the text's length word 2 claims 7 bytes).
    const std::uint32_t sp = Operands({Word(1), Word(2)});
    EXPECT_EQ(EngIfs(16, sp), sp + 4);
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    rt_->error = 0;
}

// ---- The store script --------------------------------------------------------

TEST_F(EngIfsTest, AStoreBuiltByOperationsReadsBackAfterReopening) {
    const std::int32_t config = Config();
    ASSERT_NE(config, 0);
    // Mode 0: a packed inner level, where page streams live.
    const std::int32_t store = Call(16, {Word(0), Text{"script.ifs"}, Word(config)});
    ASSERT_NE(store, 0);

    // A named list with a 4-byte prefix: three records, the middle one
    // inserted last.
    const std::int32_t list = Call(35, {Word(1), Text{"names"}, Word(4), Word(store)});
    ASSERT_NE(list, 0);
    EXPECT_EQ(Call(26, {Word(W(Data("PRE1"))), Word(5), Word(W(Data("alpha"))), Word(list)}), 0);
    EXPECT_EQ(Call(26, {Word(W(Data("PRE3"))), Word(5), Word(W(Data("gamma"))), Word(list)}), 0);
    EXPECT_EQ(Call(27, {Word(1), Word(list)}), 0);
    EXPECT_EQ(Call(26, {Word(0), Word(4), Word(W(Data("beta"))), Word(list)}), 0);

    // A key set in root slot 2: keys added out of order; a key already there
    // gives its record's number.
    const std::int32_t set = Call(39, {Word(4), Word(2), Word(store)});
    ASSERT_NE(set, 0);
    EXPECT_EQ(Call(33, {Word(W(Data("P-pe"))), Word(4), Word(W(Data("pear"))), Word(set)}), 1);
    EXPECT_EQ(Call(33, {Word(W(Data("P-ap"))), Word(5), Word(W(Data("apple"))), Word(set)}), 2);
    EXPECT_EQ(Call(33, {Word(0), Word(4), Word(W(Data("fig!"))), Word(set)}), 3);
    EXPECT_EQ(Call(33, {Word(0), Word(4), Word(W(Data("pear"))), Word(set)}), 1);
    EXPECT_EQ(Call(32, {Word(set)}), 3);
    EXPECT_EQ(Call(50, {Word(5), Word(W(Data("apple"))), Word(set)}), 2);
    // The record numbers in key order (apple, fig!, pear) into an array
    // variable of 4 elements; one of 2 elements is too small.
    rtasm::Symbols syms;
    const auto order = static_cast<std::int32_t>(
        syms.Variable("ORDER", {.size = 4, .data = 300, .type = -1, .dims = {-4}}));
    const auto small = static_cast<std::int32_t>(
        syms.Variable("SMALL", {.size = 2, .data = 310, .type = -1, .dims = {-2}}));
    EXPECT_EQ(Call(28, {Word(order), Word(set)}), 0);
    EXPECT_EQ((std::vector<std::int32_t>{ValueWord(300), ValueWord(301), ValueWord(302)}),
              (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(Call(28, {Word(small), Word(set)}), -1);
    // Op 29: the set's records into a second set of its key kind, with the
    // prefixes cut to 2 bytes; a set of numbers refuses. The copy stays
    // open: closing the store closes it.
    const std::int32_t copy = Call(30, {Word(2), Word(0), Word(1), Word(store)});
    ASSERT_NE(copy, 0);
    EXPECT_EQ(Call(29, {Word(copy), Word(set)}), 0);
    EXPECT_EQ(Call(32, {Word(copy)}), 3);
    EXPECT_EQ(Call(50, {Word(5), Word(W(Data("apple"))), Word(copy)}), 2);
    const std::int32_t numbers = Call(30, {Word(0), Word(0), Word(-1), Word(store)});
    ASSERT_NE(numbers, 0);
    EXPECT_EQ(Call(29, {Word(numbers), Word(set)}), -1);
    EXPECT_EQ(Call(32, {Word(numbers)}), 0);
    EXPECT_EQ(Call(50, {Word(4), Word(W(Data("plum"))), Word(set)}), 0);

    // A record table of 8-byte records (behind the root-set table that the
    // slotted list and set made as entry 4).
    const std::int32_t table = Call(7, {Word(8), Word(store)});
    ASSERT_NE(table, 0);
    Op(6, Operands({Word(1), Word(W(Data("record-1"))), Word(table)}));
    Op(6, Operands({Word(3), Word(W(Data("record-3"))), Word(table)}));

    // A page stream: 5 bytes go as 2 words at position 1.
    const std::int32_t pages = Call(52, {Word(store)});
    ASSERT_NE(pages, 0);
    const std::uint32_t out = Data("hello..!");
    EXPECT_EQ(Call(56, {Word(W(Ref(out))), Word(5), Word(1), Word(pages)}), 2);

    // Close everything, keeping the entries.
    const std::uint32_t entry = Cell(1);
    Op(8, Operands({Word(W(entry)), Word(table)}));
    const std::int32_t table_entry = Value(entry);
    EXPECT_GE(table_entry, 4);
    Op(23, Operands({Word(W(entry)), Word(list)}));
    Op(38, Operands({Word(W(entry)), Word(set)}));
    const std::int32_t pages_entry = Call(51, {Word(pages)});
    EXPECT_GE(pages_entry, 4);
    const std::uint32_t handle_var = Cell(2);
    rt_->arena.Put32(handle_var, static_cast<std::uint32_t>(store));
    Op(17, Operands({Word(W(handle_var)), Word(store)}));
    EXPECT_EQ(Value(handle_var), 0);
    EXPECT_EQ(Error(19, {Word(store), Word(W(Cell(0)))}), kErrBadHandle);

    // Reopen and read everything back.
    const std::int32_t again = Call(18, {Word(0), Text{"script.ifs"}, Word(config)});
    ASSERT_NE(again, 0);
    EXPECT_GT(Call(19, {Word(again)}), 0);
    const std::int32_t t2 = Call(34, {Word(table_entry), Word(again)});
    ASSERT_NE(t2, 0);
    const std::uint32_t rec = Buffer(8);
    Op(5, Operands({Word(3), Word(W(rec)), Word(t2)}));
    EXPECT_EQ(BytesAt(rec, 8), "record-3");
    Op(5, Operands({Word(1), Word(W(rec)), Word(t2)}));
    EXPECT_EQ(BytesAt(rec, 8), "record-1");

    const std::int32_t l2 = Call(44, {Word(1), Text{"names"}, Word(again)});
    ASSERT_NE(l2, 0);
    const std::uint32_t text = TextBuffer(32);
    const std::uint32_t prefix = Buffer(4);
    const std::uint32_t length = Cell(3);
    std::vector<std::string> got;
    EXPECT_EQ(Call(27, {Word(1), Word(l2)}), 0);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            EXPECT_EQ(Call(25, {Word(1), Word(l2)}), 0);
        }
        Op(1, Operands({Word(0), Word(W(prefix)), Word(W(length)), Word(l2), Word(W(text))}));
        got.push_back(TextAt(text) + "/" + BytesAt(prefix, 4) + "/" +
                      std::to_string(Value(length)));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"alpha/PRE1/5",
                                             std::string("beta/") + std::string(4, '\0') + "/4",
                                             "gamma/PRE3/5"}));
    EXPECT_EQ(Call(25, {Word(1), Word(l2)}), 1);  // at the last record
    EXPECT_EQ(Call(21, {Word(2), Word(l2)}), 0);  // back to the first

    const std::int32_t s2 = Call(36, {Word(again), Word(2)});
    ASSERT_NE(s2, 0);
    EXPECT_EQ(Call(32, {Word(s2)}), 3);
    EXPECT_EQ(Call(50, {Word(4), Word(W(Data("fig!"))), Word(s2)}), 3);
    const std::uint32_t key = Buffer(16);
    Op(31, Operands({Word(16), Word(s2), Word(2), Word(W(key))}));
    EXPECT_EQ(TextAt(key), "apple");

    const std::int32_t p2 = Call(53, {Word(pages_entry), Word(again)});
    ASSERT_NE(p2, 0);
    const std::uint32_t in = Buffer(16);
    EXPECT_EQ(Call(55, {Word(W(Ref(in))), Word(5), Word(1), Word(p2)}), 2);
    EXPECT_EQ(BytesAt(in, 6), std::string("hello\0", 6));
    // Count or position 0: nothing read.
    EXPECT_EQ(Call(55, {Word(W(Ref(in))), Word(0), Word(1), Word(p2)}), 0);
    EXPECT_EQ(Call(55, {Word(W(Ref(in))), Word(4), Word(0), Word(p2)}), 0);
}

TEST_F(EngIfsTest, AnEmptyNameMakesAMemoryStoreWhoseListsWork) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    ASSERT_NE(store, 0);
    const std::int32_t list = Call(20, {Word(0), Word(store)});
    ASSERT_NE(list, 0);
    for (const char* t : {"one", "two", "three"})
        EXPECT_EQ(Call(26, {Word(0), Word(static_cast<std::int32_t>(std::strlen(t))),
                            Word(W(Data(t))), Word(list)}),
                  0);
    EXPECT_EQ(Call(27, {Word(2), Word(list)}), 0);
    const std::uint32_t text = TextBuffer(16);
    const std::uint32_t length = Cell(3);
    Op(1, Operands({Word(0), Word(0), Word(W(length)), Word(list), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "two");

    // Write flag: the record becomes the buffer's text; delete (22) the
    // second record.
    std::memcpy(rt_->arena.At(text, 6), "TWO!!", 6);
    Op(1, Operands({Word(1), Word(0), Word(W(length)), Word(list), Word(W(text))}));
    EXPECT_EQ(Value(length), 5);
    Op(1, Operands({Word(0), Word(0), Word(W(length)), Word(list), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "TWO!!");
    // Op 24: two bytes inserted at data offset 1 (a flag, no pointer).
    EXPECT_EQ(Call(24, {Word(1), Word(2), Word(list)}), 1);
    Op(1, Operands({Word(0), Word(0), Word(W(length)), Word(list), Word(W(text))}));
    EXPECT_EQ(Value(length), 7);
    EXPECT_EQ(Call(24, {Word(99), Word(2), Word(list)}), 0);
    Op(22, Operands({Word(list)}));
    Op(1, Operands({Word(0), Word(0), Word(W(length)), Word(list), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "three");
}

// ---- Handles --------------------------------------------------------------------

TEST_F(EngIfsTest, BadAndStaleHandlesGiveError531AndDoNothing) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(0), Word(store)});
    const std::int32_t set = Call(30, {Word(0), Word(0), Word(8), Word(store)});
    const std::int32_t table = Call(7, {Word(4), Word(store)});
    ASSERT_TRUE(store && list && set && table);
    const std::uint32_t entry = Cell(1);
    Op(23, Operands({Word(W(entry)), Word(list)}));  // list is stale from here on
    const std::uint32_t res = Cell(0);
    const std::uint32_t buf = Buffer(16);

    struct Case {
        int op;
        std::vector<Operand> operands;
    };
    const std::vector<Case> cases = {
        {19, {Word(12345), Word(W(res))}},                     // a made-up word
        {19, {Word(config), Word(W(res))}},                    // a configuration as a store
        {20, {Word(0), Word(list), Word(W(res))}},             // a list as a store
        {25, {Word(1), Word(list), Word(W(res))}},             // a closed list
        {27, {Word(1), Word(table), Word(W(res))}},            // a table as a list
        {5, {Word(1), Word(W(buf)), Word(set)}},               // a key set as a table
        {32, {Word(list), Word(W(res))}},                      // a list as a key set
        {23, {Word(W(entry)), Word(list)}},                    // closing twice
        {16, {Word(2), Text{""}, Word(store), Word(W(res))}},  // a store as a configuration
        {55, {Word(W(Ref(buf))), Word(4), Word(1), Word(set), Word(W(res))}},
        {40, {Word(table), Word(W(res))}},
        {49, {Word(store)}},
    };
    for (const Case& c : cases) {
        rt_->arena.Put32(res, 77);
        EXPECT_EQ(Error(c.op, c.operands), kErrBadHandle) << "op " << c.op;
        if (c.op != 5 && c.op != 23 && c.op != 49) {
            EXPECT_NE(Value(res), 77) << "op " << c.op;
        }
    }
    // Set 0 is no set rather than a bad handle: op 32 leaves its result.
    const std::uint32_t count = Cell(5);
    EXPECT_EQ(Error(32, {Word(0), Word(W(count))}), 0);
    EXPECT_EQ(Value(count), -99);
    // The key set and the store still work.
    EXPECT_EQ(Call(32, {Word(set)}), 0);
    EXPECT_EQ(Call(33, {Word(0), Word(3), Word(W(Data("abc"))), Word(set)}), 1);

    // Closing the store closes what was opened on it; freeing the
    // configuration closes its stores.
    const std::uint32_t var = Cell(2);
    Op(17, Operands({Word(W(var)), Word(store)}));
    EXPECT_EQ(Error(32, {Word(set), Word(W(res))}), kErrBadHandle);
    EXPECT_EQ(Error(5, {Word(1), Word(W(buf)), Word(table)}), kErrBadHandle);
    const std::int32_t other = Call(16, {Word(2), Text{""}, Word(config)});
    ASSERT_NE(other, 0);
    Op(49, Operands({Word(config)}));
    EXPECT_EQ(Error(19, {Word(other), Word(W(res))}), kErrBadHandle);
    EXPECT_EQ(Error(48 + 1, {Word(config)}), kErrBadHandle);
    // A bad result address: nothing is made (error 529).
    EXPECT_EQ(Error(48, {Word(1024), Word(16), Word(0x7FFFFFF0)}), kErrBadAddress);
}

TEST_F(EngIfsTest, OperationsThatGuardTheStoreRefuse) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{"guard.ifs"}, Word(config)});
    ASSERT_NE(store, 0);
    // The store's own header and directories are no table of language code.
    for (int entry : {0, 1, 2, 3})
        EXPECT_EQ(Call(34, {Word(entry), Word(store)}), 0) << entry;
    // A key set's records are named by its index: its list does not change
    // shape through list operations (531), and an empty one gets no list
    // source (which would first insert a record).
    const std::int32_t set = Call(30, {Word(0), Word(0), Word(8), Word(store)});
    EXPECT_EQ(Call(40, {Word(set)}), 0);
    EXPECT_EQ(Call(33, {Word(0), Word(3), Word(W(Data("key"))), Word(set)}), 1);
    const std::uint32_t res = Cell(0);
    EXPECT_EQ(Error(26, {Word(0), Word(1), Word(W(Data("x"))), Word(set), Word(W(res))}),
              kErrBadHandle);
    EXPECT_EQ(Error(22, {Word(set)}), kErrBadHandle);
    EXPECT_EQ(Error(24, {Word(0), Word(1), Word(set), Word(W(res))}), kErrBadHandle);
    EXPECT_EQ(Error(1, {Word(1), Word(0), Word(W(res)), Word(set), Word(W(TextBuffer(8, "k")))}),
              kErrBadHandle);
    EXPECT_EQ(Call(32, {Word(set)}), 1);
    // Reading, moving and a list source work on its list.
    const std::uint32_t text = TextBuffer(8);
    Op(1, Operands({Word(0), Word(0), Word(W(res)), Word(set), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "key");
    EXPECT_NE(Call(40, {Word(set)}), 0);
    // Reading a table record past its count changes nothing.
    const std::int32_t table = Call(7, {Word(4), Word(store)});
    const std::uint32_t rec = Data("----");
    Op(5, Operands({Word(5), Word(W(rec)), Word(table)}));
    EXPECT_EQ(BytesAt(rec, 4), "----");
    // No operation opens a byte stream: op 54 finds none.
    EXPECT_EQ(Error(54, {Word(0), Word(0), Word(table)}), kErrBadHandle);
    // Ops 4 and 12 do nothing; op 37 writes the set's dump.
    Op(4, Operands({Word(7)}));
    Op(12, Operands({Word(7), Word(8)}));
    Op(37, Operands({Text{"dump.txt"}, Word(set)}));
    EXPECT_TRUE(std::ifstream("dump.txt").good());
}

// ---- Copies that do not fit -------------------------------------------------------

TEST_F(EngIfsTest, CopiesAreBoundedByTheirBuffers) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(4), Word(store)});
    EXPECT_EQ(Call(26, {Word(W(Data("PPPP"))), Word(10), Word(W(Data("0123456789"))), Word(list)}),
              0);

    // Op 1 into a 5-byte text buffer: 4 characters and the NUL; the bytes
    // behind the asked size stay as they were.
    const std::uint32_t small = TextBuffer(5);
    std::memset(rt_->arena.At(small, 8), '#', 8);
    const std::uint32_t length = Cell(1);
    Op(1, Operands({Word(0), Word(0), Word(W(length)), Word(list), Word(W(small))}));
    EXPECT_EQ(BytesAt(small, 8), std::string("0123\0###", 8));
    EXPECT_EQ(Value(length), 4);
    // A prefix buffer of 2 bytes cannot take the 4-byte prefix: 529.
    EXPECT_EQ(
        Error(1, {Word(0), Word(W(Buffer(8) + 6)), Word(W(length)), Word(list), Word(W(small))}),
        kErrBadAddress);

    // Op 26: data shorter than the length given; op 5: a destination shorter
    // than the record; op 55: a buffer without room for the words and NUL.
    EXPECT_EQ(Error(26, {Word(0), Word(20), Word(W(Data("short"))), Word(list), Word(W(Cell(0)))}),
              kErrBadAddress);
    const std::int32_t table = Call(7, {Word(16), Word(store)});
    Op(6, Operands({Word(1), Word(W(Buffer(16))), Word(table)}));
    EXPECT_EQ(Error(5, {Word(1), Word(W(Buffer(8))), Word(table)}), kErrBadAddress);
    EXPECT_EQ(Error(6, {Word(1), Word(W(Buffer(8))), Word(table)}), kErrBadAddress);
    const std::int32_t packed = Call(16, {Word(0), Text{"pages.ifs"}, Word(config)});
    const std::int32_t pages = Call(52, {Word(packed)});
    ASSERT_NE(pages, 0);
    const std::uint32_t eight = Buffer(8);
    EXPECT_EQ(Call(56, {Word(W(Ref(eight))), Word(8), Word(1), Word(pages)}), 2);
    const std::uint32_t res = Cell(0);
    EXPECT_EQ(Error(55, {Word(W(Ref(eight))), Word(8), Word(1), Word(pages), Word(W(res))}),
              kErrBadAddress);  // 8 bytes and a NUL
    EXPECT_EQ(Value(res), 0);
    EXPECT_EQ(Error(56, {Word(W(Ref(eight))), Word(9), Word(1), Word(pages), Word(W(res))}),
              kErrBadAddress);

    // Key texts: cut to the size asked and to the buffer.
    const std::int32_t set = Call(30, {Word(0), Word(0), Word(12), Word(store)});
    EXPECT_EQ(Call(33, {Word(0), Word(12), Word(W(Data("abcdefghijkl"))), Word(set)}), 1);
    const std::uint32_t key = TextBuffer(6);
    Op(31, Operands({Word(256), Word(set), Word(1), Word(W(key))}));
    EXPECT_EQ(TextAt(key), "abcde");
    Op(31, Operands({Word(3), Word(set), Word(1), Word(W(key))}));
    EXPECT_EQ(TextAt(key), "ab");
    Op(31, Operands({Word(0), Word(set), Word(1), Word(W(key))}));
    EXPECT_EQ(BytesAt(key, 4), "abcd");                               // a numeric key's 4 bytes
    Op(31, Operands({Word(257), Word(set), Word(1), Word(W(key))}));  // nothing
    EXPECT_EQ(BytesAt(key, 4), "abcd");
    Op(31, Operands({Word(8), Word(0), Word(1), Word(W(key))}));  // set 0: nothing
    // A key that does not lie in memory: 529, nothing added.
    EXPECT_EQ(Error(33, {Word(0), Word(40), Word(W(Data("abc"))), Word(set), Word(W(res))}),
              kErrBadAddress);
    EXPECT_EQ(Call(32, {Word(set)}), 1);
}

// ---- Packed buffers and page copies ----------------------------------------------

TEST_F(EngIfsTest, PackedBuffersRoundTripThroughTheirCursor) {
    const std::uint32_t buffer = Buffer(64);
    const std::uint32_t cursor = Ref(buffer);
    Op(13, Operands({Word(W(cursor)), Word(-7)}));
    const double pi = 3.25;
    const std::uint32_t value = Buffer(8);
    std::memcpy(rt_->arena.At(value, 8), &pi, 8);
    Op(14, Operands({Word(W(cursor)), Word(W(value))}));
    Op(15, Operands({Word(99), Word(W(cursor)), Text{"abc"}}));
    Op(15, Operands({Word(99), Word(W(cursor)), Text{""}}));
    EXPECT_EQ(Deref(cursor), buffer + 4 + 8 + 8 + 5);

    rt_->arena.Put32(cursor, buffer);
    const std::uint32_t word = Cell(0);
    Op(9, Operands({Word(W(cursor)), Word(W(word))}));
    EXPECT_EQ(Value(word), -7);
    const std::uint32_t dbl = Buffer(8);
    Op(10, Operands({Word(W(cursor)), Word(W(dbl))}));
    double back = 0;
    std::memcpy(&back, rt_->arena.At(dbl, 8), 8);
    EXPECT_EQ(back, pi);
    const std::uint32_t text = TextBuffer(3);
    Op(11, Operands({Word(100), Word(W(cursor)), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "ab");  // the buffer's size bounds it
    Op(11, Operands({Word(100), Word(W(cursor)), Word(W(text))}));
    EXPECT_EQ(TextAt(text), "");
    EXPECT_EQ(Deref(cursor), buffer + 25);

    // Past the buffer's end: 529, the cursor stays.
    rt_->arena.Put32(cursor, buffer + 62);
    EXPECT_EQ(Error(13, {Word(W(cursor)), Word(1)}), kErrBadAddress);
    EXPECT_EQ(Error(9, {Word(W(cursor)), Word(W(word))}), kErrBadAddress);
    EXPECT_EQ(Deref(cursor), buffer + 62);
    // A packed text whose length runs past the block.
    rt_->arena.Put32(buffer, 1000);
    rt_->arena.Put32(cursor, buffer);
    EXPECT_EQ(Error(11, {Word(100), Word(W(cursor)), Word(W(text))}), kErrBadAddress);
}

TEST_F(EngIfsTest, PageOperationsWorkOnACopyOfThePage) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(0), Word(store)});
    EXPECT_EQ(Call(26, {Word(0), Word(6), Word(W(Data("record"))), Word(list)}), 0);
    // Find the list's slotted page: record 1 of it is "record".
    const std::uint32_t length = Cell(1);
    std::int32_t page = 0;
    std::int32_t record = 0;
    for (int n = 1; n <= 8 && record == 0; ++n) {
        page = Call(0, {Word(n), Word(store)});
        if (page == 0) break;
        const std::int32_t r = Call(2, {Word(W(length)), Word(1), Word(page)});
        if (r != 0 && Value(length) == 6 && BytesAt(static_cast<std::uint32_t>(r), 6) == "record")
            record = r;
    }
    ASSERT_NE(record, 0);
    EXPECT_GE(record, page);
    EXPECT_LT(record, page + 1024);
    // The copy stays as it was while the store changes and other pages are
    // read; a new record goes into the copy only.
    EXPECT_EQ(Call(26, {Word(0), Word(5), Word(W(Data("other"))), Word(list)}), 0);
    EXPECT_EQ(BytesAt(static_cast<std::uint32_t>(record), 6), "record");
    const std::int32_t inserted = Call(3, {Word(3), Word(1), Word(page)});
    ASSERT_NE(inserted, 0);
    std::memcpy(rt_->arena.At(static_cast<std::uint32_t>(inserted), 3), "new", 3);
    EXPECT_EQ(Call(2, {Word(W(length)), Word(2), Word(page)}), inserted);
    EXPECT_EQ(Value(length), 3);
    // Out of range: 0; an address that is no page copy: 529.
    EXPECT_EQ(Call(0, {Word(9999), Word(store)}), 0);
    EXPECT_EQ(Call(2, {Word(W(length)), Word(9), Word(page)}), 0);
    EXPECT_EQ(Error(2, {Word(W(length)), Word(1), Word(W(Buffer(1024))), Word(W(Cell(0)))}),
              kErrBadAddress);
    // Closing the store frees its copy.
    Op(17, Operands({Word(0), Word(store)}));
    EXPECT_EQ(rt_->arena.BlockSize(static_cast<std::uint32_t>(page)), 0u);
}

// ---- Text buffers ------------------------------------------------------------------

TEST_F(EngIfsTest, TextOperationsTable) {
    struct Case {
        int op;
        std::string source;
        std::string destination;
        std::int32_t a = 0;  // op 62: n; op 63: start
        std::int32_t b = 0;  // op 63: end
        std::string expected;
    };
    const std::vector<Case> cases = {
        {61, "a b  c", "", 0, 0, "abc"},
        {61, "   ", "", 0, 0, ""},
        {63, "abcdef", "", 2, 5, "cde"},
        {63, "abcdef", "", 4, 2, ""},      // start after end
        {63, "abcdef", "", 3, 99, "def"},  // end past the text
        {63, "abcdef", "", -4, 2, "ab"},   // a negative start
        {63, "abcdef", "", 9, 12, ""},
        {62, "abcdef", "", 3, 0, "abc"},
        {62, "abc", "", 10, 0, "abc"},  // n past the text
        {62, "abc", "", -1, 0, ""},
        {60, "hello", "xxxxxxxxx", 0, 0, "hello"},
        {59, "def", "abc", 0, 0, "abcdef"},
        {59, "", "abc", 0, 0, "abc"},
        {60, "0123456789abcdef", "", 0, 0, "0123456789"},  // cut to 11 bytes
        {59, "0123456789", "abcdef", 0, 0, "abcdef0123"},
    };
    for (const Case& c : cases) {
        const std::uint32_t src = TextBuffer(64, c.source);
        const std::uint32_t dst = TextBuffer(11, c.destination);
        const std::uint32_t s = Ref(src);
        const std::uint32_t d = Ref(dst);
        switch (c.op) {
            case 61:
                Op(61, Operands({Word(W(s))}));
                break;
            case 62:
                Op(62, Operands({Word(c.a), Word(W(s)), Word(W(d))}));
                break;
            case 63:
                Op(63, Operands({Word(c.b), Word(c.a), Word(W(s)), Word(W(d))}));
                break;
            default:
                Op(c.op, Operands({Word(W(s)), Word(W(d))}));
                break;
        }
        EXPECT_EQ(TextAt(c.op == 61 ? src : dst), c.expected) << "op " << c.op << " " << c.source;
        // Nothing written past the 11 bytes asked for the destination, nor
        // over the refs.
        EXPECT_EQ(BytesAt(dst + 11, 5), std::string(5, '\0')) << "op " << c.op;
        EXPECT_EQ(Deref(s), src) << "op " << c.op;
        EXPECT_EQ(Deref(d), dst) << "op " << c.op;
    }
    // The same text as source and destination.
    const std::uint32_t both = Ref(TextBuffer(16, "abcdef"));
    Op(63, Operands({Word(5), Word(2), Word(W(both)), Word(W(both))}));
    EXPECT_EQ(TextAt(Deref(both)), "cde");
    // Source ref 0: op 59 does nothing.
    const std::uint32_t d = Ref(TextBuffer(8, "keep"));
    Op(59, Operands({Word(W(Ref(0))), Word(W(d))}));
    EXPECT_EQ(TextAt(Deref(d)), "keep");
}

TEST_F(EngIfsTest, TextBuffersAreMadeAndFreedByValidity) {
    // Size below 1: no buffer, the result stays as it was.
    const std::uint32_t res = Cell(0);
    Op(57, Operands({Word(0), Word(W(res))}));
    EXPECT_EQ(Value(res), -99);
    Op(57, Operands({Word(-5), Word(W(res))}));
    EXPECT_EQ(Value(res), -99);
    const std::uint32_t at = TextBuffer(10);
    EXPECT_EQ(TextAt(at), "");
    const std::uint32_t ref = Ref(at);
    Op(58, Operands({Word(W(ref))}));
    EXPECT_EQ(Value(ref), 0);
    EXPECT_EQ(rt_->arena.BlockSize(at), 0u);
    // Freeing again (ref 0) does nothing; a stale address or a block that is
    // not a text buffer is refused (531) and stays.
    Op(58, Operands({Word(W(ref))}));
    // A ref of 0 or below (no variable at all) does nothing either.
    Op(58, Operands({Word(0)}));
    Op(58, Operands({Word(-8)}));
    const std::uint32_t other = Buffer(16);
    const std::uint32_t stale = Ref(other);
    EXPECT_EQ(Error(58, {Word(W(stale))}), kErrBadHandle);
    EXPECT_EQ(rt_->arena.BlockSize(other), 16u);
    EXPECT_EQ(Value(stale), static_cast<std::int32_t>(other));
    // Too large for the arena: none.
    Op(57, Operands({Word(0x7FFFFFFF), Word(W(res))}));
    EXPECT_EQ(Value(res), 0);
}

// ---- Key-set functions -------------------------------------------------------------

class KeySetFunctions : public EngIfsTest {
  protected:
    void SetUp() override {
        config_.reset(IfsConfigCreate(16, 1024));
        store_ = IfsCreate(nullptr, config_.get(), kIfsInnermost);
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override {
        for (KeySet* s : sets_)
            EXPECT_EQ(KeySetClose(s, nullptr), 0);
        EXPECT_EQ(IfsClose(store_, nullptr), 0);
        EngIfsTest::TearDown();
    }
    KeySet* Set(int kind, int prefix) {
        sets_.push_back(KeySetCreate(store_, kind, 0, prefix));
        return sets_.back();
    }
    IfsConfigPtr config_;
    IfsStore* store_ = nullptr;
    std::vector<KeySet*> sets_;
};

TEST_F(KeySetFunctions, SortOrderWritesRecordNumbersInKeyOrder) {
    KeySet* set = Set(10, 0);
    for (const char* k : {"delta", "alpha", "charlie", "bravo"})
        EXPECT_NE(KeySetAdd(set, k, static_cast<int>(std::strlen(k)), nullptr), 0u);
    rtasm::Symbols syms;
    const std::uint32_t var =
        syms.Variable("ORDER", {.size = 5, .data = 300, .type = -1, .dims = {-5}});
    const std::uint32_t tiny =
        syms.Variable("TINY", {.size = 3, .data = 320, .type = -1, .dims = {-3}});
    EXPECT_EQ(KeySetSortOrder(set, var), 0);
    std::vector<std::int32_t> order;
    for (int i = 0; i < 4; ++i)
        order.push_back(ValueWord(300 + static_cast<std::uint32_t>(i)));
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 4, 3, 1}));
    // An array too small for the set: nothing written.
    EXPECT_EQ(KeySetSortOrder(set, tiny), -1);
    EXPECT_EQ(ValueWord(320), 0);
    KeySet* empty = Set(4, 0);
    EXPECT_EQ(KeySetSortOrder(empty, tiny), 0);
}

TEST_F(KeySetFunctions, GetValueCopiesAsTheSizeAsks) {
    KeySet* set = Set(8, 0);
    EXPECT_NE(KeySetAdd(set, "abcdefgh", 8, nullptr), 0u);
    struct Case {
        int size;
        int result;
        std::string bytes;  // the destination's first 10 bytes after
    };
    const std::vector<Case> cases = {
        {-2, -1, "##########"},
        {-1, 0, "abcd######"},  // a numeric key's 4 bytes
        {0, 0, "abcd######"},
        {1, 0, std::string("\0#########", 10)},
        {4, 0, std::string("abc\0######", 10)},
        {256, 0, std::string("abcdefgh\0#", 10)},
        {257, -1, "##########"},
    };
    for (const Case& c : cases) {
        const std::uint32_t out = Buffer(16);
        EXPECT_EQ(KeySetGetValue(set, 1, c.size, out), c.result) << "size " << c.size;
        EXPECT_EQ(BytesAt(out, 10), c.bytes) << "size " << c.size;
    }
    EXPECT_EQ(KeySetGetValue(set, 2, -1, Buffer(16)), -1);  // no record 2
}

TEST_F(KeySetFunctions, CopyAddsEveryRecordWithItsPrefix) {
    KeySet* from = Set(8, 4);
    KeySet* to = Set(8, 2);
    EXPECT_NE(KeySetAdd(from, "kiwi", 4, "AAAA"), 0u);
    EXPECT_NE(KeySetAdd(from, "lime", 4, "BBBB"), 0u);
    EXPECT_NE(KeySetAdd(to, "lime", 4, "zz"), 0u);
    EXPECT_EQ(KeySetCopy(from, to), 0);
    EXPECT_EQ(to->list->count, 2u);
    std::uint32_t n = 0;
    const std::uint8_t* rec = KeySetFind(to, "kiwi", 4, 0, &n);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 2), "AA");
    EXPECT_EQ(n, 2u);
    rec = KeySetFind(to, "lime", 4, 0, &n);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), 2), "zz");  // kept
    KeySet* numbers = Set(-1, 0);
    EXPECT_EQ(KeySetCopy(from, numbers), -1);  // another key kind
    const std::int32_t v = 42;
    EXPECT_NE(KeySetAdd(numbers, &v, -1, nullptr), 0u);
    KeySet* numbers2 = Set(-1, 0);
    EXPECT_EQ(KeySetCopy(numbers, numbers2), 0);
    EXPECT_NE(KeySetFind(numbers2, &v, -1, 0, nullptr), nullptr);
}

TEST_F(KeySetFunctions, KeyedRecordsReadTheirTextsBounded) {
    KeySet* set = Set(16, 8);
    const std::string text = "<b>stored text</b>";
    const std::uint32_t offset = IfsAppendBytes(store_, text.data(), static_cast<int>(text.size()));
    ASSERT_NE(offset, 0u);
    std::uint8_t prefix[8];
    le::Put32(prefix, offset);
    le::Put32(prefix + 4, static_cast<std::uint32_t>(text.size()));
    EXPECT_NE(KeySetAdd(set, "page", 4, prefix), 0u);

    EXPECT_EQ(KeyRecLength(set, "page"), static_cast<int>(text.size()));
    EXPECT_EQ(KeyRecLength(set, "none"), -1);
    EXPECT_EQ(KeyRecLength(set, ""), -1);
    char buffer[64];
    EXPECT_EQ(KeyRecRead(set, "page", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(KeyRecRead(set, "page", buffer, 4), 0);
    EXPECT_EQ(std::string(buffer), "<b>");
    EXPECT_EQ(KeyRecRead(set, "page", buffer, 1), 0);
    EXPECT_EQ(std::string(buffer), "");
    EXPECT_EQ(KeyRecRead(set, "page", buffer, 0), -1);
    EXPECT_EQ(KeyRecRead(set, "none", buffer, 8), -1);
    EXPECT_EQ(KeyRecRead(set, "page", nullptr, 8), -1);
    EXPECT_EQ(KeyRecRead(nullptr, "page", buffer, 8), -1);
    // A set without room for {offset, length} in its prefix.
    KeySet* bare = Set(16, 4);
    EXPECT_NE(KeySetAdd(bare, "page", 4, "abcd"), 0u);
    EXPECT_EQ(KeyRecLength(bare, "page"), -1);
    // A length that runs past the store: read refused.
    le::Put32(prefix + 4, 1u << 30);
    EXPECT_NE(KeySetAdd(set, "huge", 4, prefix), 0u);
    std::vector<char> big(1 << 16);
    EXPECT_EQ(KeyRecRead(set, "huge", big.data(), static_cast<int>(big.size())), -1);
}

// ---- The list functions ---------------------------------------------------------------

class ListFunctions : public EngIfsTest, public itest::TextArrays {};

TEST_F(ListFunctions, ARecordListSourceCoversItsRecords) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(0), Word(store)});
    // An empty list first gets one empty record.
    const std::int32_t src = Call(40, {Word(list)});
    ListSource* ls = LsrcFind(static_cast<std::uint32_t>(src));
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(ls->kind(), kLsrcRecordList);
    EXPECT_EQ(ls->Count(0), 1);
    EXPECT_EQ(ls->Title(0), "VAR");
    EXPECT_EQ(Records(list), (std::vector<std::string>{""}));
    EXPECT_EQ(Call(26, {Word(0), Word(2), Word(W(Data("xy"))), Word(list)}), 0);
    ListSource* all = LsrcFind(static_cast<std::uint32_t>(Call(40, {Word(list)})));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->Count(0), 2);
}

TEST_F(ListFunctions, ARefilledNamedListKeepsItsNameAndNewRecordsAcrossReopening) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{"refill.ifs"}, Word(config)});
    const std::int32_t list = Call(35, {Word(1), Text{"names"}, Word(0), Word(store)});
    ASSERT_NE(list, 0);
    ASSERT_EQ(Call(26, {Word(0), Word(3), Word(W(Data("old"))), Word(list)}), 0);
    ListSource* source = LsrcFind(static_cast<std::uint32_t>(Call(40, {Word(list)})));
    ASSERT_NE(source, nullptr);
    // Texts with 4-byte prefixes, where the list had none.
    const std::uint32_t texts = Array("TEXTS", 3, 8, 400);
    const std::uint32_t prefixes = Array("PREFIXES", 3, 4, 420);
    for (int i = 0; i < 3; ++i) {
        SetElement(400, 8, i, "new" + std::to_string(i));
        SetElement(420, 4, i, "pre" + std::to_string(i));
    }
    EXPECT_EQ(Call(47, {Word(static_cast<std::int32_t>(prefixes)),
                        Word(static_cast<std::int32_t>(texts)), Word(list)}),
              0);
    // A list source made before shows the refilled list.
    EXPECT_EQ(source->Count(0), 3);
    EXPECT_EQ(source->ItemData(), std::string("pre0", 4));
    Op(17, Operands({Word(0), Word(store)}));
    const std::int32_t again = Call(18, {Word(2), Text{"refill.ifs"}, Word(config)});
    ASSERT_NE(again, 0);
    const std::int32_t named = Call(44, {Word(1), Text{"names"}, Word(again)});
    ASSERT_NE(named, 0);
    EXPECT_EQ(Records(named, 4), (std::vector<std::string>{"pre0/new0", "pre1/new1", "pre2/new2"}));
}

TEST_F(ListFunctions, ArraysFillListsAndListsFillArrays) {
    const std::int32_t config = Config();
    const std::int32_t store = Call(16, {Word(2), Text{""}, Word(config)});
    const std::int32_t list = Call(20, {Word(0), Word(store)});
    // Five elements, the third empty: four records in element order.
    const std::uint32_t five = Array("FIVE", 5, 8, 400);
    for (int i = 0; i < 5; ++i)
        SetElement(400, 8, i, i == 2 ? "" : "item" + std::to_string(i + 1));
    EXPECT_EQ(Call(47, {Word(0), Word(static_cast<std::int32_t>(five)), Word(list)}), 0);
    EXPECT_EQ(Records(list), (std::vector<std::string>{"item1", "item2", "item4", "item5"}));
    // Filled again: the old records go.
    SetElement(400, 8, 0, "again");
    EXPECT_EQ(Call(47, {Word(0), Word(static_cast<std::int32_t>(five)), Word(list)}), 0);
    EXPECT_EQ(Records(list).size(), 4u);
    EXPECT_EQ(Records(list)[0], "again");

    // Back into an array of 6 elements of 4 characters (cut), with the
    // prefixes into a second array: the list made again with a 4-byte
    // prefix from a second source array.
    const std::uint32_t prefixes = Array("PRE", 5, 4, 440);
    for (int i = 0; i < 5; ++i)
        SetElement(440, 4, i, "p" + std::to_string(i));
    EXPECT_EQ(Call(47, {Word(static_cast<std::int32_t>(prefixes)),
                        Word(static_cast<std::int32_t>(five)), Word(list)}),
              0);
    const std::uint32_t six = Array("SIX", 6, 4, 460);
    const std::uint32_t pre_out = Array("PREOUT", 6, 4, 480);
    EXPECT_EQ(Call(46, {Word(static_cast<std::int32_t>(pre_out)),
                        Word(static_cast<std::int32_t>(six)), Word(list)}),
              0);
    EXPECT_EQ(Element(460, 4, 0), "agai");
    EXPECT_EQ(Element(460, 4, 3), "item");
    EXPECT_EQ(Element(460, 4, 4), "");
    EXPECT_EQ(Element(480, 4, 0), "p0");
    EXPECT_EQ(Element(480, 4, 2), "p3");  // the empty element had no record

    // Three records into two elements; a two-dimensional or numeric array;
    // no array at all: -1.
    const std::uint32_t two = Array("TWO", 2, 8, 500);
    EXPECT_EQ(Call(46, {Word(0), Word(static_cast<std::int32_t>(two)), Word(list)}), -1);
    const std::uint32_t grid =
        syms_.Variable("GRID", {.size = 8, .data = 520, .type = 4, .dims = {-2, -4}});
    const std::uint32_t numbers =
        syms_.Variable("NUM", {.size = 4, .data = 530, .type = -1, .dims = {-4}});
    for (std::uint32_t bad : {grid, numbers, 0u}) {
        EXPECT_EQ(Call(46, {Word(0), Word(static_cast<std::int32_t>(bad)), Word(list)}), -1);
        EXPECT_EQ(Call(47, {Word(0), Word(static_cast<std::int32_t>(bad)), Word(list)}), -1);
    }
    rt_->error = 0;
    EXPECT_EQ(Records(list).size(), 4u);

    // A key set: filled when empty, refused when not.
    const std::int32_t set = Call(30, {Word(0), Word(0), Word(8), Word(store)});
    EXPECT_EQ(Call(47, {Word(0), Word(static_cast<std::int32_t>(five)), Word(set)}), 0);
    EXPECT_EQ(Call(32, {Word(set)}), 4);
    EXPECT_EQ(Call(50, {Word(5), Word(W(Data("item4"))), Word(set)}), 3);
    EXPECT_EQ(Call(47, {Word(0), Word(static_cast<std::int32_t>(five)), Word(set)}), -1);
    EXPECT_EQ(Call(46, {Word(0), Word(static_cast<std::int32_t>(six)), Word(set)}), 0);
    EXPECT_EQ(Element(460, 4, 2), "item");
}

}  // namespace
