// The builders: a control wrapped in a scrolled area with both bars, popup
// screens, and the popup list, which sizes itself to its rows, follows the
// pointer and commits the row it is released on through the program's own
// window procedure (headless).
#include <gtest/gtest.h>

#include <string>

#include "host/kernel/message_queue.h"
#include "interface/panes/pane_builders.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

// Packs a client point the way mouse messages carry it, x in the low word and y in the high word:
// At(20, 112) gives 0x00700014. The mask keeps a negative x from spilling its sign bits into y.
LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// What the popup list's owner heard.
struct OwnerLog {
    int selected = 0;  // the source's item at the select callback
    int closed = 0;
    // Handle of the list source that OwnerSelect looks up; OpenMain fills it in, and it must name
    // a live source when the callback runs.
    std::uint32_t source = 0;
    // Slot of the popup that OwnerClose destroys. A test stores it right after opening, before it
    // posts any message that could commit a row.
    int popup = -1;
};
// The select and close callbacks receive nothing but a Control, so what they record goes through
// this one static log. It outlives a test, which is why SetUp clears it.
OwnerLog& Heard() {
    static OwnerLog log;
    return log;
}
// Reads the source's current row at the moment of the call, not afterwards, so a recorded 4 proves
// that the source had already moved when the owner was told.
int OwnerSelect(Control*) {
    Heard().selected = LsrcFind(Heard().source)->dim(0).current;
    return 0;
}
// Ends the popup from inside the list's own callback, so the commit path has to survive its window
// and control going away under it.
void OwnerClose(Control*) {
    ++Heard().closed;
    ScrDestroy(Heard().popup);
}

class PaneBuildersTest : public ctltest::ControlScreens {
  protected:
    // Windows are created with the program's window procedure, so messages sent with Post take the
    // same path as in the program.
    PaneBuildersTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        WndCalls.ScrOnMove = ScrOnMove;
        PaneResetForTest();
        PaneInstallBaseKinds();
        // The log is static; without this, counts and handles from an earlier test would carry
        // over.
        Heard() = {};
    }
    void TearDown() override {
        WndCalls.ScrOnMove = nullptr;
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
        PaneResetForTest();
        // Freed last, after the screens and panes that read its rows. This frees the record list
        // as well, since OwnedRows made the source its owner; list_ must not be freed separately.
        if (source_ != 0) LsrcFree(source_);
    }
    // Queues one message and pumps until the queue is empty, so its effects can be checked on
    // return. A failed assertion here leaves this helper, not the calling test.
    static void Post(int slot, UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(slot), msg, w, l));
        panetest::PumpMessages();
    }
    // Opens the main screen in slot 0 and puts a source of numbered rows behind kCellA, where a
    // host bound to that cell finds it. Call it once per test, as TearDown frees the single handle
    // kept in source_.
    tScreen* OpenMain(int rows) {
        seg_.AddScreen("main", scrtest::Description({.width = 240, .height = 200, .kind = 4}, {}));
        seg_.Build();
        tScreen* root = Open(seg_, 0);
        list_ = panetest::NumberedRows(rows);
        source_ = panetest::OwnedRows(list_);
        Heard().source = source_;
        SetCell(ctltest::kCellA, static_cast<int>(source_));
        return root;
    }

    scrtest::Segment seg_;
    RecList* list_ = nullptr;
    std::uint32_t source_ = 0;
};

TEST_F(PaneBuildersTest, AScrollAreaWithBothBarsWrapsTheControlAtItsOrigin) {
    tScreen* root = OpenMain(50);
    ASSERT_NE(root, nullptr);
    panetest::PaneHost* host = panetest::MakePaneHost(root, 20, 30, 150, 120, ctltest::kCellA);
    ASSERT_NE(host, nullptr);
    tScreen* area = CtlMakeScrollArea(host, root, 1, kBuilderVBar | kBuilderHBar, 0);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->Id, 0);
    EXPECT_EQ(area->Left, 20);
    EXPECT_EQ(area->Top, 30);
    EXPECT_EQ(area->CurWidth, 150);
    ScrollBarControl* v = CtlAsScrollBar(CtlFind(area->VScroll));
    ScrollBarControl* h = CtlAsScrollBar(CtlFind(area->HScroll));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(v->owner, host->Handle);
    EXPECT_EQ(h->owner, host->Handle);
    EXPECT_EQ(host->Parent, area);
    // X and Y count from the parent, which is now the area, while Left and Top stay window
    // positions. The host therefore drops to 0, 0 yet remains at 20, 30 on the window.
    EXPECT_EQ(host->X, 0);
    EXPECT_EQ(host->Y, 0);
    EXPECT_EQ(host->Left, 20);
    EXPECT_EQ(host->Top, 30);
    // Right is the last column inside the control, so ending at the bar's Left - 2 leaves one free
    // column between them; the bottom edge does the same with the horizontal bar.
    EXPECT_EQ(host->Right, v->Left - 2);
    EXPECT_EQ(host->Bottom, h->Top - 2);
    const PaneRecord* pane = PaneAt(host->PaneSlot);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->list.VBar, v->Handle);
    EXPECT_EQ(pane->list.HBar, h->Handle);
    EXPECT_EQ(v->pane_slot, host->PaneSlot);
    EXPECT_EQ(pane->Height, host->CurHeight);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/scroll_area");
}

