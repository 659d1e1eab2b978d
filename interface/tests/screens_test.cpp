// The object model and screens: layout at attach, objects built from
// description bytes (overrides first, records without a constructor skipped,
// damage stopping the build), screens opened in the main window and in
// windows of their own, painted, destroyed depth first, the tab order with
// refusing controls, and objects rebuilt in place from their records.
#include "interface/screens/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/tests/screen_records.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"
#include "runtime/hooks/interface_hooks.h"

namespace {

using scrtest::Box;
using scrtest::BoxRecord;
using scrtest::Bytes;

// A namespace-scope initialiser runs before main, so the environment is registered before the
// tests start. GoogleTest takes ownership of the object; the pointer must not be deleted here.
const auto* const kFont = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

// Screens, controls and constructors live in tables outside the fixture, so each test begins and
// ends with a reset. A tree made with Top belongs to no screen and has to be freed by the test
// itself; screens left open are closed by TearDown.
class ScreensTest : public ::testing::Test {
  protected:
    // The resets come first, then the registration of the test kinds, and the log is emptied last
    // so that a test reads just its own entries.
    void SetUp() override {
        ScrResetForTest();
        CtlResetForTest();
        scrtest::InstallTestKinds();
        // Push buttons get the box constructor too. BoxCreate keeps the type byte of the record,
        // so layout rules that depend on the type can be checked with a plain box record.
        CtlRegisterType(kCtlTypePushButton, scrtest::BoxCreate);
        scrtest::BoxLog().clear();
    }
    // The order matters: ScrResetForTest closes the screens a test left open, and the live count
    // is read before CtlResetForTest. Whatever is still alive at that point is a tree the test
    // failed to free.
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        CtlResetForTest();
        scrtest::RemoveTestKinds();
    }

    // A top container of the given size, not in any screen.
    tScreen* Top(int width, int height) {
        // Width and Height have to be set before CtlAttach, because the layout is worked out at
        // attach. With a null parent no other tree holds the container, so callers end with
        // CtlFreeTree(top, false).
        tScreen* c = CtlNewContainer(0, 0);
        c->Width = width;
        c->Height = height;
        CtlAttach(c, nullptr);
        return c;
    }
    // The constructor answers the number of record bytes it used, not the object, so the new
    // control is fetched as the parent's last child. This relies on attach appending at the end of
    // the child list.
    Control* Add(tScreen* parent, const Box& box) {
        const Bytes r = BoxRecord(box);
        EXPECT_EQ(scrtest::BoxCreate(r, parent), scrtest::kBoxBytes);
        return parent->LastChild;
    }
    // Lists direct children in list order; objects inside a nested container do not appear.
    static std::vector<int> Ids(const tScreen* c) {
        std::vector<int> ids;
        for (const Control* o = c->Child; o != nullptr; o = o->Next)
            ids.push_back(o->Id);
        return ids;
    }

    // Serves what waits in the queue; true when the loop was told to end.
    static bool PumpUntilQuit() {
        MSG msg;
        // PM_REMOVE takes the quit message out as well, so it is reported once and a second call
        // does not see it again. Messages queued before it are dispatched on the way.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return true;
            DispatchMessage(&msg);
        }
        return false;
    }

    // As a member it is destroyed after TearDown has run, so the windows still exist while the
    // screens are being closed.
    cnvtest::CanvasWindows windows_;
};

