// Menus through the program's window procedure and message queue
// (headless): a dialog's menu bar opened, tracked and chosen from by the
// pointer and by keys, the level geometry against the work area, a bar cut
// at its window's edge, the main window's image bar, the right-release
// popup, and damaged definitions. The WHEN positions a choice hands to the
// action step are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/display/system_metrics.h"
#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
#include "interface/controls/check_box.h"
#include "interface/controls/control_common.h"
#include "interface/controls/control_images.h"
#include "interface/controls/menus.h"
#include "interface/events/events.h"
#include "interface/screens/when_list.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::MenuEntry;

LPARAM At(int x, int y) {
    return ctltest::PointAt(x, y);
}

std::vector<int>& Ran() {
    return ctltest::StepsRun();
}

class MenusTest : public ctltest::ControlScreens {
  protected:
    MenusTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        ScrSetPopupOpener(MenuOpenPopup);
        RecordSteps();
        CtlSetImageLoader(nullptr);
    }
    void TearDown() override {
        CtlSetImageLoader(nullptr);
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
    }

    static void Pump() { PumpMessages(); }
    void Post(UINT msg, WPARAM w, LPARAM l) { PostTo(slot_, msg, w, l); }
    void Key(WPARAM vk) { Post(WM_KEYDOWN, vk, 1); }
    void Char(char c) { Post(WM_CHAR, static_cast<WPARAM>(c), 1); }
    void Alt(char c) { Post(WM_SYSCHAR, static_cast<WPARAM>(c), (LPARAM{1} << 29) | 1); }
    // The pointer at a screen position, in the client coordinates of the
    // window the messages go to.
    LPARAM Screen(int sx, int sy) const {
        int ox = 0, oy = 0;
        CnvClientToScreen(slot_, &ox, &oy);
        return At(sx - ox, sy - oy);
    }
    void ClickScreen(int sx, int sy) {
        Post(WM_MOUSEMOVE, 0, Screen(sx, sy));
        Post(WM_LBUTTONDOWN, 0, Screen(sx, sy));
        Post(WM_LBUTTONUP, 0, Screen(sx, sy));
    }
    // The screen position of a row of an open level, a few pixels in.
    static void RowPoint(const MenuLevel& lv, int row, int* sx, int* sy) {
        *sx = lv.screen_x + 30;
        *sy = lv.screen_y + lv.items[static_cast<std::size_t>(row)].y + 4;
    }
    // The centre of a bar item, in the bar's window.
    static void BarPoint(MenuControl* m, int index, int* x, int* y) {
        for (const MenuBarSpan& s : MenuBarLayout(m))
            if (s.item == index) *x = (s.left + s.right) / 2;
        *y = (m->Top + m->Bottom) / 2;
    }
    void ClickBar(MenuControl* m, int index) {
        int x = 0, y = 0;
        BarPoint(m, index, &x, &y);
        Post(WM_LBUTTONDOWN, 0, At(x, y));
        Post(WM_LBUTTONUP, 0, At(x, y));
    }

    // Menus "main" (File, Edit, Help) and "context", a main screen with the
    // context popup and a dialog (own window) with the main bar, a check
    // box (tab 1) and `width` wide.
    void Build(int width = 300) {
        for (int* when : {&new_, &open_, &alpha_, &beta_, &exit_, &cut_, &help_, &copy_, &paste_})
            *when = seg_.AddActions({1, 2, 0});
        seg_.AddEntry(
            kSelMenus, "main",
            ctltest::MenuDefinition(
                {{"File",
                  1,
                  0,
                  0,
                  "",
                  {{"New", 1, new_},
                   {"Open", 1, open_, kMenuItemSeparator, "Ctrl+O"},
                   {"Recent", 1, 0, 0, "", {{"Alpha", 1, alpha_}, {"Beta", 1, beta_}}},
                   {"Exit", 2, exit_, kMenuItemDisabled}}},
                 {"Edit", 1, 0, 0, "", {{"Cut", 3, cut_, kMenuItemCheck}, {"Nothing", 1, 0}}},
                 {"Help", 1, help_}}));
        seg_.AddEntry(kSelMenus, "context",
                      ctltest::MenuDefinition(
                          {{"ctx", 0, 0, 0, "", {{"Copy", 1, copy_}, {"Paste", 1, paste_}}}}));
        // The check mark and the cascade arrow, from the bitmap table.
        seg_.AddEntry(
            kSelBitmaps, "menucheckmark",
            ctltest::Image({"......#", ".....##", "#...##.", "##.##..", ".###...", "..#...."}));
        seg_.AddEntry(kSelBitmaps, "nextmenu",
                      ctltest::Image({"#...", "##..", "###.", "##..", "#..."}));
        seg_.Build();
        const int bar = static_cast<int>(seg_.Handle(kSelMenus, 0));
        const int context = static_cast<int>(seg_.Handle(kSelMenus, 1));
        const int caption =
            seg_.AddText(std::string("\x01"
                                     "Check",
                                     6));
        namespace c = check_box_record;
        const auto box = [caption](int x) {
            return ctltest::Record(kCtlTypeCheckBox, c::kLength,
                                   {{c::kX, x},
                                    {c::kY, 40},
                                    {c::kWidth, 100},
                                    {c::kHeight, 18},
                                    {c::kCaption, caption},
                                    {c::kEnabled, 1},
                                    {c::kTextColour, 1},
                                    {c::kTabOrder, 1},
                                    {c::kFocusable, 2},
                                    {c::kVisible, 2}});
        };
        seg_.AddScreen("main", scrtest::Description({.width = 320, .height = 240, .popup = context},
                                                    {{1, box(200)}}));
        seg_.AddScreen(
            "dialog",
            scrtest::Description(
                {.x = 300, .y = 200, .width = width, .height = 160, .kind = 4, .menu_bar = bar},
                {{1, box(10)}}));
        seg_.Build();
        main_ = Open(seg_, 0);
        ASSERT_NE(main_, nullptr);
        dialog_ = ScrOpen(seg_.Screen(1), main_);
        ASSERT_NE(dialog_, nullptr);
        slot_ = dialog_->Window;
        ASSERT_GE(slot_, 1);
        Pump();
        bar_ = static_cast<MenuControl*>(CtlFind(ScrRecord(slot_)->MenuBar));
        ASSERT_NE(bar_, nullptr);
        box_ = ChildAt(dialog_, 1);
    }

    MenuLevel* Level(int n) const { return bar_->levels[static_cast<std::size_t>(n)].get(); }

    scrtest::Segment seg_;
    int new_ = 0, open_ = 0, alpha_ = 0, beta_ = 0, exit_ = 0, cut_ = 0, help_ = 0, copy_ = 0,
        paste_ = 0;
    tScreen* main_ = nullptr;
    tScreen* dialog_ = nullptr;
    int slot_ = 0;
    MenuControl* bar_ = nullptr;
    Control* box_ = nullptr;
};