TEST_F(PaneBuildersTest, PopupScreensNeedAScreenInTheirSlot) {
    ASSERT_NE(OpenMain(3), nullptr);
    // Slots 57 and -1 hold no screen, so both calls are refused with -1; slot 0 holds the main
    // screen.
    EXPECT_EQ(ScrCreatePopup(10, 10, 50, 50, 57, 6, 0), -1);
    EXPECT_EQ(ScrCreatePopup(10, 10, 50, 50, -1, 6, 0), -1);
    const int slot = ScrCreatePopup(10, 10, 50, 50, 0, 6, 15);
    ASSERT_GT(slot, 0);
    const ScreenRecord* r = ScrRecord(slot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind, 6);
    EXPECT_EQ(r->OwnerSlot, 0) << "a drop-down belongs to its owner's window";
    EXPECT_EQ(ScrRoot(slot)->ChildBackground, 15);
    ScrDestroy(slot);
}

TEST_F(PaneBuildersTest, APopupListSizesToItsRowsFollowsThePointerAndCommits) {
    tScreen* root = OpenMain(5);
    ASSERT_NE(root, nullptr);
    panetest::PaneHost* owner = panetest::MakePaneHost(root, 10, 10, 120, 20, 0);
    ASSERT_NE(owner, nullptr);
    const int colours[4] = {9, 1, 7, 9};
    // The requested height of 8 is too small to be kept, so the list takes its height from the
    // rows. The four colours land in entries 0, 1, 4 and 5, which is why Colours[4] is 7, the
    // third one passed.
    PopupListControl* list = CtlOpenPopupList(owner, 60, 70, 120, 8, colours, source_, 5, 2);
    ASSERT_NE(list, nullptr);
    const int popup = list->Window;
    Heard().popup = popup;
    list->combo = owner->Handle;
    list->select = OwnerSelect;
    list->close = OwnerClose;
    EXPECT_EQ(ScreenTable().popup, popup);
    EXPECT_EQ(list->Colours[0], 9);
    EXPECT_EQ(list->Colours[4], 7);
    // Five rows of 17 and 4: the window took the list's height.
    EXPECT_EQ(list->CurHeight, 5 * 17 + 4);
    int width = 0, height = 0;
    CnvClientSize(popup, &width, &height);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 5 * 17 + 4);
    const PaneRecord* pane = PaneAt(list->PaneSlot);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->Height, list->CurHeight);

    // The row under the pointer becomes current; the release commits it.
    const int row3 = list->Top + 2 * 17 + 8;
    // Two rows of 17 lie above this point and 8 more pixels reach the middle of the third, so row
    // 3 becomes current in the pane while the source stays on row 1.
    Post(popup, WM_MOUSEMOVE, 0, At(20, row3));
    EXPECT_EQ(pane->list.CurrentRow, 3);
    EXPECT_EQ(LsrcFind(source_)->dim(0).current, 1) << "hovering moves no source";
    ScrRedraw(popup);
    pictest::ExpectPicture(cnvtest::PictureOf(popup), "panes/popup_list");
    const int row4 = row3 + 17;
    Post(popup, WM_MOUSEMOVE, 0, At(20, row4));
    Post(popup, WM_LBUTTONDOWN, 0, At(20, row4));
    Post(popup, WM_LBUTTONUP, 0, At(20, row4));
    EXPECT_EQ(Heard().selected, 4);
    EXPECT_EQ(Heard().closed, 1);
    EXPECT_EQ(ScrRecord(popup), nullptr) << "the close callback ended the popup";
    EXPECT_EQ(ScreenTable().popup, -1);
    // The owner's pane may still be there, so the check is on who owns each remaining pane, not on
    // an empty table.
    for (int slot = 0; slot < kPaneSlots; ++slot) {
        if (PaneAt(slot) != nullptr) {
            EXPECT_EQ(PaneAt(slot)->Owner, owner->Handle) << "the list's pane is gone";
        }
    }
}

TEST_F(PaneBuildersTest, APopupTallerThanTenPixelsKeepsItsSizeAndAReleaseOffTheRowsChoosesNothing) {
    tScreen* root = OpenMain(2);
    ASSERT_NE(root, nullptr);
    const int colours[4] = {9, 1, 7, 9};
    // Two rows need only 2 * 17 + 4 = 38 pixels, but a requested height of 80 is kept, which
    // leaves empty space below them.
    PopupListControl* list = CtlOpenPopupList(root, 60, 70, 100, 80, colours, source_, 5, 2);
    ASSERT_NE(list, nullptr);
    const int popup = list->Window;
    Heard().popup = popup;
    list->combo = root->Handle;
    list->select = OwnerSelect;
    int width = 0, height = 0;
    CnvClientSize(popup, &width, &height);
    EXPECT_EQ(height, 80);
    EXPECT_EQ(list->Bottom, 80 - 2) << "the list fills the popup inside its frame";
    // Released below the two rows: no choice.
    Post(popup, WM_LBUTTONDOWN, 0, At(20, 70));
    // The rows cover about 34 pixels, so y = 70 is inside the window but under the last row. The
    // select callback must stay silent and the source must remain on row 1.
    Post(popup, WM_LBUTTONUP, 0, At(20, 70));
    EXPECT_EQ(Heard().selected, 0);
    EXPECT_EQ(LsrcFind(source_)->dim(0).current, 1);
    // No close callback was set on this list, so the test ends the popup itself.
    ScrDestroy(popup);
}

