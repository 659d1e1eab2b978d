// The list view (and the list box, its model) and the multi-column list,
// opened from their records on a headless main window and driven by keys,
// the pointer and timer ticks through the program's own window procedure,
// over record-list sources of numbered rows. Pictures are compared with
// their fixtures on the built-in font.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/lists/tree_cursor.h"
#include "interface/pane_controls/column_list.h"
#include "interface/pane_controls/list_controls.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/memory_tree.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"

namespace {

// The pointer is never used again: initialising it registers the environment before main runs, and
// GoogleTest takes ownership of it, so it must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::PointAt;
using ctltest::StepsRun;

constexpr int kRowHeight = 17;  // the built-in font's 16 + 1
// Pointer positions are worked out from this top: while the list shows row 1 first, row n begins
// at kListTop + (n - 1) * kRowHeight, so row 2 begins at 27.
constexpr int kListTop = 10;

// Common ground for the list controls. A test puts numbered rows in a cell, adds its action lists
// to seg_, opens a screen of hand-built records and then sends messages. Two numbers must be kept
// apart: the pane's CurrentRow follows keys and pointer, while the source's current item
// (Current()) changes when a row is committed.
class ListControlsTest : public ctltest::ControlScreens {
  protected:
    ListControlsTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        // Ticks sent as WM_TIMER reach the auto-scroll code through this hook. It is global, so
        // TearDown clears it again and later fixtures do not inherit it.
        WndCalls.ScrOnTimer = ScrOnTimer;
        // The pane table is emptied before the kinds are installed and any screen opens. One test
        // counts on this when it fills the table and expects to get exactly kPaneSlots panes.
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallDerivedKinds();
        RecordSteps();
    }
    void TearDown() override {
        WndCalls.ScrOnTimer = nullptr;
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
        PaneResetForTest();
        // The sources go last, after the screens and panes that read them have been torn down.
        for (std::uint32_t source : sources_)
            LsrcFree(source);
    }

    // The default l of 1 is the repeat count that a real key message carries in its low word.
    // Mouse and timer messages pass their own value.
    static void Post(UINT msg, WPARAM w, LPARAM l = 1) { PostTo(0, msg, w, l); }
    // The move comes first, as with a real mouse, so the control has seen the pointer at this
    // place before the button goes down.
    static void Press(int x, int y) {
        Post(WM_MOUSEMOVE, 0, PointAt(x, y));
        Post(WM_LBUTTONDOWN, 0, PointAt(x, y));
    }
    static void Release(int x, int y) { Post(WM_LBUTTONUP, 0, PointAt(x, y)); }
    // Sending the tick by hand makes scrolling tests exact: one call stands for one timer period,
    // whatever the real clock does.
    static void Tick() { Post(WM_TIMER, kCnvTimerId, 0); }
    static void KeyPress(WPARAM vk) {
        Post(WM_KEYDOWN, vk);
        Post(WM_KEYUP, vk);
    }

    // A source of n numbered rows in a global cell.
    std::uint32_t Rows(std::uint32_t cell, int n, const char* mark = "") {
        RecList* list = panetest::NumberedRows(n, mark);
        const std::uint32_t source = panetest::OwnedRows(list);
        sources_.push_back(source);
        // The cell holds the source's handle, and a record names the cell in its variable field. A
        // control therefore finds its rows through the cell, which must be set before the screen
        // opens.
        SetCell(cell, static_cast<int>(source));
        return source;
    }
    static int Current(std::uint32_t source) { return LsrcFind(source)->dim(0).current; }

    // Builds a record for either list type. The list view's field positions serve for both, and
    // the types differ here in record length alone. The action is the value AddActions returned,
    // or 0 for a list without events.
    static Bytes ListRecord(int type, int x, int y, int width, int height, std::uint32_t cell,
                            int action, int tab, std::initializer_list<ctltest::Set> more = {}) {
        namespace lv = list_view_record;
        const int length = type == kCtlTypeListBox ? list_box_record::kLength : lv::kLength;
        Bytes r = ctltest::Record(type, length,
                                  {{lv::kX, x},
                                   {lv::kY, y},
                                   {lv::kWidth, width},
                                   {lv::kHeight, height},
                                   {lv::kVariable, cell},
                                   {lv::kEnabled, 1},
                                   {lv::kTabOrder, tab},
                                   {lv::kFocusable, 2},
                                   {lv::kVisible, 2},
                                   {lv::kVScroll, 2},
                                   {lv::kAction, action}});
        // Written after the defaults, so an entry in `more` can also replace one of them.
        for (const ctltest::Set& s : more)
            RecPut(r, s.field, static_cast<std::uint32_t>(s.value));
        return r;
    }