TEST_F(ScreensTest, LayoutAtAttachFollowsFlagsAndSizesUpToTheEdge) {
    struct Case {
        const char* what;
        Box box;
        int left, top, right, bottom;
    };
    // Edges are inclusive: a 300 by 200 container spans 0..299 and 0..199. A width of zero or less
    // counts back from the far edge, so -10 gives 299 - 10 = 289. An edge flag replaces the
    // coordinate on its axis: with flag 16 a box 30 wide starts at 299 - 30 + 1 = 270 whatever its
    // X, while the push button adds its X of -5 and starts at 265.
    const Case cases[] = {
        {"placed", {.x = 10, .y = 20, .width = 30, .height = 40}, 10, 20, 39, 59},
        {"width -10 up to the edge", {.x = 0, .y = 0, .width = -10, .height = 5}, 0, 0, 289, 4},
        {"height 0 up to the edge", {.x = 3, .y = 5, .width = 5, .height = 0}, 3, 5, 7, 199},
        {"left edge", {.x = 50, .y = 7, .width = 5, .height = 5, .flags = 4}, 0, 7, 4, 11},
        {"top edge", {.x = 9, .y = 70, .width = 5, .height = 5, .flags = 8}, 9, 0, 13, 4},
        {"right edge", {.x = 9, .y = 1, .width = 30, .height = 5, .flags = 16}, 270, 1, 299, 5},
        {"right edge, push button adds X",
         {.type = kCtlTypePushButton, .x = -5, .y = 1, .width = 30, .height = 5, .flags = 16},
         265,
         1,
         294,
         5},
        {"bottom edge", {.x = 2, .y = 50, .width = 5, .height = 20, .flags = 32}, 2, 180, 6, 199},
    };
    // Each case has a container of its own, so no earlier box can influence the area a later one
    // is laid out in.
    for (const Case& c : cases) {
        tScreen* top = Top(300, 200);
        const Control* o = Add(top, c.box);
        EXPECT_EQ(o->Left, c.left) << c.what;
        EXPECT_EQ(o->Top, c.top) << c.what;
        EXPECT_EQ(o->Right, c.right) << c.what;
        EXPECT_EQ(o->Bottom, c.bottom) << c.what;
        EXPECT_EQ(o->CurWidth, c.right - c.left + 1) << c.what;
        EXPECT_EQ(o->CurHeight, c.bottom - c.top + 1) << c.what;
        CtlFreeTree(top, false);
    }
}

TEST_F(ScreensTest, DockedBarsShrinkTheInnerAreaTheOthersAreLaidOutIn) {
    tScreen* top = Top(300, 200);
    // Each docked bar takes its thickness plus one pixel from the inner area: 20 at the top moves
    // InnerTop to 21, 30 at the left moves InnerLeft to 31, and 10 at the bottom moves InnerBottom
    // to 199 - 10 - 1 = 188. The outer area keeps its size.
    Add(top, {.width = 0, .height = 20, .flags = kCtlFlagDocked | kCtlFlagTop});
    Add(top, {.width = 30, .height = 0, .flags = kCtlFlagDocked | kCtlFlagLeft});
    Add(top, {.width = 0, .height = 10, .flags = kCtlFlagDocked | kCtlFlagBottom});
    EXPECT_EQ(top->InnerTop, 21);
    EXPECT_EQ(top->InnerLeft, 31);
    EXPECT_EQ(top->InnerBottom, 188);
    EXPECT_EQ(top->OuterTop, 0);
    // An undocked box is placed relative to the inner area: left 31 + 1 = 32, top 21 + 2 = 23. Its
    // zero width and height reach to the inner edges, 299 and 188.
    const Control* o = Add(top, {.x = 1, .y = 2, .width = 0, .height = 0});
    EXPECT_EQ(o->Left, 32);
    EXPECT_EQ(o->Top, 23);
    EXPECT_EQ(o->Right, 299);
    EXPECT_EQ(o->Bottom, 188);
    CtlFreeTree(top, false);
}

TEST_F(ScreensTest, ObjectListBuildsInOrderSkippingTypesWithoutConstructor) {
    // Boxes stand on both sides of the skipped records, so a wrong skip length would make the
    // builder read the name of object 14 from the middle of a record.
    const Bytes list = scrtest::ObjectList({
        {11, BoxRecord({.x = 1})},
        {12, scrtest::SkippedRecord(5, 3)},    // no constructor: 18 + 3 bytes
        {13, scrtest::SkippedRecord(200, 0)},  // beyond the table
        {14, BoxRecord({.x = 2})},
    });
    tScreen* top = Top(100, 100);
    // The answer is the number of bytes used, count byte included. Each object costs a u16 name,
    // an override count byte and its record, here 1 + 21 + 24 + 21 + 21 = 88.
    EXPECT_EQ(ScrBuildObjects(list, top), static_cast<int>(list.size()));
    EXPECT_EQ(Ids(top), (std::vector<int>{11, 14}));
    EXPECT_EQ(top->LastChild->X, 2);
    CtlFreeTree(top, false);
}

