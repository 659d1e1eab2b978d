// The pane manager: its 200 slots, the defaults of every dispatcher on
// empty, foreign and source-less slots, the font and source a pane takes
// from its owner, and the exit codes of keys without a pane.
#include <gtest/gtest.h>

#include <string>

#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"

namespace {

// Exercises the pane table through its public calls, with panes made either bare by PaneCreate or
// through a host control on an open screen. The fixture empties the table and installs the base
// kinds before each test, so slot numbers start from 0. Key and Pointer set the input that the
// pane calls then read, so they come before the call under test. The active pane is state shared
// by all slots: a key or a gained focus sets it, and a lost focus or the pane's destruction clears
// it to -1.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class PaneManagerTest : public ctltest::ControlScreens {
  protected:
    void SetUp() override {
        ControlScreens::SetUp();
        PaneResetForTest();
        PaneInstallBaseKinds();
    }
    // Panes go first, then the screens, and the record source last, so that nothing still open
    // refers to a freed source.
    void TearDown() override {
        PaneResetForTest();
        ControlScreens::TearDown();
        if (source_ != 0) LsrcFree(source_);
    }
    tScreen* OpenPlain() {
        seg_.AddScreen("plain", scrtest::Description({.width = 240, .height = 200, .kind = 4}, {}));
        seg_.Build();
        return Open(seg_, 0);
    }
    // A record-list source of n rows in cell A.
    std::uint32_t Rows(int n) {
        // Call this at most once per test, since source_ holds one handle and TearDown frees only
        // that one. The tests call it before making the host, so the cell is already filled when
        // the pane looks for its source.
        list_ = panetest::NumberedRows(n);
        source_ = panetest::OwnedRows(list_);
        SetCell(ctltest::kCellA, static_cast<int>(source_));
        return source_;
    }

    scrtest::Segment seg_;
    RecList* list_ = nullptr;
    std::uint32_t source_ = 0;
};

TEST_F(PaneManagerTest, TwoHundredSlotsAreTakenLowestFirstAndReused) {
    for (int i = 0; i < kPaneSlots; ++i)
        ASSERT_EQ(PaneCreate(0, 0, 10, 10, 7, nullptr), i);
    EXPECT_EQ(PaneCreate(0, 0, 10, 10, 7, nullptr), -1) << "all 200 taken";
    PaneDestroy(5);
    EXPECT_EQ(PaneAt(5), nullptr);
    // Slot 5 is the only gap, so the lowest free slot must be 5. The new kind shows that the
    // record was filled afresh.
    EXPECT_EQ(PaneCreate(0, 0, 10, 10, 5, nullptr), 5);
    EXPECT_EQ(PaneAt(5)->Kind, 5);
    // With a slot free again, the -1 results below can come only from the kind check and not from
    // a full table.
    PaneDestroy(7);
    EXPECT_EQ(PaneCreate(0, 0, 10, 10, 0, nullptr), -1) << "kind 0";
    EXPECT_EQ(PaneCreate(0, 0, 10, 10, 13, nullptr), -1) << "kind 13";
    EXPECT_EQ(PaneAt(7), nullptr) << "a refused kind takes no slot";
}

TEST_F(PaneManagerTest, EmptyForeignAndSourcelessSlotsGiveTheDefaults) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    // A kind-5 pane whose owner has no source: the methods are there, the
    // data is not.
    panetest::PaneHost* host = panetest::MakePaneHost(root, 10, 10, 100, 60, ctltest::kCellB);
    ASSERT_NE(host, nullptr);
    const int sourceless = host->PaneSlot;
    ASSERT_GE(sourceless, 0);
    Pointer(20, 20);
    // One slot below the range, one just past its end, one valid but empty, and one live pane
    // without data.
    for (int slot : {-1, kPaneSlots, 150, sourceless}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(PaneKey(slot), kPaneExitUnused);
        EXPECT_EQ(PaneCommitRow(slot), kPaneExitHandled);
        EXPECT_EQ(PaneSourceMoved(slot), kPaneExitHandled);
        EXPECT_EQ(PaneContentHeight(slot), 0);
        EXPECT_EQ(PaneActive(), -1) << "no key reached a pane";
    }
    for (int slot : {-1, kPaneSlots, 150})
        EXPECT_EQ(PaneHitY(slot), -1) << slot;
    EXPECT_EQ(PaneHitY(sourceless), 0) << "the hit needs no source";
    // The pane covers y from 10 up to 70, so 80 lies below it while x is still inside.
    Pointer(20, 80);
    EXPECT_EQ(PaneHitY(sourceless), -1);
    // Nothing else fails on them.
    for (int slot : {-1, kPaneSlots, 150}) {
        PanePaint(slot);
        PaneFocusGained(slot);
        PaneFocusLost(slot);
        PaneMove(slot, 1, 2, 3, 4);
        PaneSetFont(slot, 1, 2, 3);
        PaneReload(slot);
        PaneListCommand(slot, 2);
        PanePaintRow(slot, 1);
        PaneAutoScroll(slot, 5);
        PanePointerSelect(slot, 5);
        PaneSetImageSource(slot, 0);
        PaneSetMultiSelect(slot, 0);
        PaneAttachHBar(slot);
        PaneAttachVBar(slot);
        PaneShift(slot, 4);
        PaneDestroy(slot);
    }
}