    // Action lists must be in seg_ before this call, because Build() closes the segment and the
    // records already carry the lists' positions. Returns null if the screen did not open, which
    // callers assert on before using the tree.
    tScreen* OpenScreen(const std::vector<scrtest::Object>& objects) {
        seg_.AddScreen("main",
                       scrtest::Description({.width = 300, .height = 220, .kind = 4}, objects));
        seg_.Build();
        tScreen* root = Open(seg_, 0);
        if (root != nullptr) ScrRedraw(0);
        return root;
    }

    // The first control of a type in the tree.
    template <class T>
    static T* Find(tScreen* root, int type) {
        // A container that reports the same type is passed over, so the result is the list itself
        // and not something wrapped around it. The cast is unchecked: T has to be the class that
        // belongs to `type`.
        for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root))
            if (o->Type == type && CtlAsContainer(o) == nullptr) return static_cast<T*>(o);
        return nullptr;
    }
    // Null when the control has no pane. Otherwise this points into the pane's own record, so
    // tests can keep it and watch the values change, but not beyond the pane's life.
    static PaneListPart* ListOf(const Control* o) {
        PaneRecord* p = PaneAt(o->PaneSlot);
        return p != nullptr ? &p->list : nullptr;
    }

    scrtest::Segment seg_;
    std::vector<std::uint32_t> sources_;
};

// ---- List view ----

TEST_F(ListControlsTest, DraggingBelowTheBottomScrollsOneRowPerTickUntilThePointerReturns) {
    const std::uint32_t source = Rows(ctltest::kCellA, 40);
    const int when = seg_.AddActions({1, 2, 0});
    tScreen* root = OpenScreen(
        {{0, ListRecord(kCtlTypeListView, 10, kListTop, 200, 100, ctltest::kCellA, when, 1)}});
    ASSERT_NE(root, nullptr);
    auto* view = Find<ListShellControl>(root, kCtlTypeListView);
    ASSERT_NE(view, nullptr);
    ASSERT_GE(view->PaneSlot, 0);
    PaneListPart* l = ListOf(view);
    // 100 pixels hold 100 / 17 = 5 whole rows, with 15 pixels left for a partial sixth that is not
    // counted.
    EXPECT_EQ(l->FullRows, 5);

    // y is 30, which is 20 pixels into the list: past the 17 of row 1, so the press lands on row
    // 2.
    Press(50, kListTop + kRowHeight + 3);
    EXPECT_EQ(CtlCaptureObject(), view);
    EXPECT_EQ(CtlFocusObject(), view);
    EXPECT_EQ(l->CurrentRow, 2);
    // The list ends at 110, so 150 is well below it. The capture taken by the press is what still
    // brings this move to the list.
    Post(WM_MOUSEMOVE, 0, PointAt(50, 150));
    EXPECT_EQ(view->auto_scroll, kShellHeld);
    EXPECT_EQ(l->TopRow, 1) << "leaving only starts the timer";
    for (int tick = 1; tick <= 3; ++tick) {
        Tick();
        EXPECT_EQ(l->TopRow, 1 + tick);
    }
    // Back inside: the row under the pointer, and the ticks stop scrolling.
    Post(WM_MOUSEMOVE, 0, PointAt(50, kListTop + 3));
    // The pointer is 3 pixels into the first visible row. After three ticks that is row 4, so the
    // current row becomes 4 and not 1.
    EXPECT_EQ(view->auto_scroll, kShellIdle);
    EXPECT_EQ(l->CurrentRow, 4);
    Tick();
    EXPECT_EQ(l->TopRow, 4);
    EXPECT_TRUE(StepsRun().empty()) << "nothing chosen before the release";
    // Above the top it scrolls back up.
    Post(WM_MOUSEMOVE, 0, PointAt(50, 2));
    Tick();
    EXPECT_EQ(l->TopRow, 3);
    Release(50, 2);
    EXPECT_EQ(CtlCaptureObject(), nullptr);
    // The top row has gone back to 3, but scrolling moved the view and not the current row, so row
    // 4 is what gets committed. The source stood at 1 before, so this is a change and the event
    // runs.
    EXPECT_EQ(Current(source), 4) << "the release committed the current row";
    EXPECT_EQ(StepsRun(), std::vector<int>{WhenClickedAt(when)});
    Tick();
    EXPECT_EQ(l->TopRow, 3) << "released: no more scrolling";
    pictest::ExpectPicture(cnvtest::PictureOf(0), "lists/list_view_after_drag");
}