TEST(MenuPlaceTest, LevelsFlipAtTheWorkAreaEdges) {
    const struct {
        const char* what;
        int x, y;
        bool cascade;
        MenuPlace want;
    } cases[] = {
        {"level 0 that fits stays", 100, 50, false, {100, 50}},
        {"level 0 past the right ends at the edge", 950, 50, false, {1024 - 120, 50}},
        {"level 0 past the bottom ends above the bar", 100, 700, false, {100, 300 - 90}},
        {"cascade that fits stays", 400, 300, true, {400, 300}},
        {"cascade past the right goes left of its parent", 950, 300, true, {800 + 1 - 120, 300}},
        {"cascade past the bottom ends at its item + 2", 400, 700, true, {400, 720 + 2 - 90}},
    };
    for (const auto& c : cases) {
        const MenuPlace p = MenuPlaceLevel(c.x, c.y, 120, 90, c.cascade, 800, 720, 300, 1024, 768);
        EXPECT_EQ(p.x, c.want.x) << c.what;
        EXPECT_EQ(p.y, c.want.y) << c.what;
    }
}

TEST_F(MenusTest, ThePointerOpensTracksCascadesAndChooses) {
    Build();
    // What the menu measures stays in the menu: the definition is not
    // written.
    const SegBytes definition = SegEntryData(kSelMenus, seg_.Handle(kSelMenus, 0));
    const Bytes before(definition.begin(), definition.begin() + le::Get16(definition.data()));
    EXPECT_EQ(bar_->bar_kind, 1) << "a text bar outside the main window";
    EXPECT_EQ(bar_->Top, dialog_->Top);
    EXPECT_EQ(bar_->CurHeight, CnvMenuBarHeight());
    EXPECT_EQ(bar_->top_count, 3);
    CtlSetFocus(box_);
    ScrRedraw(slot_);
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar");

    // A press on File opens its pull-down below it.
    int x = 0, y = 0;
    BarPoint(bar_, 0, &x, &y);
    Post(WM_LBUTTONDOWN, 0, At(x, y));
    ASSERT_NE(Level(0), nullptr);
    EXPECT_EQ(CtlCaptureObject(), bar_);
    EXPECT_EQ(CtlFocusObject(), bar_);
    Post(WM_LBUTTONUP, 0, At(x, y));
    ASSERT_NE(Level(0), nullptr) << "a release on the bar keeps it open";
    pictest::ExpectPicture(cnvtest::PictureOf(slot_), "menus/dialog_bar_file_open");
    const MenuLevel& file = *Level(0);
    const int ih = bar_->item_height;
    EXPECT_EQ(file.height, 6 + 4 * ih + 8) << "four items, one separator";
    EXPECT_EQ(file.width, file.widest + 44);
    int ox = 0, oy = 0;
    CnvClientToScreen(slot_, &ox, &oy);
    EXPECT_EQ(file.screen_x, ox + MenuBarLayout(bar_)[0].left + 2);
    EXPECT_EQ(file.screen_y, oy + bar_->Bottom + 1);
    pictest::ExpectPicture(cnvtest::PictureOf(file.slot), "menus/file_pulldown");

    // Over Recent: its cascade opens against File's right edge, level with
    // it.
    RowPoint(file, 2, &x, &y);
    Post(WM_MOUSEMOVE, 0, Screen(x, y));
    EXPECT_EQ(file.selected, 2);
    ASSERT_NE(Level(1), nullptr);
    const MenuLevel& recent = *Level(1);
    EXPECT_EQ(recent.screen_x, file.screen_x + file.right - 1);
    EXPECT_EQ(recent.screen_y, file.screen_y + file.items[2].y);
    // Back over New: the cascade closes.
    RowPoint(file, 0, &x, &y);
    Post(WM_MOUSEMOVE, 0, Screen(x, y));
    EXPECT_EQ(Level(1), nullptr);
    RowPoint(file, 2, &x, &y);
    Post(WM_MOUSEMOVE, 0, Screen(x, y));
    ASSERT_NE(Level(1), nullptr);
    const int file_slot = file.slot, recent_slot = Level(1)->slot;

    // Beta is chosen: its event 1 runs, every level goes, the focus goes
    // back to the check box.
    RowPoint(*Level(1), 1, &x, &y);
    ClickScreen(x, y);
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(beta_)});
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(bar_->selected_bar, -1);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CtlFocusObject(), box_);
    EXPECT_EQ(CnvWindowOf(file_slot), 0u);
    EXPECT_EQ(CnvWindowOf(recent_slot), 0u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), definition.begin()));
}

