// Segment slots on real sessions: names found from the highest slot down,
// the long count form, handles of slots 2 and 3 read unsigned, object
// records and symbols reached through handles, variable references across a
// session switch, and damaged name lists that must end as "not found".
#include "runtime/segments/segment_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/session/session.h"
#include "runtime/tests/directory_writer.h"
#include "runtime/tests/session_doubles.h"

namespace {

using segdir::DirectoryWriter;
using segdir::Entry;

class SegmentSlotsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sessdbl::Reset();
        SessSetAreaSizes({nullptr, 16384, 16384, 16384});
        ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
        main_ = SessMain();
    }
    void TearDown() override { SessShutdown(); }

    // Opens a child of the current session (no command screen).
    SessionRecord* Child() {
        EXPECT_EQ(SessOpen(0, true), 0);
        return SessCurrent();
    }

    SessionRecord* main_ = nullptr;
};

std::string EntryName(std::uint32_t handle) {
    return std::to_string(handle / kSegHandleSpan) + ":" + std::to_string(handle % kSegHandleSpan);
}

TEST_F(SegmentSlotsTest, HighestSlotWinsAndHandlesReadUnsigned) {
    DirectoryWriter(main_).List(kSelScreens, {{"main", 5}, {"shared", 6}});
    SessionRecord* one = Child();
    SessionRecord* two = Child();
    DirectoryWriter w2(two);
    const std::uint32_t list = w2.List(kSelScreens, {{"shared", 77}, {"own", 78}}, true);
    static_cast<void>(one);

    // "shared" is in slots 0 and 2: slot 2 hides slot 0.
    const std::uint32_t h = SegFindName(kSelScreens, "shared");
    EXPECT_EQ(h / kSegHandleSpan, 2u) << EntryName(h);
    // Long count: 0 and two count bytes, then the entry's length byte and
    // "shared\0": the data lies 1 + 2 + 1 + 7 bytes into the list.
    EXPECT_EQ(h % kSegHandleSpan, 11u);
    EXPECT_EQ(SegFindNameHandle(kSelScreens, "shared"), 2 * kSegHandleSpan + 77);
    EXPECT_EQ(SegEntryLink(h, kSelScreens), 2 * kSegHandleSpan + 77);
    // Slot 2's handles lie above 32767: read as unsigned 16 bits they keep
    // their slot.
    EXPECT_GT(h, 32767u);
    EXPECT_EQ(static_cast<std::uint16_t>(h), h);
    EXPECT_EQ(SegFindName(kSelScreens, "main") / kSegHandleSpan, 0u);
    EXPECT_EQ(SegFindName(kSelScreens, "own") / kSegHandleSpan, 2u);
    EXPECT_EQ(SegFindName(kSelScreens, "absent"), 0u);
    EXPECT_EQ(SegFindName(kSelBitmaps, "shared"), 0u);  // another list
    EXPECT_EQ(SegFindName(kSelScreens, "share"), 0u);   // exact, NUL included
    EXPECT_NE(list, 0u);
    // One slot alone: the hidden entry of slot 0 (behind the count byte and
    // the 11 bytes of "main"'s entry), none in slot 1.
    const struct {
        int slot;
        const char* name;
        std::uint32_t handle;
    } in_slot[] = {{0, "shared", 1 + 11 + 1 + 7},
                   {2, "shared", h},
                   {1, "shared", 0},
                   {0, "own", 0},
                   {2, "main", 0},
                   {4, "shared", 0},
                   {-1, "main", 0}};
    for (const auto& c : in_slot)
        EXPECT_EQ(SegFindNameIn(c.slot, kSelScreens, c.name), c.handle) << c.slot << c.name;

    // Closing slot 2's session uncovers slot 0's entry.
    SessClose(two);
    EXPECT_EQ(SegFindName(kSelScreens, "shared") / kSegHandleSpan, 0u);
}

