// The base list pane over a record-list source of many rows, driven by
// keys, the pointer and its scroll bar through the program's own window
// procedure (headless); its layout rules; and multiple selection, whose
// marks are written into the items' first characters. Pictures are
// compared with their fixtures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/kernel/message_queue.h"
#include "interface/panes/pane_builders.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

constexpr int kManyRows = 10000;
constexpr int kRowHeight = 17;  // the built-in font's 16 + 1
constexpr int kPaneTop = 10;

LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// A million numbered rows made by C++ code, counting the rows it was asked
// for.
class CountingRows : public ListSource {
  public:
    explicit CountingRows(std::int32_t n) : ListSource(kLsrcNumbered) {
        dim_[0].count = n;
        dim_[0].current = 1;
    }
    std::string_view ItemText() override {
        ++texts;
        text_ = "row " + std::to_string(dim_[0].current);
        return text_;
    }
    int texts = 0;

  private:
    std::string text_;
};

class ListPaneTest : public ctltest::ControlScreens {
  protected:
    ListPaneTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        PaneResetForTest();
        PaneInstallBaseKinds();
    }
    void TearDown() override {
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
        PaneResetForTest();
        if (source_ != 0) LsrcFree(source_);
    }
    static void Post(UINT msg, WPARAM w, LPARAM l = 1) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        panetest::PumpMessages();
    }
    static void Click(int x, int y) {
        Post(WM_LBUTTONDOWN, 0, At(x, y));
        Post(WM_LBUTTONUP, 0, At(x, y));
    }
    // The y of row n's middle.
    int RowY(int n) const { return kPaneTop + (n - L()->TopRow) * kRowHeight + 8; }

    // The main screen (240 x 200) with a host of a kind-5 pane at (10, 10),
    // 200 x 100, over n rows (each after `mark`), focused.
    bool OpenList(int n, const char* mark = "") {
        seg_.AddScreen("main", scrtest::Description({.width = 240, .height = 200, .kind = 4}, {}));
        seg_.Build();
        root_ = Open(seg_, 0);
        if (root_ == nullptr) return false;
        list_ = panetest::NumberedRows(n, mark);
        source_ = panetest::OwnedRows(list_);
        SetCell(ctltest::kCellA, static_cast<int>(source_));
        host_ = panetest::MakePaneHost(root_, 10, kPaneTop, 200, 100, ctltest::kCellA);
        if (host_ == nullptr || PaneAt(host_->PaneSlot) == nullptr) return false;
        CtlSetFocus(host_);
        ScrRedraw(0);
        return true;
    }
    PaneRecord* Pane() const { return PaneAt(host_->PaneSlot); }
    PaneListPart* L() const { return &Pane()->list; }
    int SourceItem() const { return LsrcFind(source_)->dim(0).current; }

    scrtest::Segment seg_;
    tScreen* root_ = nullptr;
    panetest::PaneHost* host_ = nullptr;
    RecList* list_ = nullptr;
    std::uint32_t source_ = 0;
};

TEST_F(ListPaneTest, LayoutCountsFullAndVisibleRowsAndKeepsTheLastPageFull) {
    ASSERT_TRUE(OpenList(20));
    PaneSelect(host_->PaneSlot);
    const struct {
        int height, row_height, items, top;
        int full, visible, top_after;
    } rows[] = {
        {100, 16, 20, 1, 6, 7, 1},    // 100 / 16 = 6 rows and a part
        {100, 16, 3, 1, 3, 3, 1},     // fewer items than rows
        {96, 16, 20, 1, 6, 6, 1},     // no partial row
        {100, 16, 20, 18, 6, 7, 15},  // the last page stays full
        {100, 16, 8, 6, 6, 7, 3},     // items deleted after scrolling to the end
        {100, 0, 20, 4, 0, 0, 4},     // no row height yet
        {100, 16, 0, 1, 0, 0, 1},     // an empty list
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.height) + " " + std::to_string(row.items) + " " +
                     std::to_string(row.top));
        Pane()->Height = row.height;
        Pane()->ItemCount = row.items;
        L()->RowHeight = row.row_height;
        L()->TopRow = row.top;
        PaneListLayout();
        EXPECT_EQ(L()->FullRows, row.full);
        EXPECT_EQ(L()->VisibleRows, row.visible);
        EXPECT_EQ(L()->TopRow, row.top_after);
    }
}