// Here the real timer drives the scrolling: no Tick() is sent, and the test pumps messages itself
// until three steps have been made.
TEST_F(ListControlsTest, TheAutoScrollTimerTicksOnItsOwnEveryHundredMilliseconds) {
    Rows(ctltest::kCellA, 40);
    tScreen* root = OpenScreen(
        {{0, ListRecord(kCtlTypeListView, 10, kListTop, 200, 100, ctltest::kCellA, 0, 1)}});
    ASSERT_NE(root, nullptr);
    auto* view = Find<ListShellControl>(root, kCtlTypeListView);
    PaneListPart* l = ListOf(view);
    Press(50, kListTop + 3);
    Post(WM_MOUSEMOVE, 0, PointAt(50, 180));
    const auto start = std::chrono::steady_clock::now();
    // GetMessage blocks while the queue is empty. This second timer wakes the loop every 50 ms, so
    // the five-second limit is still checked if the scroll timer never ticks.
    const UINT_PTR guard = SetTimer(0, 0, 50, nullptr);
    while (l->TopRow < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        MSG msg;
        // Zero means WM_QUIT and a negative value an error; either would otherwise keep the loop
        // going with no valid message.
        if (GetMessage(&msg, 0, 0, 0) <= 0) break;
        DispatchMessage(&msg);
    }
    KillTimer(0, guard);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(l->TopRow, 4);
    // Three periods are nominally 300 ms. The bound is lower because the clock is read after the
    // move that started the timer, so part of the first period may already be over.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250)) << "three steps take three periods";
    Release(50, 180);
}

