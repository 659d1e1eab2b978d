// The derived list panes driven by keys and the pointer through the
// program's own window procedure (headless), over real list sources: the
// list box's check column, whose checks are written into a check source's
// items; the multi-column row area painted across its owner's column panes;
// and the tree view's outline of a real tree store through a tree cursor.
// Pictures are compared with their fixtures.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "interface/controls/check_box.h"
#include "interface/controls/control_common.h"
#include "interface/lists/tree_cursor.h"
#include "interface/panes/list_panes_derived.h"
#include "interface/panes/pane_builders.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/memory_tree.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"
#include "runtime/startup/startup.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

constexpr int kTop = 10;
constexpr int kLeft = 10;
constexpr int kRowHeight = 17;      // the built-in font's 16 + 1
constexpr int kTreeRowHeight = 18;  // 16 + 2

LPARAM At(int x, int y) {
    return ctltest::PointAt(x, y);
}

// A record list of these texts in a memory store.
RecList* TextRows(const std::vector<std::string>& texts) {
    RecList* list = RecListCreateInMemory(0);
    for (const std::string& t : texts)
        if (list == nullptr || RecListAppend(list, t.data(), static_cast<int>(t.size()), nullptr))
            break;
    return list;
}

// A multi-column list's stand-in: its columns and the first column shown.
struct ColumnsHost : panetest::PaneHost, PaneColumnOwner {
    int PaneColumnCount() const override { return static_cast<int>(columns.size()); }
    PaneColumn PaneColumnAt(int i) const override { return columns[static_cast<std::size_t>(i)]; }
    int PaneColumnsWidth() const override {
        int total = 0;
        for (const PaneColumn& c : columns)
            total += c.width;
        return total;
    }
    void PaneSetFirstColumn(int column) override { first_column = column; }
    std::vector<PaneColumn> columns;
    int first_column = -1;
};

// A tree view's stand-in: its three node images.
std::array<ctltest::Bytes, 3>& NodeImages() {
    static std::array<ctltest::Bytes, 3> images;
    return images;
}
struct TreeHost : panetest::PaneHost, PaneTreeOwner {
    std::span<const std::uint8_t> PaneNodeImageOf(PaneNodeImage which) const override {
        return NodeImages()[static_cast<std::size_t>(which)];
    }
};

class DerivedPanesTest : public ctltest::ControlScreens {
  protected:
    DerivedPanesTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallDerivedKinds();
        NodeImages() = {};
    }
    void TearDown() override {
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
        PaneResetForTest();
        for (std::uint32_t s : sources_)
            LsrcFree(s);
        if (cursor_ != 0) (void)TreeCursorFree(cursor_);
        tree_.reset();
    }
    static void Post(UINT msg, WPARAM w, LPARAM l = 1) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        panetest::PumpMessages();
    }
    static void Click(int x, int y) {
        Post(WM_LBUTTONDOWN, 0, At(x, y));
        Post(WM_LBUTTONUP, 0, At(x, y));
    }
    // The main screen, 260 x 220, current; the segment may hold more.
    tScreen* OpenMain() {
        seg_.AddScreen("main", scrtest::Description({.width = 260, .height = 220, .kind = 4}, {}));
        seg_.Build();
        return Open(seg_, 0);
    }
    std::uint32_t Source(RecList* list) {
        const std::uint32_t s = panetest::OwnedRows(list);
        sources_.push_back(s);
        return s;
    }
    // A list box pane of `n` numbered rows (cell A names their source) whose
    // check source holds `checks`; nullptr when it cannot be made.
    panetest::PaneHost* CheckedListBox(tScreen* root, int n, RecList* checks,
                                       std::uint32_t* row_source, std::uint32_t* check_source) {
        *row_source = Source(panetest::NumberedRows(n));
        *check_source = Source(checks);
        SetCell(ctltest::kCellA, static_cast<int>(*row_source));
        panetest::PaneHost* host =
            panetest::MakePaneHost(root, kLeft, kTop, 200, 100, ctltest::kCellA, 1);
        if (host != nullptr) PaneSetMultiSelect(host->PaneSlot, *check_source);
        return host;
    }
    int RowY(const PaneRecord* p, int n, int height) const {
        return p->Y + (n - p->list.TopRow) * height + height / 2;
    }

    scrtest::Segment seg_;
    std::vector<std::uint32_t> sources_;
    std::unique_ptr<itest::MemoryTree> tree_;
    std::uint32_t cursor_ = 0;
};