TEST_F(MenusTest, PointerMovesAlongTheBarAndClicksOutsideClose) {
    Build();
    ClickBar(bar_, 0);
    ASSERT_NE(Level(0), nullptr);
    // Moving onto Edit while open opens Edit's pull-down instead.
    int x = 0, y = 0;
    BarPoint(bar_, 1, &x, &y);
    Post(WM_MOUSEMOVE, 0, At(x, y));
    EXPECT_EQ(bar_->selected_bar, 1);
    ASSERT_NE(Level(0), nullptr);
    EXPECT_EQ(Level(0)->items.size(), 2u);
    pictest::ExpectPicture(cnvtest::PictureOf(Level(0)->slot), "menus/edit_pulldown");
    // A press on the bar closes an open menu.
    Post(WM_LBUTTONDOWN, 0, At(x, y));
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    Post(WM_LBUTTONUP, 0, At(x, y));
    // Opened again, a press outside the bar and every level closes it and
    // goes no further.
    ClickBar(bar_, 1);
    ASSERT_NE(Level(0), nullptr);
    Post(WM_LBUTTONDOWN, 0, At(200, 120));
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_TRUE(Ran().empty());
}

TEST_F(MenusTest, ACommandItemWithoutAnActionClosesAndRunsNothing) {
    Build();
    ClickBar(bar_, 1);
    ASSERT_NE(Level(0), nullptr);
    int x = 0, y = 0;
    RowPoint(*Level(0), 1, &x, &y);
    ClickScreen(x, y);
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(bar_->selected_bar, -1);
    EXPECT_TRUE(Ran().empty());
    // The bar's own command item (Help) is chosen by a click.
    ClickBar(bar_, 2);
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(help_)});
    EXPECT_EQ(bar_->selected_bar, -1);
}