TEST_F(SegmentSlotsTest, ObjectsTextsAndZeroFields) {
    DirectoryWriter w(main_);
    std::vector<std::uint8_t> record(20, 0);
    record[0] = 42;
    const std::uint16_t slot = w.Object(record);
    w.List(kSelBitmaps, {{"logo", slot, 0, 3}});
    const std::uint32_t h = SegFindName(kSelBitmaps, "logo");
    ASSERT_NE(h, 0u);
    SegBytes object = SegEntryData(kSelBitmaps, h);
    ASSERT_FALSE(object.empty());
    EXPECT_EQ(object[0], 42);
    EXPECT_EQ(SegObjectAddress(slot).data(), object.data());
    EXPECT_EQ(GUIipointer(kSelBitmaps, static_cast<std::uint16_t>(h)).data(), object.data());
    // A field of 0 names nothing, and a text index of 0 no cell.
    EXPECT_TRUE(GUIipointer(kSelBitmaps, 0).empty());
    EXPECT_TRUE(GUIitext(0, 0).empty());
    // Cell 3 of level 0, and none past the table or at a level without one.
    SegBytes cell = GUIitext(0, 3);
    ASSERT_EQ(cell.size(), (64u - 3) * 4);
    EXPECT_EQ(cell.data(), main_->tables.rt->arena.At(main_->tables.cells + 12, 4));
    EXPECT_TRUE(GUIitext(0, 64).empty());
    EXPECT_TRUE(GUIitext(2, 1).empty());
}