TEST_F(ScreensTest, DamagedObjectListKeepsTheObjectsBeforeTheDamage) {
    // 43 bytes: the count, then two objects of 3 + 18 bytes each. The damaged variants below are
    // mostly made from lists like this one by changing the count or the length.
    const Bytes whole = scrtest::ObjectList({{1, BoxRecord({})}, {2, BoxRecord({})}});
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<int> built;
    };
    Bytes count_too_high = whole;
    count_too_high[0] = 3;
    Bytes cut = whole;
    // One byte less leaves 17 bytes for the second box, and BoxCreate answers 0 for a record
    // shorter than 18.
    cut.resize(whole.size() - 1);
    Bytes skip_past_end =
        scrtest::ObjectList({{1, BoxRecord({})}, {2, scrtest::SkippedRecord(6, 40)}});
    // The skipped record announces 18 + 40 = 58 bytes, but only 48 are left after the cut.
    skip_past_end.resize(skip_past_end.size() - 10);
    // A second object is appended by hand: a u16 name of 0 and an override count with nothing
    // behind it. At six bytes an override, 200 of them would need 1200 bytes. The count in front
    // is then raised to 2 so that the builder gets that far.
    Bytes overrides_past_end = scrtest::ObjectList({{1, BoxRecord({})}});
    overrides_past_end.push_back(0);
    overrides_past_end.push_back(0);
    overrides_past_end.push_back(200);  // 200 overrides announced
    overrides_past_end[0] = 2;
    const Case cases[] = {
        {"count beyond the objects", count_too_high, {1, 2}},
        {"last record cut", cut, {1}},
        {"skip length beyond the end", skip_past_end, {1}},
        {"override list beyond the end", overrides_past_end, {1}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        tScreen* top = Top(100, 100);
        // Damage is reported as -1, yet the objects already built stay attached to the parent.
        // They are therefore freed together with it below.
        EXPECT_EQ(ScrBuildObjects(c.bytes, top), -1) << c.what;
        EXPECT_EQ(Ids(top), c.built) << c.what;
        CtlFreeTree(top, false);
    }
}