TEST_F(PaneManagerTest, APaneTakesItsOwnersSourceAndItsParentsFont) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    Rows(12);
    panetest::PaneHost* host = panetest::MakePaneHost(root, 10, 10, 100, 60, ctltest::kCellA);
    ASSERT_NE(host, nullptr);
    PaneRecord* p = PaneAt(host->PaneSlot);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Source.variable, ctltest::kCellA);
    EXPECT_EQ(p->ItemCount, 12);
    EXPECT_EQ(p->SourceItem, 1);
    EXPECT_EQ(p->FontFace, root->FontFace);
    EXPECT_EQ(p->FontWeight, root->FontStyle);
    // PaneSetFont(0, 0, 0) with method 24 still takes the line height.
    EXPECT_EQ(p->FontHeight, 16) << "the built-in font's line height";
    EXPECT_EQ(p->list.RowHeight, 17);
    // Spoils the height, so that the 16 checked next can come only from the PaneSetFont call.
    p->FontHeight = 3;
    PaneSetFont(host->PaneSlot, 0, 0, 0);
    EXPECT_EQ(p->FontHeight, 16);
    EXPECT_EQ(p->FitMode, kPaneDefaultFitMode);

    // Without a parent: face 1, height 0, weight 0.
    const int orphan = PaneCreate(0, 0, 50, 50, 7, nullptr);
    ASSERT_GE(orphan, 0);
    EXPECT_EQ(PaneAt(orphan)->FontFace, 1);
    EXPECT_EQ(PaneAt(orphan)->FontHeight, 0);
    EXPECT_EQ(PaneAt(orphan)->FontWeight, 0);
    // Twelve rows of 17 make 204, more than the pane's 60: the height is that of the whole list,
    // not of the visible part.
    EXPECT_EQ(PaneContentHeight(host->PaneSlot), 12 * 17);
}

TEST_F(PaneManagerTest, FocusLostResetsTheActivePaneWithoutItsMethod) {
    tScreen* root = OpenPlain();
    ASSERT_NE(root, nullptr);
    Rows(3);
    panetest::PaneHost* host = panetest::MakePaneHost(root, 10, 10, 100, 60, ctltest::kCellA);
    ASSERT_NE(host, nullptr);
    Key(188);
    PaneKey(host->PaneSlot);
    EXPECT_EQ(PaneActive(), host->PaneSlot);
    // A kind-7 pane has no methods at all.
    const int bare = PaneCreate(10, 80, 100, 20, 7, host);
    ASSERT_GE(bare, 0);
    // The pane losing focus is not the active one, yet the active pane is cleared all the same.
    PaneFocusLost(bare);
    EXPECT_EQ(PaneActive(), -1);
    PaneFocusGained(host->PaneSlot);
    EXPECT_EQ(PaneActive(), host->PaneSlot);
    PaneDestroy(host->PaneSlot);
    EXPECT_EQ(PaneActive(), -1) << "destroying the active pane";
    // The slot is free and may be handed to another pane, so the host must stop naming it.
    host->PaneSlot = -1;
}

TEST_F(PaneManagerTest, KeyExitCodesWithoutAPane) {
    // Tab (9) depends on the shift value and 189 on the space value, so each appears twice.
    const struct {
        int key, shift, space, exit;
    } rows[] = {{187, 1, 1, 9},  {184, 1, 1, 11}, {9, 1, 1, 6},   {9, 2, 1, 7},   {13, 1, 1, 2},
                {188, 1, 1, 12}, {180, 1, 1, 10}, {189, 1, 2, 3}, {189, 1, 1, 4}, {'a', 1, 1, 8}};
    for (const auto& row : rows) {
        Key(row.key, row.shift, row.space);
        EXPECT_EQ(PaneKeyExit(), row.exit) << row.key;
    }
}

}  // namespace