TEST_F(MenusTest, KeysMoveOpenAndChoose) {
    Build();
    CtlSetFocus(box_);
    // Alt+F opens File without a selection.
    Alt('f');
    EXPECT_EQ(bar_->selected_bar, 0);
    ASSERT_NE(Level(0), nullptr);
    EXPECT_EQ(Level(0)->selected, -1);
    EXPECT_EQ(CtlFocusObject(), bar_);
    EXPECT_EQ(CtlCaptureObject(), bar_);
    const int beeps = host::BeepCount();
    Alt('f');
    EXPECT_EQ(bar_->selected_bar, 0) << "already selected: nothing";
    EXPECT_EQ(host::BeepCount(), beeps);

    Key(VK_DOWN);
    EXPECT_EQ(Level(0)->selected, 0);
    Key(VK_UP);
    EXPECT_EQ(Level(0)->selected, 3) << "before the first comes the last";
    Key(VK_DOWN);
    EXPECT_EQ(Level(0)->selected, 0) << "after the last comes the first";
    Key(VK_UP);
    // Exit is disabled: Enter and its mnemonic do nothing.
    Char('\r');
    Char('x');
    ASSERT_NE(Level(0), nullptr);
    EXPECT_TRUE(Ran().empty());
    // A letter no item has beeps.
    Char('q');
    EXPECT_EQ(host::BeepCount(), beeps + 1);

    // Up to Recent; Right opens it with its first item; Left closes it.
    Key(VK_UP);
    EXPECT_EQ(Level(0)->selected, 2);
    Key(VK_RIGHT);
    ASSERT_NE(Level(1), nullptr);
    EXPECT_EQ(Level(1)->selected, 0);
    Key(VK_LEFT);
    EXPECT_EQ(Level(1), nullptr);
    ASSERT_NE(Level(0), nullptr);
    Key(VK_RIGHT);
    Char('b');
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(beta_)});
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(CtlFocusObject(), box_);

    // Left on the first bar item wraps to the last (Help, no pull-down);
    // Enter chooses it.
    Alt('e');
    EXPECT_EQ(bar_->selected_bar, 1);
    Key(VK_LEFT);
    EXPECT_EQ(bar_->selected_bar, 0);
    ASSERT_NE(Level(0), nullptr) << "the new bar item opens as the old one was";
    Key(VK_LEFT);
    EXPECT_EQ(bar_->selected_bar, 2);
    Key(VK_RIGHT);
    EXPECT_EQ(bar_->selected_bar, 0) << "after the last comes the first";
    Key(VK_LEFT);
    Char('\r');
    EXPECT_EQ(Ran(), (std::vector<int>{WhenClickedAt(beta_), WhenClickedAt(help_)}));

    // Alt with a letter no bar item has: nothing selected, no beep (the
    // controls are offered it); a bar item selected, a beep.
    Alt('q');
    EXPECT_EQ(host::BeepCount(), beeps + 1);
    Alt('e');
    Alt('q');
    EXPECT_EQ(host::BeepCount(), beeps + 2);
    // Enter on a closed bar item opens it with its first item selected:
    // the keyboard-menu request selects File, closed.
    ScrOnKeyMenu();
    EXPECT_EQ(bar_->selected_bar, -1) << "the request closes an open menu";
    ScrOnKeyMenu();
    EXPECT_EQ(bar_->selected_bar, 0);
    EXPECT_EQ(Level(0), nullptr);
    Char('\r');
    ASSERT_NE(Level(0), nullptr);
    EXPECT_EQ(Level(0)->selected, 0);
    Char('\r');
    EXPECT_EQ(Ran().back(), WhenClickedAt(new_));
}