// An override is a kind byte, an offset into the record and a u32 reference, here the index of a
// global cell. The kind decides how the cell's value is written at that offset.
TEST_F(ScreensTest, OverridesWriteTheVariablesValuesByKind) {
    auto cells = SegGlobalCells();
    struct Case {
        int kind, offset;
        std::int32_t value;
        Bytes before, after;
    };
    // Kind 0 stores the low byte (0x1FF becomes 0xFF), kinds 2 and 11 the low 16 bits, kinds 3 and
    // 9 all 32, low byte first. Kind 4 adds to the u16 already there: 0x0107 - 0x0101 = 0x0006.
    // Kind 12 writes nothing. A value that would run over the end of the record is not written
    // even in part, such as four bytes at offset 1 of a four-byte record.
    const Case cases[] = {
        {0, 1, 0x1FF, {0, 0, 0, 0}, {0, 0xFF, 0, 0}},
        {1, 0, 7, {0, 0, 0, 0}, {7, 0, 0, 0}},
        {2, 2, 0x12345, {0, 0, 0, 0}, {0, 0, 0x45, 0x23}},
        {11, 0, 0x0102, {0, 0, 9, 9}, {2, 1, 9, 9}},
        {3, 0, 0x01020304, {0, 0, 0, 0}, {4, 3, 2, 1}},
        {9, 0, -1, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {4, 0, 0x0005, {0x00, 0x01, 0, 0}, {0x05, 0x01, 0, 0}},
        {4, 0, -0x0101, {0x07, 0x01, 0, 0}, {0x06, 0x00, 0, 0}},
        {12, 0, 5, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {3, 1, 5, {1, 2, 3, 4}, {1, 2, 3, 4}},  // does not fit: left alone
        {2, 3, 5, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        cells[7] = c.value;
        Bytes overrides;
        scrtest::Put8(&overrides, c.kind);
        scrtest::Put8(&overrides, c.offset);
        scrtest::Put32(&overrides, 7);
        Bytes record = c.before;
        // The answer is 1 + 1 + 4 = 6 bytes used, also for the cases that write nothing, so a
        // reader can go on to what follows the override.
        EXPECT_EQ(CtlApplyOverrides(overrides, 1, record), 6);
        EXPECT_EQ(record, c.after) << "kind " << c.kind << " offset " << c.offset;
    }
    // The cells are not part of the fixture, so the value is put back rather than left for a later
    // test.
    cells[7] = 0;
}

TEST_F(ScreensTest, ObjectsAreBuiltFromTheirRecordsWithOverridesFirst) {
    auto cells = SegGlobalCells();
    cells[3] = 14;
    cells[4] = 25;
    // The first override writes cell 3 as a byte at offset 11, the background colour; the second
    // writes cell 4 as a u16 at offset 1, which is X. Both come before the constructor reads the
    // record, so the box starts with colour 14 and X 25.
    const Bytes list = scrtest::ObjectList({
        {5, BoxRecord({.x = 1, .colour = 2}), {{1, 11, 3}, {2, 1, 4}}},
    });
    tScreen* top = Top(100, 100);
    EXPECT_EQ(ScrBuildObjects(list, top), static_cast<int>(list.size()));
    ASSERT_NE(top->Child, nullptr);
    EXPECT_EQ(top->Child->Colours[0], 14);
    EXPECT_EQ(top->Child->X, 25);
    EXPECT_EQ(top->Child->Id, 5);
    ASSERT_TRUE(top->Child->Overrides);
    // Two overrides of six bytes each are kept with the object, together with the record as it was
    // before patching (X 1, colour 2). That leaves the original bytes to build from again when a
    // variable changes.
    EXPECT_EQ(top->Child->Overrides->overrides.size(), 12u);
    EXPECT_EQ(top->Child->Overrides->record, BoxRecord({.x = 1, .colour = 2}));
    CtlFreeTree(top, false);
    cells[3] = cells[4] = 0;
}

// ---- Screens in windows ----

class OpenScreensTest : public ScreensTest {
  protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Window 0 gets the 120 by 80 that scrtest::Header also uses by default, so window and
        // main screen have the same size unless a test says otherwise.
        CnvMoveWindow(0, 0, 0, 120, 80);
    }
    // Valid only after segment_.Build(), which fills in the handles; until then an added screen
    // still has handle 0.
    std::uint32_t Main() { return segment_.Screen(0); }
    // Destroyed after TearDown, so its runtime is still the current one while open screens are
    // closed. Tests add their screens first and then call Build once.
    scrtest::Segment segment_;
};

TEST_F(OpenScreensTest, MainScreenOpensInSlotZeroAndPaintsItsTree) {
    segment_.AddScreen(
        "main",
        scrtest::Description(
            {.background = 15},
            {
                {1, BoxRecord({.x = 5, .y = 5, .width = 30, .height = 20, .tab = 2, .colour = 12})},
                {2,
                 BoxRecord({.x = 40, .y = 5, .width = 30, .height = 20, .tab = 1, .colour = 10})},
                {3, BoxRecord({.x = 5, .y = 40, .width = -5, .height = -5, .colour = 13})},
            }));
    // Box 3 has negative sizes and so stops short of the edges of the 120 by 80 screen, at 119 - 5
    // = 114 and 79 - 5 = 74. Its tab number is 0, which keeps it out of the tab order: the focus
    // goes to box 2 with tab 1, not to the lower 0.
    segment_.Build();
    tScreen* root = ScrOpen(Main(), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ScrTopObject(), root);
    EXPECT_EQ(ScrCurrentObject(), root);
    EXPECT_EQ(root->Id, static_cast<std::int32_t>(Main()));
    EXPECT_EQ(Ids(root), (std::vector<int>{1, 2, 3}));
    // The lowest tab number is the focus child, and took the focus.
    ASSERT_NE(CtlFocusObject(), nullptr);
    EXPECT_EQ(CtlFocusObject()->Id, 2);
    EXPECT_EQ(CtlFind(root->FocusChild), CtlFocusObject());
    // BoxPaint outlines the focused box, so the reference picture also depends on box 2 having the
    // focus.
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "screen_main_boxes");
}

TEST_F(OpenScreensTest, MissingOrDamagedDescriptionOpensNothing) {
    Bytes cut = scrtest::Description({}, {});
    // Twenty bytes end inside the description, so the screen has a valid handle but cannot be read
    // to its end.
    cut.resize(20);
    segment_.AddScreen("cut", cut);
    segment_.Build();
    EXPECT_EQ(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    EXPECT_EQ(ScrOpen(0, nullptr), nullptr);
    EXPECT_EQ(ScrOpen(9999, nullptr), nullptr);
    // The failed opens must not leave a screen record behind in slot 0.
    EXPECT_EQ(ScrRecord(0), nullptr);
}

TEST_F(OpenScreensTest, ScreensDestroyChildScreensFirstAndSlotZeroEndsTheLoop) {
    segment_.AddScreen("main", scrtest::Description({}, {{1, BoxRecord({.tab = 1})}}));
    segment_.AddScreen(
        "dialog", scrtest::Description({.x = 10, .y = 10, .width = 60, .height = 40, .kind = 4},
                                       {{2, BoxRecord({.tab = 1})}}));
    segment_.AddScreen(
        "inner",
        scrtest::Description({.x = 20, .y = 20, .width = 30, .height = 30, .kind = 5, .modal = 2},
                             {{3, BoxRecord({.tab = 1})}}));
    // The three screens form a chain: main is the parent of dialog, dialog the parent of inner.
    // Closing the middle one therefore has to take inner with it and leave main open.
    segment_.Build();
    tScreen* main = ScrOpen(segment_.Screen(0), nullptr);
    ASSERT_NE(main, nullptr);
    tScreen* dialog = ScrOpen(segment_.Screen(1), main);
    ASSERT_NE(dialog, nullptr);
    const int dialog_slot = dialog->Window;
    EXPECT_GE(dialog_slot, 1);
    EXPECT_EQ(ScreenTable().current, dialog_slot);
    tScreen* inner = ScrOpen(segment_.Screen(2), dialog);
    ASSERT_NE(inner, nullptr);
    const int inner_slot = inner->Window;
    // A modal screen is recorded on both sides: the parent's record points to it, and its own
    // record carries the modal style.
    EXPECT_EQ(ScrRecord(dialog_slot)->ModalChild, ScrRecord(inner_slot));
    EXPECT_TRUE(ScrRecord(inner_slot)->Style & kScrStyleModal);
    EXPECT_EQ(CtlFocusObject()->Id, 3);

    // Emptied here so that the log below holds nothing from the opening of the screens.
    scrtest::BoxLog().clear();
    ScrDestroy(dialog_slot);
    EXPECT_EQ(ScrRecord(dialog_slot), nullptr);
    EXPECT_EQ(ScrRecord(inner_slot), nullptr);
    EXPECT_EQ(CnvWindowOf(inner_slot), 0u);
    // Closing the current screen does not make the main screen current, and the focus does not
    // return to its box; both stay empty.
    EXPECT_EQ(ScreenTable().current, -1);
    EXPECT_EQ(CtlFocusObject(), nullptr);
    EXPECT_EQ(ScrRecord(0)->FirstChild, nullptr);
    // The inner screen's box went before the dialog's.
    const std::vector<std::string>& log = scrtest::BoxLog();
    std::vector<std::string> destroyed;
    // Log lines have the form "<slot> <Id>", and 23 is the destroy slot. The containers do not
    // write to this log, so one line per box remains.
    for (const std::string& line : log)
        if (line.rfind("23 ", 0) == 0) destroyed.push_back(line);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"23 3", "23 2"}));
    EXPECT_EQ(CtlLiveCount(), 2u);  // the main screen's root and box

    // Closing a screen outside slot 0 must not post a quit message; after ScrDestroy(0) the same
    // call finds one.
    EXPECT_FALSE(PumpUntilQuit());
    ScrDestroy(0);
    EXPECT_EQ(CtlLiveCount(), 0u);
    EXPECT_TRUE(PumpUntilQuit());
    // Neither number belongs to an open screen. The calls have no result to compare and just have
    // to return.
    ScrDestroy(-1);
    ScrDestroy(100);
}

