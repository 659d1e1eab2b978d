// The item chooser over grid and positioned layouts, its keys handed in by
// the real session pump: a table of key sequences and the item each ends
// on, the highlight in the console's cells, and the events the chooser
// queues again (a plain-mode character, a double click's Enter) arriving
// as the next input.
#include <gtest/gtest.h>

#include <vector>

#include "jobs/choosers/item_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/tests/typed_program.h"
#include "runtime/session/session.h"

namespace {

constexpr int kRight = 2, kLeft = 3, kEnter = 16, kUp = 20, kDown = 21, kHome = 22;

struct Chooser {
    std::vector<std::uint8_t> layout;
    int n = 0;
    int mode = 0;
    int choice = 0;
    TwnWindow window{2, 3, 60, 10, 0x07, 0, 0, 0x70};
    std::vector<std::int32_t> after;  // events that came when nothing waited
};
Chooser* g_chooser = nullptr;

// The command step as the pump calls it: the chooser takes the event while
// it waits; any other event is only noted.
void Step() {
    Chooser& c = *g_chooser;
    if (Rt().suspend_code == 0) {
        c.after.push_back(Rt().event_word);
        return;
    }
    EntChooseItem(c.layout, c.n, &c.choice, c.mode, c.window, nullptr);
}

class ItemChooserTest : public jobtest::TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        CompilerCalls.CpSessionStep = Step;
        g_chooser = &chooser_;
    }
    void TearDown() override {
        g_chooser = nullptr;
        TypedProgram::TearDown();
    }
    // Starts the chooser at item `first`, hands it the events, and gives the
    // item current afterwards (the choice when it ended).
    int Run(int first, const std::vector<std::int32_t>& events) {
        Rt().suspend_code = 0;
        Rt().error = 0;
        chooser_.choice = first - 1;
        chooser_.after.clear();
        EntChooseItem(chooser_.layout, chooser_.n, &chooser_.choice, chooser_.mode, chooser_.window,
                      nullptr);
        for (std::int32_t e : events) {
            if (Rt().suspend_code == 0) break;
            Rt().event_word = e;
            SessPumpEvents();
        }
        return Rt().suspend_code != 0 ? Js().choosers.item.current : chooser_.choice;
    }
    int Attribute(int column, int row) { return console_.Cells()[(row * 80 + column) * 2 + 1]; }
    Chooser chooser_;
};

std::int32_t K(int code) {
    return code * 256;
}

// Grid: 8 items, 3 a row, 5 cells each from column offset 1.
TEST_F(ItemChooserTest, GridMovesWrapAsTheRowsAndColumnsSay) {
    chooser_.layout = {0, 1, 0, 5, 3};
    chooser_.n = 8;
    const struct {
        int first;
        std::vector<std::int32_t> keys;
        int item;
    } cases[] = {
        {1, {K(kUp)}, 8},
        {2, {K(kUp)}, 1},
        {5, {K(kUp)}, 2},
        {2, {K(kDown)}, 5},
        {5, {K(kDown)}, 8},
        {8, {K(kDown)}, 3},
        {6, {K(kDown)}, 1},
        {8, {K(kRight)}, 1},
        {1, {K(kLeft)}, 8},
        {7, {K(kHome)}, 1},
        {3, {K(kDown), K(kDown), K(kDown)}, 4},
        {9, {}, 1},  // a start past the last: item 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Run(c.first, c.keys), c.item);
        EXPECT_EQ(Rt().suspend_code, kSuspendChooser);
    }
    // The highlight on item 5's cells (row 1, column 1 + 5), item 4 plain.
    Run(4, {K(kRight)});
    EXPECT_EQ(Attribute(2 + 1 + 5, 3 + 1), 0x70);
    EXPECT_EQ(Attribute(2 + 1 + 5 + 4, 3 + 1), 0x70);
    EXPECT_EQ(Attribute(2 + 1, 3 + 1), 0x07);
    // Enter chooses it and puts its cell into the window's cursor.
    EXPECT_EQ(Run(4, {K(kRight), K(kEnter)}), 5);
    EXPECT_EQ(Rt().suspend_code, 0);
    EXPECT_EQ(chooser_.window.cursor_column, 2 + 1 + 5);
    EXPECT_EQ(chooser_.window.cursor_row, 3 + 1);
}