TEST_F(MenusTest, AChoiceRunsItsWhenListThroughTheProgramsActionStep) {
    Build();
    WndCalls.ActionStep = ActionStep;
    QuitsPosted();
    // Alt+F, Down, Enter: New's event 1 ends the loop (action code 2).
    WndKeyState.alt = 2;
    ControlScreens::Key('F');
    ScrOnKey(slot_);
    WndKeyState.alt = 1;
    for (int key : {kKeyDown, kKeyEnter}) {
        ControlScreens::Key(key);
        ScrOnKey(slot_);
    }
    EXPECT_EQ(QuitsPosted(), 1);
    EXPECT_EQ(bar_->selected_bar, -1);
}

TEST_F(MenusTest, LosingTheFocusClosesTheMenu) {
    Build();
    CtlSetFocus(box_);
    Alt('e');
    ASSERT_NE(Level(0), nullptr);
    const int level_slot = Level(0)->slot;
    CtlSetFocus(box_);
    EXPECT_EQ(Level(0), nullptr);
    EXPECT_EQ(bar_->capture_state, 1);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CnvWindowOf(level_slot), 0u);
}

TEST_F(MenusTest, ABarWiderThanItsWindowIsCutAtTheEdge) {
    Build(80);
    const std::vector<MenuBarSpan> spans = MenuBarLayout(bar_);
    ASSERT_FALSE(spans.empty());
    ASSERT_LT(spans.size(), 3u) << "Help does not fit";
    const int limit = dialog_->Right - dialog_->BorderWidth;
    EXPECT_EQ(spans.back().right, limit) << "the last item is cut at the edge";
    EXPECT_LT(
        spans.back().left + bar_->items[static_cast<std::size_t>(
                                            bar_->bar[static_cast<std::size_t>(spans.back().item)])]
                                .caption_width,
        limit + 2 * bar_->margin)
        << "and it did not fit whole";
    // Selected, the cut item is filled up to the edge.
    bar_->selected_bar = spans.back().item;
    ScrRedraw(slot_);
    COLORREF selected = 0, bar = 0;
    ASSERT_TRUE(CnvColour(21, &selected));
    ASSERT_TRUE(CnvColour(25, &bar));
    const int y = bar_->Top + 2;
    auto rgb = [](COLORREF c) {
        return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
    };
    EXPECT_EQ(cnvtest::Pixel(slot_, limit - 1, y), rgb(selected));
    EXPECT_EQ(cnvtest::Pixel(slot_, spans.back().left + 1, y), rgb(selected));
    bar_->selected_bar = -1;
}

// Bitmaps of the named widths for the image bar's captions.
int TestImages(const std::string& name) {
    if (name != "File" && name != "Edit") return -1;
    CnvBeginDraw(0);
    const int bitmap = CnvNewBitmap(name == "File" ? 30 : 40, 20);
    CnvEndDraw();
    return bitmap;
}

TEST_F(MenusTest, TheMainWindowsBarShowsImagesNamedByItsCaptions) {
    seg_.AddEntry(kSelMenus, "main",
                  ctltest::MenuDefinition({{"File", 1, 0, 0, "", {{"New", 1, 0}}},
                                           {"Edit", 1, 0, 0, "", {{"Cut", 1, 0}}},
                                           {"Help", 1, 0}}));
    seg_.Build();
    const int id = static_cast<int>(seg_.Handle(kSelMenus, 0));
    seg_.AddScreen("main", scrtest::Description({.width = 400, .height = 200, .menu_bar = id}, {}));
    seg_.Build();
    CtlSetImageLoader(TestImages);
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);
    auto* m = static_cast<MenuControl*>(CtlFind(ScrRecord(0)->MenuBar));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bar_kind, 2);
    EXPECT_EQ(m->Top, root->Top + kMenuImageBarDrop);
    const std::vector<MenuBarSpan> spans = MenuBarLayout(m);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].left, kMenuImageBarStart);
    EXPECT_EQ(spans[0].right, kMenuImageBarStart + 29);
    EXPECT_EQ(spans[1].right, kMenuImageBarStart + 30 + 39);
    EXPECT_GT(spans[2].right, spans[2].left) << "a missing image shows its caption";
}