TEST_F(OpenScreensTest, MainScreenOpenedAgainReplacesTheOldOne) {
    segment_.AddScreen("main", scrtest::Description({}, {{1, BoxRecord({})}, {2, BoxRecord({})}}));
    segment_.Build();
    ASSERT_NE(ScrOpen(Main(), nullptr), nullptr);
    // The root container and its two boxes.
    EXPECT_EQ(CtlLiveCount(), 3u);
    tScreen* again = ScrOpen(Main(), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ScrTopObject(), again);
    EXPECT_EQ(CtlLiveCount(), 3u);  // the first tree went
    // Replacing the main screen closes the old tree in slot 0 but must not end the message loop,
    // unlike ScrDestroy(0).
    EXPECT_FALSE(PumpUntilQuit());
}

// ---- Tab order ----

TEST_F(OpenScreensTest, TabOrderSkipsHiddenDisabledScrolledOutAndRefusingControls) {
    segment_.AddScreen(
        "main", scrtest::Description(
                    {.width = 200, .height = 100},
                    {
                        {1, BoxRecord({.x = 0, .tab = 1})},
                        {2, BoxRecord({.x = 10, .tab = 2})},
                        {5, BoxRecord({.x = 20, .tab = 5})},
                        {30, BoxRecord({.x = 30, .tab = 3})},   // hidden below
                        {40, BoxRecord({.x = 40, .tab = 4})},   // disabled below
                        {31, BoxRecord({.x = 500, .tab = 3})},  // beyond the inner right edge
                        {6, BoxRecord({.x = 60, .tab = 6, .refuse = 1})},
                    }));
    segment_.Build();
    tScreen* root = ScrOpen(Main(), nullptr);
    ASSERT_NE(root, nullptr);
    // A box record has no field for these states, so they are set on the finished controls. Ids 30
    // and 40 hold tab numbers 3 and 4, which leaves a gap in the middle of the order.
    for (Control* o = root->Child; o != nullptr; o = o->Next) {
        if (o->Id == 30) CtlSetState(o, 1, kCtlHidden);
        if (o->Id == 40) CtlSetState(o, 2, 0);
    }
    ASSERT_EQ(CtlFocusObject()->Id, 1);
    std::vector<int> next;
    for (int i = 0; i < 4; ++i) {
        ScrFocusNext(0);
        next.push_back(CtlFocusObject()->Id);
    }
    // From 1 the focus goes to 2, then over tabs 3 and 4 to 5. The next candidate, 6, refuses, so
    // the search wraps round to 1 and goes on to 2.
    EXPECT_EQ(next, (std::vector<int>{2, 5, 1, 2}));
    std::vector<int> prev;
    for (int i = 0; i < 4; ++i) {
        ScrFocusPrev(0);
        prev.push_back(CtlFocusObject()->Id);
    }
    // Starting from 2: back to 1, then round the end, where 6 refuses and 5 takes the focus, then
    // 2 and 1.
    EXPECT_EQ(prev, (std::vector<int>{1, 5, 2, 1}));
    // The refusal reached the focused control through its slot 26.
    const auto& log = scrtest::BoxLog();
    // Control 5 is the one told because it still had the focus when 6 refused on the way forward.
    EXPECT_NE(std::find(log.begin(), log.end(), "26 5 command 2"), log.end());
}