TEST_F(ListControlsTest, KeysMoveTheRowEnterCommitsSpaceFiresAndTabMovesOn) {
    const std::uint32_t first = Rows(ctltest::kCellA, 20);
    Rows(ctltest::kCellB, 5);
    // An action list holds pairs that begin with an event number and ends with 0, so this one has
    // entries for events 1 and 4. With the record's chosen event set to kWhenDouble, Enter and
    // Space run different entries and StepsRun can tell them apart.
    const int when = seg_.AddActions({1, 2, 4, 2, 0});
    tScreen* root =
        OpenScreen({{0, ListRecord(kCtlTypeListView, 10, kListTop, 200, 100, ctltest::kCellA, when,
                                   1, {{list_view_record::kChosenEvent, kWhenDouble}})},
                    {0, ListRecord(kCtlTypeListView, 10, 120, 200, 80, ctltest::kCellB, 0, 2)}});
    ASSERT_NE(root, nullptr);
    auto* view = Find<ListShellControl>(root, kCtlTypeListView);
    ASSERT_NE(view, nullptr);
    CtlSetFocus(view);
    ASSERT_EQ(CtlFocusObject(), view);
    KeyPress(VK_DOWN);
    KeyPress(VK_DOWN);
    EXPECT_EQ(ListOf(view)->CurrentRow, 3);
    EXPECT_EQ(Current(first), 1) << "moving does not choose";
    EXPECT_TRUE(StepsRun().empty());
    Post(WM_CHAR, '\r');
    EXPECT_EQ(Current(first), 3);
    const int chosen =
        static_cast<int>(ActionFind(static_cast<std::uint32_t>(when), 0, kWhenDouble));
    EXPECT_EQ(StepsRun(), std::vector<int>{chosen}) << "the record's chosen-row event";
    // The source already stands at row 3, so committing row 3 again changes nothing and no event
    // runs.
    Post(WM_CHAR, '\r');
    EXPECT_EQ(StepsRun().size(), 1u) << "the same row again chooses nothing";
    // Key down and key up are sent separately here, unlike KeyPress, to show which of the two
    // fires.
    Post(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(StepsRun().size(), 1u) << "Space fires on its release";
    Post(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(StepsRun().back(), WhenClickedAt(when));
    // Tab order 1 leads to 2, the second list. It has the same type, so the check is that the
    // focus left `view` and still rests on a list view.
    Post(WM_CHAR, '\t');
    EXPECT_NE(CtlFocusObject(), view);
    EXPECT_EQ(CtlFocusObject()->Type, kCtlTypeListView);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "lists/list_views_after_keys");
}

// With every pane slot taken the lists have no pane: they refuse the
// focus, a press takes nothing, keys only navigate.
TEST_F(ListControlsTest, AListWithoutAPaneRefusesTheFocusAndIgnoresTheMouse) {
    Rows(ctltest::kCellA, 20);
    std::vector<int> taken;
    // Takes panes until PaneCreate returns a negative slot. This must happen before the screen
    // opens, since the controls ask for their panes while opening.
    for (int slot = PaneCreate(0, 0, 10, 10, 5, nullptr); slot >= 0;
         slot = PaneCreate(0, 0, 10, 10, 5, nullptr))
        taken.push_back(slot);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kPaneSlots));
    const int when = seg_.AddActions({1, 2, 0});
    tScreen* root = OpenScreen(
        {{0, ListRecord(kCtlTypeListBox, 10, kListTop, 200, 80, ctltest::kCellA, when, 1)},
         {0, ListRecord(kCtlTypeListView, 10, 110, 200, 80, ctltest::kCellA, when, 2)}});
    ASSERT_NE(root, nullptr);
    for (int type : {kCtlTypeListBox, kCtlTypeListView}) {
        SCOPED_TRACE(type);
        auto* list = Find<ListShellControl>(root, type);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->PaneSlot, -1);
        EXPECT_EQ(CtlSetFocus(list), -1);
        const int y = list->Top + 20;
        Press(50, y);
        EXPECT_EQ(CtlCaptureObject(), nullptr);
        EXPECT_EQ(CtlFocusObject(), nullptr);
        // For a list that had captured the pointer, a move this far below would start
        // auto-scrolling. Without a pane there is no capture, so neither the move nor the release
        // may run a step.
        Post(WM_MOUSEMOVE, 0, PointAt(50, 300));
        Release(50, y);
        EXPECT_TRUE(StepsRun().empty());
    }
    for (int slot : taken)
        PaneDestroy(slot);
}

// ---- List box ----