TEST_F(SegmentSlotsTest, DamagedListsEndAsNotFound) {
    DirectoryWriter w(main_);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> list;
    };
    const std::vector<Case> cases = {
        {"zero entry length", {3, 0, 'a', 0, 0, 0, 0, 0, 0}},
        {"entry past the used length", {1, 200, 'x', 0}},
        {"count beyond the entries", {0, 0xFF, 0xFF, 8, 'y', 0, 1, 0, 0, 0, 0}},
        {"length too short for its name", {1, 3, 'x', 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::uint32_t at = w.Raw(c.list);
        le::Put32(w.Bytes() + kSelMenus, at);
        EXPECT_EQ(SegFindName(kSelMenus, "x"), 0u) << c.what;
        EXPECT_EQ(SegFindName(kSelMenus, "z"), 0u) << c.what;
    }
    // A list offset inside the header or past the used length.
    le::Put32(w.Bytes() + kSelMenus, 3);
    EXPECT_EQ(SegFindName(kSelMenus, "x"), 0u);
    le::Put32(w.Bytes() + kSelMenus, 1u << 30);
    EXPECT_EQ(SegFindName(kSelMenus, "x"), 0u);
    // An object slot pointing outside the directory.
    std::vector<std::uint8_t> slot(4);
    le::Put32(slot.data(), 0x7FFFFFF0u);
    const std::uint32_t bad = w.Raw(slot);
    EXPECT_TRUE(SegObjectAddress(bad).empty());
    EXPECT_TRUE(SegEntryData(kSelMenus, 5).empty());
    // Selectors that are not list words.
    EXPECT_EQ(SegFindName(3, "x"), 0u);
    EXPECT_EQ(SegFindName(44, "x"), 0u);
}

// A variable of a session: symbol `sym` whose data lies at value word `at`.
void DefineVariable(SessionRecord* s, std::uint32_t sym, std::uint32_t at, std::int32_t value) {
    Runtime& rt = *s->tables.rt;
    rt.arena.Put32(rt.symbols.Offset(sym + 3), at);
    rt.arena.Put32(rt.values.Offset(at), static_cast<std::uint32_t>(value));
}

std::int32_t Value(SegBytes b) {
    return b.size() >= 4 ? le::GetS32(b.data()) : -999;
}

TEST_F(SegmentSlotsTest, VariableReferencesFollowTheCurrentSession) {
    DefineVariable(main_, 30, 40, 111);
    SessionRecord* child = Child();
    DefineVariable(child, 30, 50, 222);
    // High half 0: the global table; cell 0 is none.
    SegGlobalCells()[7] = 77;
    EXPECT_EQ(Value(GUIvaddr(7)), 77);
    EXPECT_TRUE(GUIvaddr(0).empty());
    EXPECT_TRUE(GUIvaddr(kGlobalCells).empty());
    // High half 1: the current level's symbol.
    const std::uint32_t ref = (1u << 16) | 30;
    EXPECT_EQ(Value(GUIvaddr(ref)), 222);
    SessActivate(main_);
    EXPECT_EQ(Value(GUIvaddr(ref)), 111);
    SessActivate(child);
    EXPECT_EQ(Value(GUIvaddr(ref)), 222);

    // An object of slot 0 names symbol 30 at byte low + 13: from the child
    // the reference still reaches the main session's variable.
    std::vector<std::uint8_t> record(32, 0);
    le::Put32(record.data() + 4 + 13, 30);
    const std::uint16_t slot = DirectoryWriter(main_).Object(record);
    const std::uint32_t object_ref = (std::uint32_t{slot} << 16) | 4;
    EXPECT_EQ(Value(GUIvaddr(object_ref)), 111);
    int level = -1;
    std::uint32_t sym = 0;
    ASSERT_TRUE(SegSymbolRecord(slot, 4, &level, &sym));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(sym, 30u);
    ASSERT_TRUE(SegSymbolRecord(0, 30, &level, &sym));
    EXPECT_EQ(level, 1);
    // A symbol whose data word is out of the value area names nothing.
    DefineVariable(child, 31, 0, 0);
    child->tables.rt->arena.Put32(child->tables.rt->symbols.Offset(31 + 3), 1u << 30);
    EXPECT_TRUE(GUIvaddr((1u << 16) | 31).empty());

    // Once the child is closed its slot is empty: references into slot 1
    // (a stale handle) name nothing.
    SessClose(child);
    EXPECT_TRUE(GUIvaddr(((1 * kSegHandleSpan + slot) << 16) | 4).empty());
    EXPECT_EQ(Value(GUIvaddr(ref)), 111);
}

TEST_F(SegmentSlotsTest, FirstEntryOfAList) {
    DirectoryWriter w(main_);
    const std::uint16_t first = w.Object({'F', 0, 0, 0});
    const std::uint16_t second = w.Object({'S', 0, 0, 0});
    const std::uint32_t list = w.List(kSelPreferences, {{"one", first}, {"two", second}});
    // The data of "one" lies 1 + 1 + 4 bytes into the list.
    EXPECT_EQ(SegFirstEntry(0, kSelPreferences), 6u);
    EXPECT_EQ(SegFirstEntry(0, kSelPreferences), SegFindName(kSelPreferences, "one"));
    const std::uint32_t link = SegEntryLink(SegFirstEntry(0, kSelPreferences), kSelPreferences);
    ASSERT_FALSE(SegObjectAddress(link).empty());
    EXPECT_EQ(SegObjectAddress(link)[0], 'F');
    // Another slot's list, or another list: none.
    EXPECT_EQ(SegFirstEntry(1, kSelPreferences), 0u);
    EXPECT_EQ(SegFirstEntry(0, kSelScreens), 0u);
    EXPECT_EQ(SegFirstEntry(-1, kSelPreferences), 0u);

    // The long count form; in slot 1.
    SessionRecord* child = Child();
    DirectoryWriter(child).List(kSelPreferences, {{"long", 9}}, true);
    EXPECT_EQ(SegFirstEntry(1, kSelPreferences), kSegHandleSpan + 1 + 2 + 1 + 5);

    // Damaged first entries name none, whatever follows them.
    std::uint8_t* bytes = w.Bytes();
    const struct {
        const char* what;
        std::vector<std::uint8_t> list;
    } damaged[] = {
        {"empty", {0, 0, 0}},
        {"length 0", {2, 0, 'a', 0, 1, 0, 0, 0, 0, 8, 'b', 0, 1, 0, 0, 0, 0}},
        {"no NUL", {2, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 8, 'b', 0, 1, 0, 0, 0, 0}},
        {"too short for its name", {1, 7, 'a', 'b', 0, 1, 0, 0}},
        {"beyond the directory", {1, 200, 'a', 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& d : damaged) {
        const std::uint32_t at = w.Raw(d.list);
        le::Put32(bytes + kSelPreferences, at);
        EXPECT_EQ(SegFirstEntry(0, kSelPreferences), 0u) << d.what;
    }
    le::Put32(bytes + kSelPreferences, list);
    EXPECT_EQ(SegFirstEntry(0, kSelPreferences), 6u);
}

}  // namespace