TEST_F(PaneBuildersTest, AComboDropsItsListBelowItselfWithItsColoursAndSource) {
    tScreen* root = OpenMain(6);
    ASSERT_NE(root, nullptr);
    panetest::PaneHost* combo = panetest::MakePaneHost(root, 20, 30, 110, 22, ctltest::kCellA);
    ASSERT_NE(combo, nullptr);
    ComboDrop drop;
    PopupListControl* list = CtlComboDropDown(combo, 60, 77, &drop);
    ASSERT_NE(list, nullptr);
    Heard().popup = list->Window;
    EXPECT_EQ(drop.list, list->Handle);
    EXPECT_EQ(drop.window, list->Window);
    EXPECT_EQ(drop.pane, list->PaneSlot);
    EXPECT_EQ(list->combo, combo->Handle);
    EXPECT_EQ(list->combo_word, 77);
    const ScreenRecord* popup = ScrRecord(list->Window);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Kind, 6);
    EXPECT_EQ(popup->OwnerSlot, 0);
    int ox = 0, oy = 0, px = 0, py = 0, width = 0, height = 0;
    // The popup is placed in screen coordinates and the combo in those of its window, so the main
    // window's client origin is added before comparing.
    CnvClientToScreen(0, &ox, &oy);
    CnvWindowPos(list->Window, &px, &py);
    EXPECT_EQ(px, ox + 20) << "under the combo's left edge";
    // The combo covers rows 30 to 51, so the popup starts at 30 + 22 = 52 with no gap.
    EXPECT_EQ(py, oy + 30 + 22) << "one pixel below the combo's bottom";
    CnvClientSize(list->Window, &width, &height);
    EXPECT_EQ(width, 110);
    EXPECT_EQ(height, 60);
    for (int i : {0, 1, 4, 5})
        EXPECT_EQ(list->Colours[static_cast<std::size_t>(i)],
                  combo->Colours[static_cast<std::size_t>(i)])
            << "colour " << i;
    const PaneRecord* pane = PaneAt(list->PaneSlot);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->Kind, 5);
    EXPECT_EQ(PaneSourceOf(pane->Source), LsrcFind(source_));
    EXPECT_EQ(pane->ItemCount, 6);
    ScrDestroy(list->Window);

    // No source behind the combo's variable: nothing opens.
    SetCell(ctltest::kCellA, 0);
    // A fresh record, so the checks see what a refused drop leaves, handle 0 and window -1, and
    // not the values of the first drop.
    ComboDrop none;
    EXPECT_EQ(CtlComboDropDown(combo, 60, 77, &none), nullptr);
    EXPECT_EQ(none.list, 0u);
    EXPECT_EQ(none.window, -1);
}

TEST_F(PaneBuildersTest, AFolderPageTakesItsBarsAndHandsTheFolderNameOn) {
    tScreen* root = OpenMain(1);
    ASSERT_NE(root, nullptr);
    const struct {
        int bars;
        bool vertical, horizontal;
    } cases[] = {
        {0, false, false}, {kBuilderVBar, true, false}, {kBuilderVBar | kBuilderHBar, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bars);
        // The pending id goes to a control attached later. The page and its bars are created in
        // between and must not use it up: the page ends with Id 0 and the plain control attached
        // after it gets 33.
        CtlSetPendingId(33);
        tScreen* page = CtlMakeFolderPage(root, 10, 20, 150, 100, kCtlFlagBackground40, c.bars, 14);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Id, 0);
        EXPECT_EQ(page->Parent, root);
        EXPECT_EQ(page->Screen, root->Screen);
        EXPECT_EQ(page->Level, root->Level);
        EXPECT_EQ(page->Left, 10);
        EXPECT_EQ(page->Top, 20);
        EXPECT_EQ(page->CurWidth, 150);
        EXPECT_EQ(page->BorderStyle, 14);
        EXPECT_EQ(CtlAsScrollBar(CtlFind(page->VScroll)) != nullptr, c.vertical);
        EXPECT_EQ(CtlAsScrollBar(CtlFind(page->HScroll)) != nullptr, c.horizontal);
        Control* next = CtlNew<Control>();
        ASSERT_NE(next, nullptr);
        CtlInit(next, 0);
        CtlAttach(next, root);
        EXPECT_EQ(next->Id, 33) << "the folder control attached next keeps its name";
    }
}

}  // namespace