TEST_F(ListPaneTest, KeysMoveTheCurrentRowAndScrollAPageAtATime) {
    ASSERT_TRUE(OpenList(kManyRows));
    EXPECT_EQ(L()->FullRows, 5);
    EXPECT_EQ(L()->VisibleRows, 6);
    EXPECT_EQ(L()->CurrentRow, 1) << "the focus made the source's item current";
    const struct {
        WPARAM vk;
        int current, top, exit;
    } rows[] = {
        {VK_DOWN, 2, 1, 5},
        {VK_UP, 1, 1, 5},
        {VK_UP, 1, 1, 1},    // nothing above row 1
        {VK_NEXT, 5, 1, 1},  // Page Down from row 1: 1 + 5 - 1
        {VK_NEXT, 9, 5, 1},
        {VK_PRIOR, 5, 5, 1},
        {VK_END, kManyRows, kManyRows - 4, 1},
        {VK_DOWN, kManyRows, kManyRows - 4, 1},  // nothing below the last
        {VK_HOME, 1, 1, 1},
        {VK_LEFT, 1, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.vk);
        Post(WM_KEYDOWN, row.vk);
        EXPECT_EQ(L()->CurrentRow, row.current);
        EXPECT_EQ(L()->TopRow, row.top);
        EXPECT_EQ(host_->last_exit, row.exit);
    }
    Post(WM_KEYDOWN, VK_NEXT);
    Post(WM_KEYDOWN, VK_DOWN);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/list_after_keys");

    // Enter, Tab, Shift+Tab, Space down and up, a letter.
    Post(WM_CHAR, '\r');
    EXPECT_EQ(host_->last_exit, 2);
    Post(WM_KEYDOWN, VK_SHIFT);
    Post(WM_CHAR, '\t');
    EXPECT_EQ(host_->last_exit, 7);
    Post(WM_KEYUP, VK_SHIFT);
    Post(WM_KEYDOWN, VK_SPACE);
    EXPECT_EQ(host_->last_exit, 3);
    Post(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(host_->last_exit, 4);
    Post(WM_CHAR, 'a');
    EXPECT_EQ(host_->last_exit, 8);
    EXPECT_EQ(SourceItem(), 1) << "keys move the rows, not the source";
}

TEST_F(ListPaneTest, AMillionRowsScrollReadingOnlyTheRowsShown) {
    ASSERT_TRUE(OpenList(1));
    auto owned = std::make_unique<CountingRows>(1000000);
    CountingRows* rows = owned.get();
    const std::uint32_t million = LsrcAdd(std::move(owned));
    ASSERT_NE(million, 0u);
    SetCell(ctltest::kCellA, static_cast<int>(million));
    PaneReload(host_->PaneSlot);
    EXPECT_EQ(Pane()->ItemCount, 1000000);
    rows->texts = 0;
    Post(WM_KEYDOWN, VK_END);
    EXPECT_EQ(L()->TopRow, 1000000 - 4);
    Post(WM_KEYDOWN, VK_PRIOR);
    Post(WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(L()->TopRow, 1);
    ScrRedraw(0);
    // Three jumps and a paint: a few screens of six rows each.
    EXPECT_LT(rows->texts, 100);
    EXPECT_GT(rows->texts, 0);
    LsrcFree(million);
}

TEST_F(ListPaneTest, ThePointerChoosesARowAndDraggingPastTheEdgesScrolls) {
    ASSERT_TRUE(OpenList(kManyRows));
    Click(50, RowY(3));
    EXPECT_EQ(L()->CurrentRow, 3);
    EXPECT_EQ(SourceItem(), 3) << "the release committed the row";
    EXPECT_EQ(host_->commits, 1);
    Click(50, RowY(3));
    EXPECT_EQ(host_->commits, 1) << "the same row again moves nothing";

    // Pressed on row 2, dragged below the pane three times, then above it.
    Post(WM_LBUTTONDOWN, 0, At(50, RowY(2)));
    for (int i = 0; i < 3; ++i)
        Post(WM_MOUSEMOVE, MK_LBUTTON, At(50, 150 + i));
    EXPECT_EQ(L()->TopRow, 4);
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(50, 2));
    EXPECT_EQ(L()->TopRow, 3);
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(50, RowY(6)));
    EXPECT_EQ(L()->CurrentRow, 6);
    Post(WM_LBUTTONUP, 0, At(50, RowY(6)));
    EXPECT_EQ(SourceItem(), 6);
    // Below the last row of a short list nothing is chosen.
    PaneSelect(host_->PaneSlot);
    EXPECT_EQ(PaneRowAtY(kPaneTop - 1), -1);
    EXPECT_EQ(PaneRowAtY(kPaneTop + 6 * kRowHeight), -1) << "past the visible rows";
}