// The list box's pane keeps check marks in the items of its selection
// variable's source: a click in the check column toggles one and chooses
// (event 1), a click on the text only moves the source, Space released
// toggles and fires event 1.
TEST_F(ListControlsTest, AListBoxChecksByItsColumnAndSpaceAndFiresOnAChoice) {
    const std::uint32_t rows = Rows(ctltest::kCellA, 12);
    // The marks live in a second source, apart from the rows shown: the first character of item n
    // is the check of row n, and "0" starts them all unchecked.
    const std::uint32_t checks = Rows(ctltest::kCellB, 12, "0");
    const int when = seg_.AddActions({1, 2, 0});
    tScreen* root =
        OpenScreen({{0, ListRecord(kCtlTypeListBox, 10, kListTop, 200, 100, ctltest::kCellA, when,
                                   1, {{list_box_record::kSelection, ctltest::kCellB}})}});
    ASSERT_NE(root, nullptr);
    auto* box = Find<ListShellControl>(root, kCtlTypeListBox);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(PaneAt(box->PaneSlot)->Kind, 1);
    // Reads the first character of item n in the marks source. ItemText gives the current item, so
    // the source is moved to n and then put back, or the test itself would disturb the selection.
    // The text is copied before the source moves again.
    auto check = [&](int n) {
        ListSource* s = LsrcFind(checks);
        const int at = s->dim(0).current;
        s->Goto(0, n);
        const std::string text(s->ItemText());
        s->Goto(0, at);
        return text.substr(0, 1);
    };
    // The middle of row n, for example 10 + 17 + 8 = 35 for row 2. It holds only while row 1 is at
    // the top.
    auto row_y = [](int n) { return kListTop + (n - 1) * kRowHeight + 8; };

    // Ten pixels from the left edge falls in the check column; the later clicks at 60 pixels fall
    // on the text.
    Press(10 + 10, row_y(2));
    Release(10 + 10, row_y(2));
    EXPECT_EQ(check(2), "1");
    EXPECT_EQ(Current(rows), 2);
    EXPECT_EQ(StepsRun(), std::vector<int>{WhenClickedAt(when)});
    Press(10 + 60, row_y(4));
    Release(10 + 60, row_y(4));
    EXPECT_EQ(check(4), "0");
    EXPECT_EQ(Current(rows), 4) << "the row was committed";
    EXPECT_EQ(StepsRun().size(), 1u) << "a plain commit chooses nothing";
    // Space acts on the current row, which the click before it left at row 4.
    Post(WM_KEYDOWN, VK_SPACE);
    Post(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(check(4), "1");
    EXPECT_EQ(StepsRun().size(), 2u) << "Space released fires event 1";
    // Dragged below its bottom it scrolls by the timer like the list view.
    Press(10 + 60, row_y(3));
    Post(WM_MOUSEMOVE, 0, PointAt(10 + 60, 160));
    Tick();
    Tick();
    // Two ticks take the top row from 1 to 3.
    EXPECT_EQ(PaneAt(box->PaneSlot)->list.TopRow, 3);
    Release(10 + 60, 160);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "lists/list_box_checks");
}

// ---- Tree view ----

class TreeViewTest : public ListControlsTest {
  protected:
    void TearDown() override {
        ListControlsTest::TearDown();
        if (cursor_ != 0) (void)TreeCursorFree(cursor_);
    }
    // Branches n1 and n2 of three leaves each, closed, under a cursor in
    // cell A.
    bool MakeTree() {
        // Any failure returns false at once. TearDown copes with a half-made tree because cursor_
        // stays 0 until the cursor exists.
        if (tree_.root == nullptr) return false;
        for (int b = 1; b <= 2; ++b) {
            const std::string branch = "n" + std::to_string(b);
            if (TreeAdd(tree_.root, "", branch.c_str(), kTreeNode, -1) < 0) return false;
            for (char leaf = 'a'; leaf <= 'c'; ++leaf)
                if (TreeAdd(tree_.root, branch.c_str(), (branch + leaf).c_str(), kTreeLeaf, -1) < 0)
                    return false;
        }
        cursor_ = TreeCursorCreate(TreeListHandle(tree_.root));
        SetCell(ctltest::kCellA, static_cast<int>(cursor_));
        return cursor_ != 0;
    }

    itest::MemoryTree tree_;
    std::uint32_t cursor_ = 0;
};