TEST_F(MenusTest, ARightReleaseOpensThePopupAndAChoiceFreesIt) {
    Build();
    slot_ = 0;
    Control* main_box = ChildAt(main_, 0);
    CtlSetFocus(main_box);
    const std::uint32_t before = CtlLiveCount();
    Post(WM_RBUTTONDOWN, 0, At(60, 70));
    Post(WM_RBUTTONUP, 0, At(60, 70));
    auto* popup = static_cast<MenuControl*>(CtlCaptureObject());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Type, kCtlTypeMenu);
    EXPECT_EQ(popup->mode, kMenuModePopup);
    EXPECT_EQ(CtlFocusObject(), popup);
    const MenuLevel* level = popup->levels[0].get();
    ASSERT_NE(level, nullptr);
    int ox = 0, oy = 0;
    CnvClientToScreen(0, &ox, &oy);
    EXPECT_EQ(level->screen_x, ox + 60);
    EXPECT_EQ(level->screen_y, oy + 70);
    pictest::ExpectPicture(cnvtest::PictureOf(level->slot), "menus/popup");
    const int level_slot = level->slot;
    const std::uint32_t handle = popup->Handle;

    int x = 0, y = 0;
    RowPoint(*level, 1, &x, &y);
    ClickScreen(x, y);
    EXPECT_EQ(Ran(), std::vector<int>{WhenClickedAt(paste_)});
    EXPECT_EQ(CtlFind(handle), nullptr) << "the popup menu freed itself";
    EXPECT_EQ(CtlFocusObject(), main_box) << "the focus went back where it was";
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CnvWindowOf(level_slot), 0u);
    EXPECT_EQ(CtlLiveCount(), before);

    // Opened twice: the second replaces the first. Dismissed by a press
    // outside it: nothing runs.
    Post(WM_RBUTTONUP, 0, At(60, 70));
    Post(WM_RBUTTONUP, 0, At(80, 90));
    ASSERT_NE(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CtlLiveCount(), before + 2) << "one menu and its level's screen";
    Post(WM_LBUTTONDOWN, 0, At(5, 5));
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CtlLiveCount(), before);
    EXPECT_EQ(Ran().size(), 1u);
}

TEST_F(MenusTest, DamagedDefinitionsReadWhatIsSound) {
    // Item at 2 whose next link points back at itself, and a second list
    // whose caption runs past the definition.
    Bytes looping = ctltest::MenuDefinition({{"A", 1, 0, 0, "", {{"x", 1, 0}}}});
    looping[2 + 4] = 2;  // next: itself
    Bytes cut = ctltest::MenuDefinition({{"A", 1, 0, 0, "", {{"Long caption", 1, 0}}}});
    cut.resize(cut.size() - 4);
    le::Put16(cut.data(), static_cast<std::uint16_t>(cut.size()));
    seg_.AddEntry(kSelMenus, "looping", looping);
    seg_.AddEntry(kSelMenus, "cut", cut);
    seg_.AddScreen("main", scrtest::Description({.width = 200, .height = 100}, {}));
    seg_.Build();
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);
    MenuControl* a = MenuCreate(static_cast<int>(seg_.Handle(kSelMenus, 0)), root, kMenuModeBar);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->bar.size(), 1u);
    EXPECT_EQ(a->items.size(), 2u);
    MenuControl* b = MenuCreate(static_cast<int>(seg_.Handle(kSelMenus, 1)), root, kMenuModeBar);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->items.size(), 1u) << "the cut item is left out";
    EXPECT_EQ(MenuCreate(4000, root, kMenuModeBar), nullptr) << "no such definition";
    MenuBuild(a, kMenuLevels, 0, 0);
    MenuBuild(a, -1, 0, 0);
    EXPECT_EQ(a->deepest, -1) << "levels outside 0-24 are ignored";
}

}  // namespace
