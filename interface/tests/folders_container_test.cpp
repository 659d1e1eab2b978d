// Folders with their pages and containers that scroll, built from records
// written byte by byte and opened on the canvas's main window (headless).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/display/input.h"
#include "interface/controls/check_box.h"
#include "interface/controls/container.h"
#include "interface/controls/control_common.h"
#include "interface/controls/folders.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"

namespace {

// Exercises a folders control and a scrolling container from record to screen: a test writes
// records into a segment, builds it, opens a screen on window 0 and drives the controls through
// their slots. The order of building matters, because a record can name a screen or an action list
// only once its handle is known. Pages are therefore built first, the lists that open them follow,
// and the main screen comes last with another build. Results are read back from the live control
// objects and, in places, from a picture of the window. GoogleTest owns the font environment
// registered here and sets it up before the first test runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::Record;

// Shared setup for the tests with three tabs, plus two readers of the opened control. The
// scrolling, dragging and help tests build their own segments and take just the base class's
// helpers.
class FoldersContainerTest : public ctltest::ControlScreens {
  protected:
    // Screens 0-2: pages, each holding a static; screen 3: the main screen
    // with a folders control of three tabs. Tab 2's list has no event 1 when
    // `page_less_second` (it gets no page); tab 3's has an event 3.
    tScreen* OpenFolders(scrtest::Segment* seg, bool page_less_second, int style = 0) {
        for (int i = 0; i < 3; ++i) {
            // The length is spelled out because the text begins with a zero byte, which would
            // otherwise end the string at once. Six bytes are that zero, the four letters and the
            // space; the page number is appended after them.
            const int text = seg->AddText(std::string("\x00Page ", 6) + std::to_string(i + 1));
            seg->AddScreen("page" + std::to_string(i + 1),
                           scrtest::Description({}, {{0, StaticRecord(10, 10, 80, 20, text)}}));
        }
        // Built once so that the pages' handles are known; the main screen
        // comes after them in the list, so their handles stay.
        seg->Build();
        when_[0] = seg->AddActions(OpenOnClick(seg->Screen(0)));
        // With no event 1 the list opens nothing, so the tab is left with page handle 0, while its
        // event 3 still runs when the tab is picked.
        when_[1] = page_less_second ? seg->AddActions({3, 2, 0})
                                    : seg->AddActions(OpenOnClick(seg->Screen(1)));
        // The extra pair gives tab 3 an event 3 besides its page. Its effect can be counted
        // through QuitsPosted, which shows that picking the tab ran the list.
        when_[2] = seg->AddActions(OpenOnClick(seg->Screen(2), {3, 2}));
        namespace fo = folders_record;
        // The width of 300 is the figure that the tab width checks start from, and tab 1 starts
        // selected, so key steps and presses count from there.
        const Bytes folders = ctltest::FoldersRecord(
            {{fo::kX, 10},
             {fo::kY, 10},
             {fo::kWidth, 300},
             {fo::kHeight, 150},
             {fo::kVisible, 2},
             {fo::kSelected, 1},
             {fo::kTabOrder, 1},
             {fo::kFocusable, 2},
             {fo::kTabStyle, style}},
            {{1, "One", when_[0]}, {1, "Two", when_[1]}, {1, "Three", when_[2]}});
        seg->AddScreen(
            "main", scrtest::Description({.width = 330, .height = 180, .kind = 4}, {{1, folders}}));
        // The second build takes in the action lists and the main screen, which were added after
        // the first one.
        seg->Build();
        // The pages took indexes 0 to 2, so the main screen is index 3.
        tScreen* root = Open(*seg, 3);
        return root;
    }

    // Looks at the direct children of the root and returns the first folders control. It does not
    // search inside containers, so the test with image tabs, where the control sits under the page
    // container, has its own search. A miss records a failure and returns null, and callers must
    // check for that before using the result.
    static FoldersControl* FoldersIn(tScreen* root) {
        for (Control* o = root->Child; o != nullptr; o = o->Next)
            if (o->Type == kCtlTypeFolders) return static_cast<FoldersControl*>(o);
        ADD_FAILURE() << "no folders control";
        return nullptr;
    }

    // Gives one number per tab, in tab order: the Visible value of its page, or 0 when the handle
    // finds no control. The tests expect 2 for the page on show and 1 for a hidden one, so {2, 1,
    // 1} means that tab 1's page is up.
    static std::vector<int> Shown(const FoldersControl* f) {
        std::vector<int> shown;
        for (const FolderTab& tab : f->tabs) {
            const Control* page = CtlFind(tab.page);
            shown.push_back(page == nullptr ? 0 : page->Visible);
        }
        return shown;
    }