// ---- Kind 1 ----

TEST_F(DerivedPanesTest, TheListBoxChecksBySpaceReleaseAndByAClickInItsColumn) {
    // The check-box bitmaps of the interface preferences (bytes 132, 134).
    seg_.AddEntry(kSelBitmaps, "checkoff",
                  ctltest::Image({"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#",
                                  "#######"}));
    seg_.AddEntry(kSelBitmaps, "checkon",
                  ctltest::Image({"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#",
                                  "#######"}));
    seg_.AddScreen("main", scrtest::Description({.width = 260, .height = 220, .kind = 4}, {}));
    seg_.Build();
    // A bitmap's handle depends on its own list alone: the preferences
    // added now name them.
    ctltest::Bytes prefs(140, 0);
    le::Put16(&prefs[kPrefCheckOff], static_cast<std::uint16_t>(seg_.Handle(kSelBitmaps, 0)));
    le::Put16(&prefs[kPrefCheckOn], static_cast<std::uint16_t>(seg_.Handle(kSelBitmaps, 1)));
    seg_.AddEntry(kSelPreferences, "prefs", prefs);
    seg_.Build();
    RtState().preferences = SegFindNameHandle(kSelPreferences, "prefs");
    ASSERT_FALSE(CtlPreferenceBitmap(kPrefCheckOn).empty());
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);

    RecList* checks = TextRows({"0", "1", "0", "0", "0x", "1", "", "0"});
    std::uint32_t row_source = 0, check_source = 0;
    panetest::PaneHost* host = CheckedListBox(root, 8, checks, &row_source, &check_source);
    ASSERT_NE(host, nullptr);
    const PaneRecord* pane = PaneAt(host->PaneSlot);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->list.TextIndent, kPaneCheckColumn);
    EXPECT_EQ(pane->list.CurrentRow, 1);
    EXPECT_EQ(pane->list.Marks, nullptr) << "a list box takes a check source, not marks";
    CtlSetFocus(host);
    ScrRedraw(0);

    auto check = [&](int n) { return panetest::RowText(checks, n); };
    // Space pressed reports 3 and changes nothing; released, it checks.
    Post(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(host->last_exit, kPaneExitSpaceDown);
    EXPECT_EQ(check(1), "0");
    Post(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(host->last_exit, kPaneExitSpaceUp);
    EXPECT_EQ(check(1), "1");
    // Other keys move the rows as the base list does.
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(host->last_exit, kPaneExitChanged);
    EXPECT_EQ(pane->list.CurrentRow, 2);

    // A click in the column toggles and commits (5); further right it only
    // commits the row, reporting 1.
    Click(kLeft + 10, RowY(pane, 3, kRowHeight));
    EXPECT_EQ(check(3), "1");
    EXPECT_EQ(host->commits, 1);
    EXPECT_EQ(LsrcFind(row_source)->dim(0).current, 3);
    Click(kLeft + 40, RowY(pane, 5, kRowHeight));
    EXPECT_EQ(check(5), "0x");
    EXPECT_EQ(host->commits, 1) << "the list box reports 1 for a plain commit";
    EXPECT_EQ(LsrcFind(row_source)->dim(0).current, 5) << "but the row was committed";
    EXPECT_EQ(LsrcFind(check_source)->dim(0).current, 1) << "the check source stays put";
    Click(kLeft + 10, RowY(pane, 7, kRowHeight));
    EXPECT_EQ(check(7), "") << "an empty item cannot be checked";
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/list_box_checks");
}

// Without check-box bitmaps in the preferences the rows show the check box
// control's own box: marked on a checked row, empty on an unchecked one,
// none where the item holds no check.
TEST_F(DerivedPanesTest, TheListBoxDrawsItsOwnChecksWithoutBitmaps) {
    tScreen* root = OpenMain();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(CtlPreferenceBitmap(kPrefCheckOff).empty());
    std::uint32_t row_source = 0, check_source = 0;
    panetest::PaneHost* host =
        CheckedListBox(root, 3, TextRows({"1", "0", ""}), &row_source, &check_source);
    ASSERT_NE(host, nullptr);
    const PaneRecord* pane = PaneAt(host->PaneSlot);
    ASSERT_NE(pane, nullptr);
    ScrRedraw(0);
    const host::Picture shown = cnvtest::PictureOf(0);
    auto at = [&](int x, int y) {
        return shown.pixels[static_cast<std::size_t>(y * shown.width + x)];
    };
    // The middle of each row's box, and a corner of its frame.
    const int x = pane->X + 2 + kCheckBoxSide / 2;
    auto middle = [&](int n) { return at(x, RowY(pane, n, kRowHeight)); };
    auto frame = [&](int n) { return at(pane->X + 2, RowY(pane, n, kRowHeight)); };
    EXPECT_NE(middle(1), middle(2)) << "the checked row's box holds its mark";
    EXPECT_NE(frame(2), middle(2)) << "the unchecked row has a box";
    EXPECT_EQ(frame(3), at(pane->X + 2, RowY(pane, 3, kRowHeight) + 4)) << "no check, no box";
    pictest::ExpectPicture(shown, "panes/list_box_plain_checks");
}

// ---- Kind 11 ----

TEST_F(DerivedPanesTest, ColumnsPaintEachRowAcrossTheOwnersColumnPanes) {
    tScreen* root = OpenMain();
    ASSERT_NE(root, nullptr);
    SetCell(ctltest::kCellA, static_cast<int>(Source(panetest::NumberedRows(20, "1"))));
    auto* host =
        panetest::MakePaneHost<ColumnsHost>(root, kLeft, kTop, 230, 100, ctltest::kCellA, 11);
    ASSERT_NE(host, nullptr);
    const int area = host->PaneSlot;
    // Columns at x 10 (60 wide), 70 (8: too narrow), 78 (60, hidden), 138
    // (60), and one of width 0.
    const struct {
        int x, width, shown;
        const char* text;
    } columns[] = {{10, 60, 1, "left"},
                   {70, 8, 1, "narrow"},
                   {78, 60, 0, "hidden"},
                   {138, 60, 1, "right"},
                   {198, 0, 1, "none"}};
    for (const auto& c : columns) {
        std::vector<std::string> texts;
        for (int i = 1; i <= 20; ++i)
            texts.push_back(std::string(c.text) + std::to_string(i));
        const int slot =
            PaneCreateWithSource(c.x, kTop, c.width, 100, 9, host, {0, Source(TextRows(texts))});
        ASSERT_GE(slot, 0);
        PaneSetFont(slot, 0, 0, 0);
        host->columns.push_back({c.width, c.shown, slot});
    }
    PaneReload(area);
    for (const PaneColumn& c : host->columns)
        EXPECT_EQ(PaneAt(c.pane)->ItemCount, 20) << "reload gives the columns the row count";
    CtlSetFocus(host);
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(PaneAt(area)->list.CurrentRow, 2);
    ScrRedraw(0);
    const host::Picture picture = cnvtest::PictureOf(0);
    pictest::ExpectPicture(picture, "panes/columns");

    // Row 3 (not current): the narrow and the hidden column show the row's
    // fill alone; the painted ones show their texts.
    const int top = kTop + 2 * kRowHeight;
    auto plain = [&](int left, int right) {
        const std::uint32_t fill = pictest::At(picture, left, top);
        for (int y = top; y < top + kRowHeight; ++y)
            for (int x = left; x < right; ++x)
                if (pictest::At(picture, x, y) != fill) return false;
        return true;
    };
    EXPECT_FALSE(plain(10, 70)) << "the first column's text";
    EXPECT_TRUE(plain(70, 138)) << "narrow and hidden columns are not painted";
    EXPECT_FALSE(plain(138, 198)) << "the last column's text";
    EXPECT_EQ(pictest::At(picture, 100, top), pictest::At(picture, 12, top))
        << "the row fill covers the unpainted columns";

    // Marks, once enabled, are the columns' marks too.
    PaneSetMultiSelect(area, sources_[0]);
    const PaneRecord* pane = PaneAt(area);
    ASSERT_NE(pane->list.Marks, nullptr);
    auto shared = [&] {
        for (const PaneColumn& c : host->columns)
            if ((PaneAt(c.pane)->list.Marks == pane->list.Marks) != (c.width > 0)) return false;
        return true;
    };
    EXPECT_TRUE(shared()) << "every column of some width shares the marks";
    PaneListCommand(area, 2);
    EXPECT_TRUE(shared()) << "again after a reload";

    // The horizontal bar makes its position - 1 the first column shown.
    tScreen* scroll = CtlMakeScrollArea(host, root, 1, kBuilderHBar, 0);
    ASSERT_NE(scroll, nullptr);
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(scroll->HScroll));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(pane->list.HBar, bar->Handle);
    ScrRedraw(0);
    EXPECT_EQ(pane->list.MaxTextWidth, 60 + 8 + 60 + 60) << "the columns' width";
    Click(bar->geometry.track_end + 4, bar->Top + 8);  // the right arrow
    EXPECT_EQ(bar->position, 2);
    EXPECT_EQ(host->first_column, 1);
}