// Positioned items, two that cannot be chosen: moves pass over them, up and
// down look for the nearest item by column; a lone choosable item stays.
TEST_F(ItemChooserTest, PositionedMovesSkipItemsThatCannotBeChosen) {
    // {column, row, width, state}
    chooser_.layout = {6, 0, 0, 4, 1,  10, 0, 4, 2,  20, 0, 4, 1,
                       0, 1, 4, 1, 10, 1,  4, 1, 20, 1,  4, 2};
    chooser_.n = 6;
    const struct {
        int first;
        std::vector<std::int32_t> keys;
        int item;
    } cases[] = {
        {1, {K(kRight)}, 3}, {3, {K(kRight)}, 4}, {5, {K(kRight)}, 1}, {1, {K(kLeft)}, 5},
        {1, {K(kDown)}, 4},  {3, {K(kDown)}, 4},  {4, {K(kUp)}, 1},    {5, {K(kUp)}, 4},
        {2, {}, 3},  // the start itself cannot be chosen: the next that can
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Run(c.first, c.keys), c.item);
    }
    // The mouse: a click on item 5's cells moves there, a second event
    // there chooses it through the Enter it queues; clicks on an item that
    // cannot be chosen do nothing.
    Rt().io_status = (2 + 24) + 256 * (3 + 0);
    EXPECT_EQ(Run(1, {K(61)}), 1) << "just right of item 3";
    Rt().io_status = (2 + 11) + 256 * (3 + 1);
    EXPECT_EQ(Run(1, {K(61)}), 5);
    Rt().io_status = (2 + 11) + 256 * (3 + 0);
    EXPECT_EQ(Run(1, {K(61)}), 1) << "item 2 cannot be chosen";
    Rt().io_status = (2 + 12) + 256 * (3 + 1);
    EXPECT_EQ(Run(1, {K(62)}), 5);
    EXPECT_EQ(Rt().suspend_code, 0) << "the queued Enter chose it";

    chooser_.layout = {3, 0, 0, 4, 2, 10, 0, 4, 1, 20, 0, 4, 2};
    chooser_.n = 3;
    for (int key : {kLeft, kRight, kUp, kDown, kHome})
        EXPECT_EQ(Run(1, {K(key)}), 2) << key;
}

// A plain chooser ends on a character with the current item, and the same
// character comes again as the next input; a key-numbered one takes digits
// and F-keys only for items it has.
TEST_F(ItemChooserTest, ModesTakeCharactersTheirWay) {
    chooser_.layout = {0, 0, 0, 4, 5};
    chooser_.n = 25;
    chooser_.mode = kChoosePlain;
    EXPECT_EQ(Run(3, {256 + 'z'}), 3);
    EXPECT_EQ(Rt().suspend_code, 0);
    EXPECT_EQ(chooser_.after, (std::vector<std::int32_t>{256 + 'z'}));
    chooser_.mode = 4;  // as plain
    EXPECT_EQ(Run(2, {256 + 'q'}), 2);
    EXPECT_EQ(chooser_.after, (std::vector<std::int32_t>{256 + 'q'}));

    chooser_.mode = kChooseNumbered;
    EXPECT_EQ(Run(1, {256 + '('}), 19);
    EXPECT_EQ(Run(1, {K(30 + 25)}), 25);
    EXPECT_EQ(Run(1, {K(30 + 26), 256 + 'z', K(kRight)}), 2);
    EXPECT_EQ(Rt().suspend_code, kSuspendChooser);
    EXPECT_TRUE(chooser_.after.empty());
    chooser_.n = 5;
    EXPECT_EQ(Run(1, {256 + '6', 256 + '5'}), 5) << "only the first N characters choose";
}

}  // namespace