    // Handles of the three tabs' action lists in tab order, kept from OpenFolders so that the tab
    // records can name them.
    int when_[3] = {};
};

TEST_F(FoldersContainerTest, TabsOwnPagesAndOnlyTheSelectedOneShows) {
    scrtest::Segment seg;
    tScreen* root = OpenFolders(&seg, false);
    ASSERT_NE(root, nullptr);
    FoldersControl* f = FoldersIn(root);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tab_height, kFolderDrawnTabHeight);
    EXPECT_EQ(f->CurHeight, 26);
    // The three tabs share what remains of the width after 6 pixels: 294 / 3 = 98.
    EXPECT_EQ(f->tab_width, (300 - 6) / 3);
    const tScreen* page = CtlFindContainer(f->page_container);
    ASSERT_NE(page, nullptr);
    // The page container starts directly under the tabs: the control's y of 10 plus the tab
    // height.
    EXPECT_EQ(page->Top, 10 + kFolderDrawnTabHeight);
    EXPECT_EQ(page->BorderStyle, 14);
    // Each page root fills the page's inner client rectangle.
    for (const FolderTab& tab : f->tabs) {
        // Tabs hold handles, not pointers, so the page has to be looked up. The hidden pages are
        // checked too, since they are laid out like the selected one.
        const Control* p = CtlFind(tab.page);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Left, page->InnerLeft);
        EXPECT_EQ(p->Right, page->InnerRight);
        EXPECT_EQ(p->Top, page->InnerTop);
        EXPECT_EQ(p->Bottom, page->InnerBottom);
    }
    EXPECT_EQ(Shown(f), (std::vector<int>{2, 1, 1}));
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/folders_first_tab");

    // Right and Down step forward and wrap, Left and Up back.
    const struct {
        int key, selected;
        std::vector<int> shown;
        bool ran;  // tab 3's event 3
    } steps[] = {{kKeyRight, 2, {1, 2, 1}, false},
                 {kKeyDown, 3, {1, 1, 2}, true},
                 {kKeyRight, 1, {2, 1, 1}, false},
                 {kKeyLeft, 3, {1, 1, 2}, true},
                 {kKeyUp, 2, {1, 2, 1}, false}};
    // The steps run on one control and depend on their order: from tab 1 the selection goes 2, 3,
    // round to 1, back round to 3, then 2.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        // Reading the count also empties it, as the steps show: the second expects 1 and the third
        // 0. This call throws away whatever was posted before the step.
        QuitsPosted();
        Key(s.key);
        // The slot call itself carries no key, so Key has to come first.
        CtlCallSlotRaw(f, kJmpKey);
        EXPECT_EQ(f->selected, s.selected);
        EXPECT_EQ(Shown(f), s.shown);
        EXPECT_EQ(QuitsPosted(), s.ran ? 1 : 0) << "tab 3's event 3 ends the loop";
    }
    // The last step left tab 2 selected, which is what this picture shows.
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/folders_second_tab");
}

TEST_F(FoldersContainerTest, PressesPickTheTabUnderThePointer) {
    scrtest::Segment seg;
    tScreen* root = OpenFolders(&seg, false);
    ASSERT_NE(root, nullptr);
    FoldersControl* f = FoldersIn(root);
    ASSERT_NE(f, nullptr);
    // The presses build on one another. The third and fourth expect tab 2 because the second press
    // picked it, and the fourth finds the focus where the third put it.
    const struct {
        int x, y, selected;
        bool folders_focused;
    } presses[] = {
        {f->tabs[2].left + 3, f->Top + 5, 3, false},  // the page's static takes no focus...
        {f->tabs[1].left + 1, f->Top + 5, 2, false},
        {f->tabs[2].right + 40, f->Top + 5, 2, true},  // right of the last tab: focus only
        {f->Left - 1, f->Top + 5, 2, true},            // left of the control: nothing
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.x);
        Pointer(p.x, p.y);
        // The handler answers -1 whether or not a tab was hit, so the selection and the focus are
        // what tell the cases apart.
        EXPECT_EQ(CtlCallSlotRaw(f, kJmpLeftDown), -1);
        EXPECT_EQ(f->selected, p.selected);
        // For the first two presses the focus is not checked at all; false here does not assert
        // that the folders control lacks it.
        if (p.folders_focused) {
            EXPECT_EQ(CtlFocusObject(), f);
        }
    }
}

TEST_F(FoldersContainerTest, ATabWithoutAPageOnlyRedrawsItsTabs) {
    scrtest::Segment seg;
    tScreen* root = OpenFolders(&seg, true);
    ASSERT_NE(root, nullptr);
    FoldersControl* f = FoldersIn(root);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tabs[1].page, 0u);
    Key(kKeyRight);
    CtlCallSlotRaw(f, kJmpKey);
    EXPECT_EQ(f->selected, 2);
    // The page of tab 1 is hidden although nothing takes its place, and tab 2 reads 0 because its
    // handle finds no control.
    EXPECT_EQ(Shown(f), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(QuitsPosted(), 1) << "its event 3 still runs";
}