// ---- Kind 12 ----

class TreePaneTest : public DerivedPanesTest {
  protected:
    // Branches n1..n3, each with leaves n<i>a..n<i>i, all expanded: 30
    // visible nodes. The host's pane shows 10 full rows.
    tScreen* OpenTree(bool images) {
        tree_ = std::make_unique<itest::MemoryTree>();
        RecList* tree = tree_->root;
        if (tree == nullptr) return nullptr;
        for (int b = 1; b <= 3; ++b) {
            const std::string branch = "n" + std::to_string(b);
            if (TreeAdd(tree, "", branch.c_str(), kTreeNode, -1) < 0) return nullptr;
            for (char leaf = 'a'; leaf <= 'i'; ++leaf)
                if (TreeAdd(tree, branch.c_str(), (branch + leaf).c_str(), kTreeLeaf, -1) < 0)
                    return nullptr;
        }
        cursor_ = TreeCursorCreate(TreeListHandle(tree));
        TreeCursor* c = TreeCursorUse(cursor_);
        if (c == nullptr || c->Reset() != 0) return nullptr;
        while (c->Next(false) == 0)
            if (c->kind() == kTreeNode) c->SetExpanded(true);
        if (images) {
            NodeImages()[0] = ctltest::Image({"########", "#......#", "#......#", "#.####.#",
                                              "#......#", "#......#", "########"});
            NodeImages()[1] = ctltest::Image({"########", "#......#", "#..##..#", "#.####.#",
                                              "#..##..#", "#......#", "########"});
            NodeImages()[2] = ctltest::Image({"....", ".##.", ".##.", "...."});
        }
        tScreen* root = OpenMain();
        if (root == nullptr) return nullptr;
        SetCell(ctltest::kCellA, static_cast<int>(cursor_));
        host_ = panetest::MakePaneHost<TreeHost>(root, kLeft, kTop, 200, 10 * kTreeRowHeight,
                                                 ctltest::kCellA, 12);
        if (host_ == nullptr || PaneAt(host_->PaneSlot) == nullptr) return nullptr;
        PaneReload(host_->PaneSlot);
        CtlSetFocus(host_);
        ScrRedraw(0);
        return root;
    }
    const PaneRecord* Pane() const { return PaneAt(host_->PaneSlot); }
    const std::string& CursorName() { return TreeCursorUse(cursor_)->name(); }

