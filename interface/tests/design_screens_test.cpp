// The design screens' grid, pixel by pixel from its drawing rules (steps
// of 0 draw no lines across their axis and end), and the design and
// selection-set screens opened around screens of the description.
#include "interface/actions/design_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/tests/screen_records.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"

namespace {

class DesignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScrResetForTest();
        CtlResetForTest();
        scrtest::InstallTestKinds();
        CnvMoveWindow(0, 0, 0, 40, 30);
    }
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u);
        CtlResetForTest();
        scrtest::RemoveTestKinds();
    }
    // The grid over (0, 0, 20, 12) on a window cleared to colour 1; each
    // pixel's colour number (0 where none of 1, 2 and 10 is).
    std::vector<std::string> Grid(int sx, int sy) {
        CnvBeginDraw(0);
        CnvFillBox(0, 0, 40, 30, 1);
        DesignDrawGrid(0, 0, 20, 12, sx, sy);
        CnvEndDraw();
        COLORREF one = 0, two = 0, ten = 0;
        CnvColour(1, &one);
        CnvColour(2, &two);
        CnvColour(10, &ten);
        std::vector<std::string> rows;
        for (int y = 0; y <= 13; ++y) {
            std::string row;
            for (int x = 0; x <= 21; ++x) {
                const std::uint32_t p = cnvtest::Pixel(0, x, y);
                const auto rgb = [](COLORREF c) {
                    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                };
                row += p == rgb(one) ? '.' : p == rgb(two) ? '#' : p == rgb(ten) ? ' ' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    cnvtest::CanvasWindows windows_;
    scrtest::Segment segment_;
};

TEST_F(DesignTest, GridOfStepEightCrossesItsLinesInTheBackgroundColour) {
    // Columns at 8 and 16; the row at 8 from the left edge, broken where it
    // crosses them, and running one pixel past the fill's right edge.
    const std::string plain = "        #       #   ..";
    const std::vector<std::string> want = {
        plain,
        plain,
        plain,
        plain,
        plain,
        plain,
        plain,
        plain,
        "######## ####### ####.",
        plain,
        plain,
        plain,
        "......................",
        "......................",
    };
    EXPECT_EQ(Grid(8, 8), want);
}

TEST_F(DesignTest, GridStepsOfZeroDrawNoLinesAcrossTheirAxisAndEnd) {
    const std::vector<std::string> rows_only = Grid(0, 8);
    EXPECT_EQ(rows_only[8], "#####################.");
    EXPECT_EQ(rows_only[3], "                    ..");
    const std::vector<std::string> columns_only = Grid(8, 0);
    EXPECT_EQ(columns_only[8], "        #       #   ..");
    const std::vector<std::string> none = Grid(0, 0);
    EXPECT_EQ(none[8], "                    ..");
}

TEST_F(DesignTest, DesignScreensOpenInsideTheCurrentScreenAndTheirObjectGoesWithThem) {
    EXPECT_EQ(OpenDesignScreens(), nullptr);  // nothing defined yet
    segment_.AddScreen("main", scrtest::Description({.width = 40, .height = 30}, {}));
    segment_.AddScreen("scrnvornatedesign",
                       scrtest::Description({.x = 2, .y = 2, .width = 30, .height = 20}, {}));
    segment_.AddScreen("scrnprojectmanager",
                       scrtest::Description({.x = 1, .y = 1, .width = 10, .height = 8}, {}));
    segment_.Build();
    ASSERT_NE(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    Control* manager = OpenDesignScreens();
    ASSERT_NE(manager, nullptr);
    Control* design = DesignObject();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(design->Parent, nullptr);
    EXPECT_EQ(design->Parent->Left, 2);
    EXPECT_EQ(manager->Parent, design->Parent);
    // The hit test is off: the pointer inside still answers -1.
    WndPointerEvent.x = 5;
    WndPointerEvent.y = 5;
    EXPECT_EQ(DesignHitTest(design), -1);
    ScrDestroy(0);
    EXPECT_EQ(DesignObject(), nullptr);
}

TEST_F(DesignTest, SelectionSetScreenOpensItsInnerScreenOnlyWhenBothExist) {
    segment_.AddScreen("main", scrtest::Description({.width = 40, .height = 30}, {}));
    segment_.AddScreen("scrnselectset",
                       scrtest::Description({.x = 2, .y = 2, .width = 30, .height = 20}, {}));
    segment_.Build();
    ASSERT_NE(ScrOpen(segment_.Screen(0), nullptr), nullptr);
    EXPECT_EQ(OpenSelectSetScreen(5), nullptr);  // no "scrnsetsselect"
    // The outer screen opened with its object attached.
    const tScreen* root = ScrRoot(0);
    ASSERT_NE(root->Child, nullptr);
    EXPECT_EQ(root->Child->Child->Type, 0);
}

}  // namespace