TEST_F(FoldersContainerTest, ImageTabsDockTheControlAtThePagesBottom) {
    scrtest::Segment seg;
    tScreen* root = OpenFolders(&seg, false, 1);
    ASSERT_NE(root, nullptr);
    const tScreen* page = nullptr;
    // With this tab style the control is a child of the page container instead of the root, so the
    // container is found first and the control through it.
    for (Control* o = root->Child; o != nullptr; o = o->Next)
        if (o->Type == kCtlTypeContainer) page = static_cast<tScreen*>(o);
    ASSERT_NE(page, nullptr);
    const auto* f = static_cast<FoldersControl*>(page->Child);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Type, kCtlTypeFolders);
    EXPECT_EQ(f->tab_height, kFolderImageTabHeight);
    EXPECT_EQ(f->Bottom, page->Bottom) << "docked at the page's outer bottom";
    // Image tabs give up more of the width: 9 * 3 + 14 = 41, which leaves 259, and the integer
    // division by 3 makes each tab 86 wide.
    EXPECT_EQ(f->tab_width, (300 - (9 * 3 + 14)) / 3);
    EXPECT_LT(page->InnerBottom, f->Top) << "the page's inner area ends above the tabs";
}

TEST_F(FoldersContainerTest, ScrollingShiftsTheChildrenButNotTheDockedBars) {
    scrtest::Segment seg;
    const int text = seg.AddText(std::string("\x00Row", 4));
    namespace s = static_record;
    Bytes bar = StaticRecord(0, 0, 0, 16, text, 1, 12);
    // The flags are written into the finished record. They make the bar a top docked child, which
    // takes space from the inner area and stays put when the container scrolls.
    RecPut(bar, s::kFlags, kCtlFlagDocked | kCtlFlagTop);
    seg.AddScreen("group",
                  scrtest::Description({.x = 10, .y = 10, .width = 200, .height = 100, .border = 2},
                                       {{1, bar},
                                        {2, StaticRecord(10, 10, 80, 20, text)},
                                        {3, StaticRecord(10, 60, 80, 20, text)},
                                        {4, StaticRecord(10, 110, 80, 20, text)}}));
    seg.AddScreen("main", scrtest::Description({.width = 240, .height = 140, .kind = 4}, {}));
    seg.Build();
    tScreen* root = Open(seg, 1);
    ASSERT_NE(root, nullptr);
    // The group was added first but needs a parent, so the main screen is opened before it and
    // passed in as the root.
    tScreen* group = ScrOpen(seg.Screen(0), root);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Parent, root);
    const int bar_top = ChildAt(group, 0)->Top;
    const int inner_top = group->InnerTop;
    EXPECT_EQ(inner_top, ChildAt(group, 0)->Bottom + 2) << "the docked bar shrank the inner area";
    // The positions before any scrolling are the base for both checks below.
    std::vector<int> tops;
    for (int i = 1; i <= 3; ++i)
        tops.push_back(ChildAt(group, i)->Top);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/container_before_scroll");

    // The position is absolute, not a step. A child whose top was 100 goes to 70 at position 30
    // and to 90 at position 10, always measured from its unscrolled place.
    CtlContainerScrollTo(group, 30);
    EXPECT_EQ(group->ScrollPos, 30);
    EXPECT_EQ(ChildAt(group, 0)->Top, bar_top);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ChildAt(group, i)->Top, tops[static_cast<std::size_t>(i - 1)] - 30) << i;
    // Scrolling moves the children and leaves the area they scroll in as it was.
    EXPECT_EQ(group->InnerTop, inner_top);
    CtlContainerScrollTo(group, 10);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ChildAt(group, i)->Top, tops[static_cast<std::size_t>(i - 1)] - 10) << i;
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/container_scrolled");
}