    TreeHost* host_ = nullptr;
};

TEST_F(TreePaneTest, KeysWalkTheOutlineAPageAtATime) {
    ASSERT_NE(OpenTree(false), nullptr);
    const PaneRecord* p = Pane();
    EXPECT_EQ(p->ItemCount, 30);
    EXPECT_EQ(p->list.RowHeight, kTreeRowHeight);
    EXPECT_EQ(p->list.FullRows, 10);
    EXPECT_EQ(p->list.CurrentRow, 1);
    const struct {
        WPARAM vk;
        int current, top, exit;
        const char* node;  // where the cursor stands afterwards
    } rows[] = {
        {VK_NEXT, 10, 1, 5, "n1i"},    // the top of the page: to its bottom, no scroll
        {VK_NEXT, 19, 10, 5, "n2h"},   // the old row becomes the top
        {VK_PRIOR, 10, 10, 5, "n1i"},  // from the page's bottom to its top
        {VK_PRIOR, 1, 1, 5, "n1"},     // less than a page above: the first row
        {VK_UP, 1, 1, 1, "n1"},        // nothing above the first row
        {VK_DOWN, 2, 1, 5, "n1a"},    {VK_END, 30, 21, 5, "n3i"}, {VK_DOWN, 30, 21, 1, "n3i"},
        {VK_NEXT, 30, 21, 5, "n3i"},  {VK_HOME, 1, 1, 5, "n1"},   {VK_LEFT, 1, 1, 8, "n1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.vk);
        Post(WM_KEYDOWN, row.vk);
        EXPECT_EQ(p->list.CurrentRow, row.current);
        EXPECT_EQ(p->list.TopRow, row.top);
        EXPECT_EQ(host_->last_exit, row.exit);
        EXPECT_EQ(CursorName(), row.node);
    }
    Post(WM_KEYDOWN, VK_SHIFT);
    Post(WM_CHAR, '\t');
    EXPECT_EQ(host_->last_exit, kPaneExitShiftTab);
    Post(WM_KEYUP, VK_SHIFT);
}

TEST_F(TreePaneTest, EnterOpensAndClosesBranchesAndReachesTheOwnerOnLeaves) {
    ASSERT_NE(OpenTree(false), nullptr);
    const PaneRecord* p = Pane();
    Post(WM_KEYDOWN, VK_DOWN);
    Post(WM_CHAR, '\r');
    EXPECT_EQ(host_->last_exit, kPaneExitEnter) << "a leaf";
    EXPECT_EQ(p->ItemCount, 30);
    Post(WM_KEYDOWN, VK_UP);
    Post(WM_CHAR, '\r');
    EXPECT_EQ(host_->last_exit, kPaneExitHandled);
    EXPECT_EQ(p->ItemCount, 21) << "n1's nine leaves are hidden";
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(CursorName(), "n2") << "the next visible node";
    Post(WM_CHAR, '\r');
    EXPECT_EQ(p->ItemCount, 12);
    EXPECT_EQ(p->list.FullRows, 10);
    Post(WM_KEYDOWN, VK_END);
    EXPECT_EQ(p->list.CurrentRow, 12);
    EXPECT_EQ(CursorName(), "n3i");
    Post(WM_KEYDOWN, VK_HOME);
    Post(WM_CHAR, '\r');
    EXPECT_EQ(p->ItemCount, 21);
}

TEST_F(TreePaneTest, TheImageOfANodeTogglesItAndAClickElsewhereCommitsTheRow) {
    ASSERT_NE(OpenTree(true), nullptr);
    const PaneRecord* p = Pane();
    EXPECT_EQ(p->list.RowHeight, kTreeRowHeight) << "the font's 16 is taller than the images";
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/tree_outline");

    // A click on row 11 (n2)'s image closes it; its text only commits.
    Post(WM_KEYDOWN, VK_NEXT);
    Post(WM_KEYDOWN, VK_NEXT);
    ASSERT_EQ(p->list.TopRow, 10);
    Click(kLeft + 3, RowY(p, 11, kTreeRowHeight));
    EXPECT_EQ(p->ItemCount, 21);
    EXPECT_EQ(p->list.CurrentRow, 11);
    Click(kLeft + 40, RowY(p, 12, kTreeRowHeight));
    EXPECT_EQ(p->ItemCount, 21);
    EXPECT_EQ(p->list.CurrentRow, 12);
    EXPECT_EQ(host_->commits, 1);
    EXPECT_EQ(CursorName(), "n3") << "the commit leaves the cursor on the row";
    // A leaf's image (level 2) opens nothing.
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(CursorName(), "n3a");
    Click(kLeft + 10 + 1, RowY(p, p->list.CurrentRow, kTreeRowHeight));
    EXPECT_EQ(p->ItemCount, 21);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/tree_after_clicks");
}

TEST_F(TreePaneTest, APaneLowerThanARowPagesByOneRowWithinTheTree) {
    ASSERT_NE(OpenTree(false), nullptr);
    PaneMove(host_->PaneSlot, 0, 0, 0, kTreeRowHeight - 4);
    const PaneRecord* p = Pane();
    ASSERT_EQ(p->list.FullRows, 0);
    for (WPARAM vk : {VK_END, VK_PRIOR, VK_PRIOR, VK_NEXT, VK_HOME, VK_NEXT, VK_NEXT}) {
        SCOPED_TRACE(vk);
        Post(WM_KEYDOWN, vk);
        EXPECT_GE(p->list.CurrentRow, 1);
        EXPECT_LE(p->list.CurrentRow, p->ItemCount);
        EXPECT_LE(p->list.TopRow, p->ItemCount);
        EXPECT_EQ(p->list.TopRow, p->list.CurrentRow) << "the one row shown is the current one";
    }
}

TEST_F(TreePaneTest, ATreeFreedUnderThePaneLeavesItEmpty) {
    ASSERT_NE(OpenTree(false), nullptr);
    ASSERT_EQ(TreeCursorFree(cursor_), 0);
    cursor_ = 0;
    const int slot = host_->PaneSlot;
    EXPECT_EQ(PaneKey(slot), kPaneExitUnused) << "a pane without source";
    ScrRedraw(0);
    PaneReload(slot);
    PaneCallListSlot62(slot);
    EXPECT_EQ(Pane()->ItemCount, 30) << "nothing was read since";
}

}  // namespace