TEST_F(TreeViewTest, EnterOpensABranchAndOnALeafFiresEvent1) {
    ASSERT_TRUE(MakeTree());
    const int when = seg_.AddActions({1, 2, 0});
    namespace tv = tree_view_record;
    tScreen* root = OpenScreen({{0, ctltest::Record(kCtlTypeTreeView, tv::kLength,
                                                    {{tv::kX, 10},
                                                     {tv::kY, 10},
                                                     {tv::kWidth, 160},
                                                     {tv::kHeight, 120},
                                                     {tv::kVariable, ctltest::kCellA},
                                                     {tv::kEnabled, 1},
                                                     {tv::kTabOrder, 1},
                                                     {tv::kFocusable, 2},
                                                     {tv::kVisible, 2},
                                                     {tv::kAction, when}})}});
    ASSERT_NE(root, nullptr);
    auto* tree = Find<TreeViewControl>(root, kCtlTypeTreeView);
    ASSERT_NE(tree, nullptr);
    const PaneRecord* pane = PaneAt(tree->PaneSlot);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->Kind, 12);
    EXPECT_EQ(pane->X, 12) << "two pixels inside";
    EXPECT_EQ(pane->ItemCount, 2) << "two closed branches";
    // A press takes the focus.
    Press(30, 12 + 4);
    Release(30, 12 + 4);
    EXPECT_EQ(CtlFocusObject(), tree);
    Post(WM_CHAR, '\r');
    // ItemCount counts the rows on show, not the tree's nodes: the two branches plus the three
    // leaves of n1 make 5.
    EXPECT_EQ(pane->ItemCount, 5) << "Enter opened n1";
    EXPECT_TRUE(StepsRun().empty()) << "opening a branch is no choice";
    // Row 1 is n1 and row 2 its first leaf, n1a, so the next Enter meets a leaf and runs the
    // event.
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(pane->list.CurrentRow, 2);
    Post(WM_CHAR, '\r');
    EXPECT_EQ(StepsRun(), std::vector<int>{WhenClickedAt(when)}) << "Enter on a leaf";
    // A double click commits the row under the pointer and fires event 1.
    const int row3 = pane->Y + 2 * pane->list.RowHeight + 4;
    // Windows reports a double click as down, up, double click, up. The count of 2 afterwards
    // shows that the first click ran nothing and the double click ran one event.
    Press(40, row3);
    Release(40, row3);
    Post(WM_LBUTTONDBLCLK, 0, PointAt(40, row3));
    Release(40, row3);
    EXPECT_EQ(pane->list.CurrentRow, 3);
    EXPECT_EQ(StepsRun().size(), 2u);
    Post(WM_CHAR, '\t');
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "lists/tree_view_opened");
}

// ---- Multi-column list ----

struct Column {
    const char* caption;
    int mnemonic;  // position in the caption (from 1), 0 none
    int width;
    std::uint32_t source;  // variable
    int when;              // header WHEN list
};

// A multi-column record as the screen compiler lays it out: the fixed part,
// the column block and its padding byte.
Bytes ColumnRecord(std::initializer_list<ctltest::Set> fields,
                   std::initializer_list<Column> columns) {
    namespace mc = multi_column_record;
    // The first byte is a placeholder for the block's length, filled in once the columns are
    // written. It is a single byte, so the whole block must stay within 255. Three columns with
    // four-letter captions take 2 + 3 * 19 = 59.
    Bytes block{0, static_cast<std::uint8_t>(columns.size())};
    for (const Column& c : columns) {
        const std::string text(c.caption);
        // One more than the caption's characters, so "Name" gives 5: as many bytes as the mnemonic
        // position and the text take together.
        block.push_back(static_cast<std::uint8_t>(text.size() + 1));
        block.push_back(static_cast<std::uint8_t>(c.mnemonic));
        block.insert(block.end(), text.begin(), text.end());
        scrtest::Put16(&block, c.width);
        block.push_back(1);
        scrtest::Put32(&block, c.source);
        scrtest::Put32(&block, 0);
        scrtest::Put16(&block, c.when);
    }
    block[0] = static_cast<std::uint8_t>(block.size());
    // The fixed part is cut off exactly where the block length field lies, so the block's first
    // byte lands on that field.
    Bytes r = ctltest::Record(kCtlTypeColumnList, mc::kBlockLength.offset, fields);
    r.insert(r.end(), block.begin(), block.end());
    r.push_back(0);
    return r;
}

class ColumnListTest : public ListControlsTest {
  protected:
    static constexpr int kLeft = 10, kTop = 10;
    // 10 + 16 + 4 - 1 = 29, the header's last pixel line; the rows begin at 30.
    static constexpr int kHeaderBottom =
        kTop + 16 + 4 - 1;  // the font's line and the cell's border