TEST_F(FoldersContainerTest, TheTopDockedAreaDragsTheWindowOnTimerTicks) {
    scrtest::Segment seg;
    seg.AddScreen("top", scrtest::Description({.height = 20}, {}));
    // Built before the main screen's description is written, because that description must contain
    // this screen's handle.
    seg.Build();
    scrtest::Bytes main = scrtest::Description({.width = 200, .height = 100, .kind = 4}, {});
    // The description's top docked area names the screen "top".
    le::Put16(&main[1 + kDescTopArea], static_cast<std::uint16_t>(seg.Screen(0)));
    seg.AddScreen("main", main);
    seg.Build();
    tScreen* root = Open(seg, 1);
    ASSERT_NE(root, nullptr);
    ScreenRecord* screen = ScrRecord(0);
    ASSERT_NE(screen, nullptr);
    tScreen* top = CtlFindContainer(screen->TopArea);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Flags, kDockTopFlags);
    EXPECT_EQ(root->InnerTop, top->Bottom + 2);
    int x0 = 0, y0 = 0;
    CnvWindowPos(0, &x0, &y0);
    const auto at = [](int* x, int* y) { CnvWindowPos(0, x, y); };

    // Other containers do not drag.
    EXPECT_EQ(CtlCallSlotRaw(root, kJmpLeftDown), -1);

    // The press takes this point as the start of the drag, and the window's later offsets are
    // measured from it.
    SetCursorPos(100, 100);
    // An answer of 0 marks the press as taken by the drag, while the root container just answered
    // -1 to the same slot.
    EXPECT_EQ(CtlCallSlotRaw(top, kJmpLeftDown), 0);
    SetCursorPos(130, 120);
    EXPECT_EQ(CtlCallSlotRaw(top, kJmpCapturedMove), 0);
    int x = 0, y = 0;
    at(&x, &y);
    EXPECT_EQ(x, x0) << "a move only notes the pointer";
    // The tick applies the noted move: the pointer went from (100, 100) to (130, 120), so the
    // window shifts by 30 and 20.
    CtlContainerDragTick();
    at(&x, &y);
    EXPECT_EQ(x, x0 + 30);
    EXPECT_EQ(y, y0 + 20);
    // The pointer is moved without a call to the captured move slot, so this tick has nothing to
    // apply.
    SetCursorPos(500, 500);
    CtlContainerDragTick();
    at(&x, &y);
    EXPECT_EQ(x, x0 + 30) << "no pointer move noted since the last tick";
    SetCursorPos(140, 140);
    // The release reads the pointer itself and needs no tick: (140, 140) is 40 and 40 from the
    // press. It also ends the drag, so the tick after it leaves the window alone.
    EXPECT_EQ(CtlCallSlotRaw(top, kJmpLeftUpCap), -1);
    at(&x, &y);
    EXPECT_EQ(x, x0 + 40) << "the release moves the window a last time";
    EXPECT_EQ(y, y0 + 40);
    EXPECT_EQ(CtlContainerDragState().container, 0u);
    CtlContainerDragTick();
    at(&x, &y);
    EXPECT_EQ(x, x0 + 40);
}

TEST_F(FoldersContainerTest, HelpComesFromTheSelectedPagesFocusChild) {
    scrtest::Segment seg;
    const int help = seg.AddActions({5, 2, 0});
    namespace c = check_box_record;
    // The check box can take the focus and carries the help action, which makes it the focus child
    // that the folders control asks for help. The second page holds just a static.
    const Bytes box = Record(kCtlTypeCheckBox, c::kLength,
                             {{c::kX, 4},
                              {c::kY, 4},
                              {c::kWidth, 60},
                              {c::kHeight, 18},
                              {c::kEnabled, 1},
                              {c::kTabOrder, 1},
                              {c::kFocusable, 2},
                              {c::kVisible, 2},
                              {c::kAction, help}});
    const int text = seg.AddText(std::string("\x00Plain", 6));
    seg.AddScreen("with_help", scrtest::Description({}, {{0, box}}));
    seg.AddScreen("plain", scrtest::Description({}, {{0, StaticRecord(4, 4, 60, 18, text)}}));
    seg.Build();
    const int tab1 = seg.AddActions(OpenOnClick(seg.Screen(0)));
    const int tab2 = seg.AddActions(OpenOnClick(seg.Screen(1)));
    namespace fo = folders_record;
    seg.AddScreen("main", scrtest::Description(
                              {.width = 200, .height = 120, .kind = 4},
                              {{1, ctltest::FoldersRecord({{fo::kWidth, 190},
                                                           {fo::kHeight, 110},
                                                           {fo::kVisible, 2},
                                                           {fo::kSelected, 1},
                                                           {fo::kFocusable, 2}},
                                                          {{1, "A", tab1}, {1, "B", tab2}})}}));
    seg.Build();
    tScreen* root = Open(seg, 2);
    ASSERT_NE(root, nullptr);
    FoldersControl* f = FoldersIn(root);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->OnHelp, nullptr);
    // The answer is the check box's action handle plus one, and -1 when the selected page has no
    // focus child.
    EXPECT_EQ(f->OnHelp(f), help + 1);
    Key(kKeyRight);
    CtlCallSlotRaw(f, kJmpKey);
    ASSERT_EQ(f->selected, 2);
    EXPECT_EQ(f->OnHelp(f), -1) << "the second page has no focus child";
}

}  // namespace