TEST_F(ListPaneTest, AScrollAreaBarScrollsThePaneAndFollowsItsKeys) {
    ASSERT_TRUE(OpenList(kManyRows));
    tScreen* area = CtlMakeScrollArea(host_, root_, 1, kBuilderVBar, 0);
    ASSERT_NE(area, nullptr);
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(area->VScroll));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->owner, host_->Handle) << "the bar targets the wrapped control";
    EXPECT_EQ(host_->Parent, area);
    EXPECT_EQ(host_->X, 0);
    EXPECT_EQ(host_->Y, 0);
    EXPECT_EQ(host_->Left, 10);
    EXPECT_EQ(host_->Right, bar->Left - 2);
    EXPECT_EQ(L()->VBar, bar->Handle);
    EXPECT_EQ(Pane()->Width, host_->CurWidth) << "the pane follows its control";
    EXPECT_EQ(bar->range, kManyRows);
    EXPECT_EQ(bar->visible_amount, 5);
    ScrRedraw(0);

    CtlSetFocus(nullptr);
    Click(bar->Left + 8, bar->Bottom - 4);  // the down arrow
    EXPECT_EQ(bar->position, 2);
    EXPECT_EQ(L()->TopRow, 2);
    EXPECT_EQ(CtlFocusObject(), host_) << "the press gave the list the focus";
    Click(bar->Left + 8, bar->geometry.track_end - 2);  // below the thumb: a page
    EXPECT_EQ(L()->TopRow, 7);

    // The thumb dragged to the end shows the last page.
    const int thumb = bar->geometry.thumb_start + 2;
    Post(WM_LBUTTONDOWN, 0, At(bar->Left + 8, thumb));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(bar->Left + 8, bar->Bottom + 10));
    Post(WM_LBUTTONUP, 0, At(bar->Left + 8, bar->Bottom + 10));
    EXPECT_EQ(L()->TopRow, kManyRows - 4);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/list_bar_at_end");

    // Keys bring the bar along.
    Post(WM_KEYDOWN, VK_HOME);
    EXPECT_EQ(bar->position, 1);
    Post(WM_KEYDOWN, VK_NEXT);
    Post(WM_KEYDOWN, VK_NEXT);
    EXPECT_EQ(bar->position, L()->TopRow);
    EXPECT_EQ(L()->TopRow, 5);
}

TEST_F(ListPaneTest, MarksFollowCtrlSpaceShiftClicksAndPlainClicksInTheItems) {
    ASSERT_TRUE(OpenList(30, "1"));
    PaneSetMultiSelect(host_->PaneSlot, source_);
    ASSERT_NE(L()->Marks, nullptr);
    EXPECT_EQ(Pane()->ItemCount, 30);
    auto marked = [&] {
        std::string m;
        for (int i = 1; i <= 12; ++i)
            m += panetest::RowText(list_, i).substr(0, 1);
        return m;
    };
    EXPECT_EQ(marked(), "111111111111");

    // Ctrl+Space toggles the current row.
    Post(WM_KEYDOWN, VK_CONTROL);
    Post(WM_KEYDOWN, VK_SPACE);
    Post(WM_KEYUP, VK_SPACE);
    Post(WM_KEYUP, VK_CONTROL);
    EXPECT_EQ(marked(), "211111111111");
    // A plain click marks that row alone.
    Click(50, RowY(4));
    EXPECT_EQ(marked(), "111211111111");
    // Shift+click marks the range from the anchor.
    Post(WM_KEYDOWN, VK_SHIFT);
    Click(50, RowY(6));
    Post(WM_KEYUP, VK_SHIFT);
    EXPECT_EQ(marked(), "111222111111");
    // Ctrl+click adds a row.
    Post(WM_KEYDOWN, VK_CONTROL);
    Click(50, RowY(2));
    Post(WM_KEYUP, VK_CONTROL);
    EXPECT_EQ(marked(), "121222111111");
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/list_marks");
    // Down without Ctrl moves the mark along.
    Post(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(L()->CurrentRow, 3);
    EXPECT_EQ(marked(), "112111111111");
    // The marks live in the items: a reload reads them back.
    PaneListCommand(host_->PaneSlot, 2);
    EXPECT_EQ(L()->Marks->marks[2], '2');
    EXPECT_EQ(L()->Marks->marks[1], '1');
}

TEST_F(ListPaneTest, HorizontalBarShiftsRowsByTheUnit) {
    ASSERT_TRUE(OpenList(20, "a rather long row that does not fit the pane at all, "));
    tScreen* area = CtlMakeScrollArea(host_, root_, 1, kBuilderHBar, 0);
    ASSERT_NE(area, nullptr);
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(area->HScroll));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(L()->HBar, bar->Handle);
    ScrRedraw(0);
    EXPECT_GT(L()->MaxTextWidth, Pane()->Width) << "a cut row measured the text";
    EXPECT_GT(bar->range, 2.0);
    Click(bar->geometry.track_end + 4, bar->Top + 8);  // the right arrow
    EXPECT_EQ(bar->position, 2);
    EXPECT_EQ(L()->HOffset, -PaneHorizontalUnit());
}

}  // namespace