    // Opens a list of three columns, each over its own source of 30 rows. The Name and Size
    // headers get separate action lists, so a test can see which header ran. A caller's `action`
    // must already be in seg_, because this call builds the segment.
    ColumnListControl* OpenColumns(int action = 0) {
        Rows(ctltest::kCellA, 30);
        Rows(ctltest::kCellB, 30, "size of ");
        Rows(ctltest::kCellC, 30, "kind ");
        name_when_ = seg_.AddActions({1, 2, 0});
        size_when_ = seg_.AddActions({1, 9, 0});
        namespace mc = multi_column_record;
        tScreen* root = OpenScreen({{0, ColumnRecord({{mc::kX, kLeft},
                                                      {mc::kY, kTop},
                                                      {mc::kWidth, 240},
                                                      {mc::kHeight, 150},
                                                      {mc::kTabStop, 2},
                                                      {mc::kTabOrder, 1},
                                                      {mc::kDisable, 1},
                                                      {mc::kVScroll, 2},
                                                      {mc::kAction, action}},
                                                     {{"Name", 1, 80, ctltest::kCellA, name_when_},
                                                      {"Size", 1, 60, ctltest::kCellB, size_when_},
                                                      {"Kind", 0, 50, ctltest::kCellC, 0}})}});
        if (root == nullptr) return nullptr;
        return Find<ColumnListControl>(root, kCtlTypeColumnList);
    }
    static int Hover(int x, int y) {
        Post(WM_MOUSEMOVE, 0, PointAt(x, y));
        return CnvCursorNumber();
    }

    int name_when_ = 0, size_when_ = 0;
};

TEST_F(ColumnListTest, TheRecordGivesColumnsLaidOutUnderTheHeader) {
    ColumnListControl* l = OpenColumns();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->columns.size(), 3u);
    EXPECT_EQ(l->header_bottom, kHeaderBottom);
    // Each column starts where the one before ends: 10, then 10 + 80 = 90, then 90 + 60 = 150. The
    // widths add up to 190, less than the control's 240.
    const int lefts[] = {kLeft, kLeft + 80, kLeft + 140};
    const int widths[] = {80, 60, 50};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ListColumn& c = l->columns[i];
        EXPECT_EQ(c.left, lefts[i]);
        EXPECT_EQ(c.width, widths[i]);
        const PaneRecord* p = PaneAt(c.pane);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Kind, 9);
        EXPECT_EQ(p->X, lefts[i]);
        EXPECT_EQ(p->Y, kHeaderBottom + 1);
        EXPECT_EQ(p->Width, widths[i]);
    }
    EXPECT_EQ(l->total_width, 190);
    const PaneRecord* rows = PaneAt(l->PaneSlot);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->Kind, 11);
    EXPECT_EQ(rows->Y, kHeaderBottom + 1);
    EXPECT_EQ(rows->Y + rows->Height - 1, l->Bottom);
}

TEST_F(ColumnListTest, TheHoverShowsTheResizeCursorsNearADividerOnly) {
    ColumnListControl* l = OpenColumns();
    ASSERT_NE(l, nullptr);
    const struct {
        int x, y, cursor;
    } rows[] = {
        {kLeft + 40, kTop + 5, 1},                    // inside a header cell
        {kLeft + 79, kTop + 5, kColumnCursorResize},  // on the right edge
        {kLeft + 74, kTop + 5, kColumnCursorResize},  // 5 pixels left of it
        {kLeft + 73, kTop + 5, 1},                    // 6 pixels left: no longer
        {kLeft + 80, kTop + 5, 1},                    // the next column's first pixel
        {kLeft + 79, kTop + 60, 1},                   // the rows
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(Hover(row.x, row.y), row.cursor);
        // The tip's place depends on the control and not on the cell: it is the same for a point
        // over Name and for the first pixel of Size.
        if (row.y < kHeaderBottom) {
            EXPECT_EQ(CtlTip().object, l->Handle) << "over the header the tip is armed";
            EXPECT_EQ(CtlTip().x, kLeft + 25);
            EXPECT_EQ(CtlTip().y, kHeaderBottom + 2);
        }
    }
    EXPECT_EQ(CtlCaptureObject(), l) << "the hover keeps the pointer";
    // The control spans 240 pixels from x = 10, so 280 is outside it. Holding the capture is how
    // the list gets to see this move and can let go.
    EXPECT_EQ(Hover(280, 200), 1);
    EXPECT_EQ(CtlCaptureObject(), nullptr) << "leaving lets it go";
}