TEST_F(OpenScreensTest, TabOrderEndsWhenEveryCandidateRefuses) {
    segment_.AddScreen("main", scrtest::Description({}, {
                                                            {1, BoxRecord({.tab = 1})},
                                                            {2, BoxRecord({.tab = 2, .refuse = 1})},
                                                            {3, BoxRecord({.tab = 3, .refuse = 1})},
                                                        }));
    segment_.Build();
    tScreen* root = ScrOpen(Main(), nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(CtlFocusObject()->Id, 1);
    // Control 1 refuses too from now on: no candidate takes the focus.
    static_cast<scrtest::BoxControl*>(CtlFocusObject())->refuse = 1;
    // The focus is dropped first and the log emptied after it, so the count below covers just the
    // questions asked by this one ScrFocusNext.
    CtlSetFocus(nullptr);
    scrtest::BoxLog().clear();
    ScrFocusNext(0);
    EXPECT_EQ(CtlFocusObject(), nullptr);
    int asked = 0;
    for (const std::string& line : scrtest::BoxLog())
        asked += line.rfind("15 ", 0) == 0;
    // Slot 15 is the focus query. With three candidates, more than three questions would mean the
    // search goes round again instead of stopping.
    EXPECT_LE(asked, 3);
    // A search without a taker leaves the screen's focus child as it was.
    EXPECT_EQ(CtlFind(root->FocusChild)->Id, 1);
}

// ---- Rebuilding ----

TEST_F(OpenScreensTest, RebuildReplacesOnlyTheObjectsReadingTheVariablesInPlace) {
    auto cells = SegGlobalCells();
    cells[3] = 14;
    cells[4] = 1;
    segment_.AddScreen("main",
                       scrtest::Description({}, {
                                                    {1, BoxRecord({.colour = 2}), {{1, 11, 3}}},
                                                    {2, BoxRecord({.colour = 2})},
                                                    {3, BoxRecord({.colour = 2}), {{1, 11, 4}}},
                                                }));
    segment_.Build();
    tScreen* root = ScrOpen(Main(), nullptr);
    ASSERT_NE(root, nullptr);
    // Handles tell a rebuilt object from one left alone, since Id and position in the list stay
    // the same in both cases.
    std::vector<std::uint32_t> before;
    for (const Control* o = root->Child; o != nullptr; o = o->Next)
        before.push_back(o->Handle);

    // Both variables change, but the operands below name only 3 and 99. Box 3 reads cell 4 and so
    // must keep its old colour 1 for now, and reference 99 matches no override.
    cells[3] = 10;
    cells[4] = 11;
    // The interpreter's operands: a count and the references.
    const std::uint32_t sp = segment_.rt().arena.Allocate(16);
    segment_.rt().arena.Put32(sp, 2);
    segment_.rt().arena.Put32(sp + 4, 3);
    segment_.rt().arena.Put32(sp + 8, 99);
    // The answer is the size of the operands: 4 bytes for the count and 4 for each reference, so
    // 12 here and 8 for a single reference.
    EXPECT_EQ(ScrRebuildPatched(sp), 12);
    std::vector<std::uint32_t> after;
    std::vector<int> colours;
    for (const Control* o = root->Child; o != nullptr; o = o->Next) {
        after.push_back(o->Handle);
        colours.push_back(o->Colours[0]);
    }
    EXPECT_EQ(Ids(root), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(colours, (std::vector<int>{10, 2, 1}));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0], before[0]);
    // The old handle no longer resolves once the object is replaced, so code that kept it finds
    // nothing rather than the new box.
    EXPECT_EQ(CtlFind(before[0]), nullptr);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(root->LastChild->Handle, after[2]);

    // A variable that no override reads changes nothing.
    segment_.rt().arena.Put32(sp, 1);
    segment_.rt().arena.Put32(sp + 4, 77);
    EXPECT_EQ(ScrRebuildPatched(sp), 8);
    EXPECT_EQ(root->Child->Handle, after[0]);

    // The last child rebuilt keeps the append point right.
    segment_.rt().arena.Put32(sp + 4, 4);
    EXPECT_EQ(ScrRebuildPatched(sp), 8);
    EXPECT_EQ(root->LastChild->Id, 3);
    // Cell 4 has held 11 since the change above; the box takes it over only now that its reference
    // is named.
    EXPECT_EQ(root->LastChild->Colours[0], 11);
    EXPECT_NE(root->LastChild->Handle, after[2]);
    cells[3] = cells[4] = 0;
}

TEST_F(ScreensTest, FreedObjectsLeaveNoFocusCaptureOrFocusChildBehind) {
    tScreen* top = Top(100, 100);
    Control* a = Add(top, {.tab = 1});
    // Attaching a control with a tab number to a container without a focus child makes it the
    // focus child. The container keeps a handle, hence the lookup.
    EXPECT_EQ(CtlFind(top->FocusChild), a);
    EXPECT_EQ(CtlSetFocus(a), 0);
    // Setting the focus to the control that already has it answers -1.
    EXPECT_EQ(CtlSetFocus(a), -1);
    CtlPointers().capture = a->Handle;
    CtlPointers().hover = a->Handle;
    // CtlUnlink frees the control as well as taking it out of the list, so the pointer a must not
    // be followed afterwards.
    CtlUnlink(a);
    EXPECT_EQ(CtlFocusObject(), nullptr);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    EXPECT_EQ(CtlPointers().hover, 0u);
    EXPECT_EQ(CtlFind(top->FocusChild), nullptr);
    EXPECT_EQ(top->Child, nullptr);
    EXPECT_EQ(top->LastChild, nullptr);
    CtlFreeTree(top, false);
}

TEST_F(ScreensTest, ScreenStateSavedAndRestoredForgetsWhatWasFreedMeanwhile) {
    // The save writes into a buffer of kScreenStateBytes supplied by the caller, so the state has
    // to fit into it.
    static_assert(kScrStateBytes <= kScreenStateBytes);
    tScreen* top = Top(100, 100);
    Control* a = Add(top, {.tab = 1});
    Control* b = Add(top, {.tab = 2});
    std::vector<std::uint8_t> fresh(kScreenStateBytes, 0), saved(kScreenStateBytes, 0);
    CtlSetFocus(a);
    CtlPointers().capture = b->Handle;
    ScrSaveScreenState(saved.data());
    // Focus and capture are moved away from the saved values; otherwise the restore below could do
    // nothing and still pass.
    CtlSetFocus(b);
    CtlPointers().capture = 0;
    ScrRestoreScreenState(fresh.data());  // never saved into: nothing changes
    EXPECT_EQ(CtlFocusObject(), b);
    ScrRestoreScreenState(saved.data());
    EXPECT_EQ(CtlFocusObject(), a);
    EXPECT_EQ(CtlCaptureObject(), b);
    CtlUnlink(b);
    // Clearing the pointers makes sure that what is found afterwards comes from the saved block.
    // That block still refers to the freed b, and restoring it must give no capture while the
    // focus on a comes back.
    CtlPointers() = CtlPointerState{};
    ScrRestoreScreenState(saved.data());
    EXPECT_EQ(CtlFocusObject(), a);
    EXPECT_EQ(CtlPointers().capture, 0u);
    CtlFreeTree(top, false);
}