TEST_F(ColumnListTest, DraggingADividerSetsTheWidthToThePointerLessTheColumnsLeft) {
    ColumnListControl* l = OpenColumns();
    ASSERT_NE(l, nullptr);
    const int below = kHeaderBottom + 40;
    // A pixel among the rows, where the drag line will pass. It is compared later to show that the
    // line appears and that what it covered comes back.
    const std::uint32_t before = cnvtest::Pixel(0, kLeft + 120, below);
    Hover(kLeft + 78, kTop + 5);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 78, kTop + 5));
    // The index of the column whose right edge is held, so 0 is Name.
    EXPECT_EQ(l->resizing, 0);
    Post(WM_MOUSEMOVE, 0, PointAt(kLeft + 120, kTop + 5));
    EXPECT_EQ(l->strip_x, kLeft + 120);
    EXPECT_NE(cnvtest::Pixel(0, kLeft + 120, below), before) << "the line is drawn";
    Post(WM_MOUSEMOVE, 0, PointAt(0, kTop + 5));
    EXPECT_EQ(l->strip_x, kLeft) << "never left of the column's left edge";
    EXPECT_EQ(cnvtest::Pixel(0, kLeft + 120, below), before) << "the strip was put back";
    // The width is the pointer's x less the column's left: 120 - 10 = 110. The grip point does not
    // count: the drag began at 78 and moved 32, yet the result is not 80 + 32 = 112.
    Post(WM_MOUSEMOVE, 0, PointAt(kLeft + 110, kTop + 5));
    Release(kLeft + 110, kTop + 5);
    EXPECT_EQ(l->strip_x, -1);
    EXPECT_EQ(l->columns[0].width, 110);
    EXPECT_EQ(l->columns[1].left, kLeft + 110);
    EXPECT_EQ(PaneAt(l->columns[1].pane)->X, kLeft + 110);
    EXPECT_TRUE(StepsRun().empty()) << "a resize runs no event";
    pictest::ExpectPicture(cnvtest::PictureOf(0), "lists/columns_after_resize");
    // Dragged past its own left edge the column shrinks to nothing.
    Hover(kLeft + 108, kTop + 5);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 108, kTop + 5));
    Post(WM_MOUSEMOVE, 0, PointAt(2, kTop + 5));
    Release(kLeft, kTop + 5);
    EXPECT_EQ(l->columns[0].width, 0);
    EXPECT_EQ(l->columns[1].left, kLeft);
}

TEST_F(ColumnListTest, AReleaseOnAHeaderRunsItsColumnsEventAndOnARowTheListsEvent3) {
    const int action = seg_.AddActions({3, 5, 0});
    ColumnListControl* l = OpenColumns(action);
    ASSERT_NE(l, nullptr);
    // 100 lies in the Size column, which covers 80 to 139 from the left, and is far from both
    // dividers, so the press counts as a click and not as a resize.
    Hover(kLeft + 100, kTop + 5);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 100, kTop + 5));
    Release(kLeft + 100, kTop + 5);
    EXPECT_EQ(StepsRun(), std::vector<int>{WhenClickedAt(size_when_)});
    // Pressed on one cell, released on another: nothing.
    Hover(kLeft + 20, kTop + 5);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 20, kTop + 5));
    Post(WM_MOUSEMOVE, 0, PointAt(kLeft + 100, kTop + 5));
    Release(kLeft + 100, kTop + 5);
    EXPECT_EQ(StepsRun().size(), 1u);
    // Released outside: nothing either.
    Hover(kLeft + 20, kTop + 5);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 20, kTop + 5));
    Post(WM_MOUSEMOVE, 0, PointAt(290, 210));
    Release(290, 210);
    EXPECT_EQ(StepsRun().size(), 1u);
    EXPECT_EQ(CnvCursorNumber(), 1);
    // A row: the list's own event 3.
    Hover(kLeft + 20, kHeaderBottom + 30);
    Post(WM_LBUTTONDOWN, 0, PointAt(kLeft + 20, kHeaderBottom + 30));
    Release(kLeft + 20, kHeaderBottom + 30);
    ASSERT_EQ(StepsRun().size(), 2u);
    EXPECT_EQ(StepsRun()[1],
              static_cast<int>(ActionFind(static_cast<std::uint32_t>(action), 0, 3)));
    // The caption's mnemonic: Alt+N runs the Name column's header event.
    const LPARAM alt = LPARAM{1} << 29;
    Post(WM_SYSCHAR, 'n', alt | 1);
    ASSERT_EQ(StepsRun().size(), 3u);
    EXPECT_EQ(StepsRun()[2], WhenClickedAt(name_when_));
}

}  // namespace