TEST_F(ScreensTest, PreOrderWalkVisitsEveryObjectOnce) {
    tScreen* top = Top(100, 100);
    Add(top, {});
    tScreen* group = CtlNewContainer(0, 0);
    group->Width = group->Height = 50;
    // The pending Id is taken by the next object attached, so it is set right before each attach.
    // The first box is added without one and has Id 0, like the top container.
    CtlSetPendingId(20);
    CtlAttach(group, top);
    CtlSetPendingId(21);
    scrtest::BoxCreate(BoxRecord({}), group);
    // A container without children, placed last in the group: to go on from 22 to 3, the walk has
    // to climb out of the group to its next sibling.
    tScreen* empty = CtlNewContainer(0, 0);
    CtlSetPendingId(22);
    CtlAttach(empty, group);
    CtlSetPendingId(3);
    scrtest::BoxCreate(BoxRecord({}), top);
    std::vector<int> walk;
    // A null object starts the walk at the root itself, and null comes back once the tree is done.
    for (Control* o = CtlNextInTree(nullptr, top); o != nullptr; o = CtlNextInTree(o, top))
        walk.push_back(o->Id);
    EXPECT_EQ(walk, (std::vector<int>{0, 0, 20, 21, 22, 3}));
    // A walk of the group stays inside it.
    walk.clear();
    // The group has a following sibling, box 3, so the second argument is what stops the walk from
    // leaving the group.
    for (Control* o = CtlNextInTree(nullptr, group); o != nullptr; o = CtlNextInTree(o, group))
        walk.push_back(o->Id);
    EXPECT_EQ(walk, (std::vector<int>{20, 21, 22}));
    CtlFreeTree(top, false);
}

}  // namespace
