// The text window manager on the console of a real canvas window (headless,
// built-in font): frames of the border table and their joins as cell grids,
// save and restore (stacked windows too), scrolling, writing cut to the row,
// line mode, fields, the console's repaint and reset. What is drawn is held
// against what a repaint of the buffer draws, and against PNG fixtures
// (fixtures/text_windows/).
#include "platform/text_windows/text_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/tests/console_fixture.h"
#include "platform/tests/picture_check.h"

namespace {

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using contest::kColumns;
using contest::kRows;

// Box-drawing characters as letters, for grids written in the test.
constexpr struct {
    // Codes and letters pair one to one, so a grid survives the trip through CodeOf and ShownOf.
    // The letters used here are taken, though: a 'b' or 'd' in a test's screen is stored as 200 or
    // 188, not as its own code.
    std::uint8_t code;
    char shown;
} kGlyphs[] = {{196, '-'}, {205, '='}, {179, '|'}, {186, '!'}, {218, 'r'}, {191, '7'},
               {192, 'L'}, {217, 'J'}, {195, 'E'}, {180, '3'}, {193, 'A'}, {194, 'T'},
               {197, '*'}, {204, '['}, {185, ']'}, {206, '#'}, {201, 'F'}, {187, 'q'},
               {200, 'b'}, {188, 'd'}, {220, '_'}, {219, '@'}};

// A letter outside the table stands for its own code, so '.' and ' ' can be written directly.
std::uint8_t CodeOf(char shown) {
    for (const auto& g : kGlyphs)
        if (g.shown == shown) return g.code;
    return static_cast<std::uint8_t>(shown);
}

// The reverse of CodeOf for reading the buffer back. Codes outside the table and outside 32 to 126
// show as '?'. A real letter E (69) and the frame piece 195 both show as 'E', so a grid cannot
// tell them apart.
char ShownOf(std::uint8_t code) {
    for (const auto& g : kGlyphs)
        if (g.code == code) return g.shown;
    return code >= 32 && code < 127 ? static_cast<char>(code) : '?';
}

// The four edges are inclusive and describe the inside; a frame lies one cell further out. Each
// value is narrowed to a byte, so an edge of -1 would turn into 255. The cursor stays at 0, 0
// until TwnOpen or the test sets it.
TwnWindow Window(int left, int top, int right, int bottom, int attribute, int border = 0,
                 int border_attribute = 0) {
    TwnWindow w{};
    w.left = static_cast<std::uint8_t>(left);
    w.top = static_cast<std::uint8_t>(top);
    w.right = static_cast<std::uint8_t>(right);
    w.bottom = static_cast<std::uint8_t>(bottom);
    w.attribute = static_cast<std::uint8_t>(attribute);
    w.border = static_cast<std::uint8_t>(border);
    w.border_attribute = static_cast<std::uint8_t>(border_attribute);
    return w;
}

// Gives the tests two views of the same state: the cell buffer, read back as letters and
// attributes, and the picture of what was drawn. Comparing the picture with one made by repainting
// the buffer shows whether an operation drew what it stored. Screen swaps in a small buffer for
// tests of cells alone, while Pattern fills the full-size one and must not follow Screen, whose
// buffer is too short for it.
class TextWindowsTest : public contest::ConsoleTest {
  protected:
    // A small screen of columns x rows (the console's 80 x 25 otherwise),
    // written from rows of letters, every cell in attribute 7.
    void Screen(std::initializer_list<const char*> rows) {
        // The first row sets the width; the other rows must be as long, because the loop reads
        // that many characters from each.
        const int columns = static_cast<int>(std::strlen(*rows.begin()));
        // This may move the vector's storage, so ConCells.cells is set after it.
        cells_.assign(static_cast<std::size_t>(columns) * rows.size() * 2, 0);
        // The stride counts bytes, two to a cell: the character, then its attribute.
        ConCells.stride = columns * 2;
        ConCells.columns = columns;
        ConCells.rows = static_cast<int>(rows.size());
        ConCells.cells = cells_.data();
        int r = 0;
        for (const char* row : rows) {
            for (int c = 0; c < columns; ++c) {
                cells_[static_cast<std::size_t>((r * columns + c) * 2)] = CodeOf(row[c]);
                cells_[static_cast<std::size_t>((r * columns + c) * 2 + 1)] = 7;
            }
            ++r;
        }
    }
    // Reads through ConCells and its stride, so it shows whichever buffer is current. Each row
    // ends in a newline, which makes cell (c, r) the character at r * (columns + 1) + c.
    std::string Grid() const {
        std::string out;
        for (int r = 0; r < ConCells.rows; ++r) {
            for (int c = 0; c < ConCells.columns; ++c)
                out += ShownOf(ConCells.cells[r * ConCells.stride + 2 * c]);
            out += '\n';
        }
        return out;
    }
    // Builds the expected text in the same form as Grid, newline after each row.
    static std::string Rows(std::initializer_list<const char*> rows) {
        std::string out;
        for (const char* r : rows)
            out += std::string(r) + "\n";
        return out;
    }
    // The attribute is the second byte of the cell, hence the + 1.
    int AttributeAt(int column, int row) const {
        return ConCells.cells[row * ConCells.stride + 2 * column + 1];
    }
    // Every cell a different character and attribute, all of it drawn.
    void Pattern() {
        // Characters run from '!' through 90 codes, more than the 80 columns, so none repeats
        // within a row, and the next row is shifted by 7. The attribute's high half is 0 to 7 and
        // its low half 8 to 15, so the two never match and the character stays visible. Row 1,
        // column 2 gets '!' + 9, which is '*', and 3 * 16 + 14, which is 0x3E.
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                cells_[static_cast<std::size_t>((r * kColumns + c) * 2)] =
                    static_cast<std::uint8_t>('!' + (r * 7 + c) % 90);
                cells_[static_cast<std::size_t>((r * kColumns + c) * 2 + 1)] =
                    static_cast<std::uint8_t>(((r + c) % 8) * 16 + 15 - (r % 8));
            }
        PaintAll();
    }
    static void PaintAll() { TwnPaintArea(Window(0, 0, kColumns - 1, kRows - 1, 0), 0); }
    // What a repaint of the whole buffer shows (the screen is repainted).
    static host::Picture Repainted() {
        // Painting replaces what the screen showed, so a picture of the earlier drawing has to be
        // taken before this is called.
        PaintAll();
        return Picture();
    }
};

// ---- Frames ------------------------------------------------------------------

TEST_F(TextWindowsTest, FramesOfStyles1And13CutAtTheScreenEdge) {
    Screen({"..........", "..........", "..........", "..........", ".........."});
    // With the inside at columns 0 to 2 and rows 0 to 1, the frame would span columns -1 to 3 and
    // rows -1 to 2. What is left on the screen is the right side in column 3, the bottom line in
    // row 2 and the corner where they meet.
    TwnWindow corner = Window(0, 0, 2, 1, 0x70, 1, 0x1F);  // its frame starts at -1
    TwnOpen(corner);
    // This frame fits whole, in columns 5 to 8 and rows 0 to 3. Style 13 ends in the tee pieces
    // 195 and 180 instead of corners, so that another frame can carry on below it.
    TwnWindow tee = Window(6, 1, 7, 2, 0x70, 13, 0x1F);
    TwnOpen(tee);
    EXPECT_EQ(Grid(), Rows({"   |.r--7.",  //
                            "   |.|  |.",  //
                            "---J.|  |.",  //
                            ".....E--3.",  //
                            ".........."}));
    // One cell of each kind: the frame takes the border attribute, the inside takes the window's,
    // and a cell outside both keeps the 7 that Screen gave it.
    EXPECT_EQ(AttributeAt(3, 0), 0x1F);
    EXPECT_EQ(AttributeAt(1, 1), 0x70);
    EXPECT_EQ(AttributeAt(9, 0), 7);
    // Opening puts the cursor on the window's first cell, counted in screen columns and rows and
    // not from the window's corner.
    EXPECT_EQ(tee.cursor_column, 6);
    EXPECT_EQ(tee.cursor_row, 1);
}

// These styles have no sides: the lines are as wide as the inside, columns 2 to 5, and lie in row
// 1 above it or row 4 below it. Columns 1 and 6 must therefore keep their dots. Style 12 differs
// between its two lines, with full blocks at the ends of the lower one.
TEST_F(TextWindowsTest, FramesOfLinesAboveAndBelow) {
    const struct {
        int style;
        std::string grid;
    } cases[] = {
        {4, Rows({"........", "..----..", "..    ..", "..    ..", "........", "........"})},
        {7, Rows({"........", "........", "..    ..", "..    ..", "..----..", "........"})},
        {10, Rows({"........", "..----..", "..    ..", "..    ..", "..----..", "........"})},
        {11, Rows({"........", "..====..", "..    ..", "..    ..", "..====..", "........"})},
        {12, Rows({"........", "..____..", "..    ..", "..    ..", "..@__@..", "........"})},
    };
    for (const auto& c : cases) {
        // Laid afresh for each style, or the lines of the one before would still be there.
        Screen({"........", "........", "........", "........", "........", "........"});
        TwnWindow w = Window(2, 2, 5, 3, 0x70, c.style, 0x1F);
        TwnOpen(w);
        EXPECT_EQ(Grid(), c.grid) << "style " << c.style;
    }
}

TEST_F(TextWindowsTest, Style22JoinsOntoTheFrameThere) {
    Screen({"............",  //
            "....|.......",  // top-left over 179: 195
            "....|.......",  // 179 on a middle row stays
            "....!.......",  // 186 stays
            "....J.......",  // 217 becomes 180
            "....d.......",  // 188 becomes 185
            "............",  // anything else: the right side's character
            "....J.......",  // bottom-left over 217: 193
            "............"});
    cells_[(3 * 12 + 4) * 2 + 1] = 0x42;  // a cell left alone keeps its attribute
    // The frame spans columns 4 to 9 and rows 1 to 7, so its left side falls exactly on the column
    // of characters prepared above. The right side has nothing to join and is drawn as plain line
    // pieces.
    TwnWindow w = Window(5, 2, 8, 6, 0x70, 22, 0x1F);
    TwnOpen(w);
    EXPECT_EQ(Grid(), Rows({"............",  //
                            "....E----7..",  //
                            "....|    |..",  //
                            "....!    |..",  //
                            "....3    |..",  //
                            "....]    |..",  //
                            "....|    |..",  //
                            "....A----J..",  //
                            "............"}));
    EXPECT_EQ(AttributeAt(4, 3), 0x42);
    // The cell one row down held 217 and was rewritten as 180, so unlike its neighbour above it
    // takes the border attribute.
    EXPECT_EQ(AttributeAt(4, 4), 0x1F);
}

// Each case puts one character under each left corner and names the piece that must replace it. At
// the top, 179 gives 195 and the other character tried gives 204, for both styles. At the bottom
// the result depends on more characters, and where nothing joins, style 22 falls back to 192 and
// style 23 to 200.
TEST_F(TextWindowsTest, JoinedCornersByWhatIsThere) {
    const struct {
        int style;
        char top_left;  // what lies under the corners before
        char bottom_left;
        char want_top_left;
        char want_bottom_left;
    } cases[] = {
        {22, '|', '3', 'E', '*'}, {22, '.', ']', '[', '#'}, {22, '.', '|', '[', 'E'},
        {22, '.', '!', '[', '['}, {22, '.', 'J', '[', 'A'}, {22, '.', '.', '[', 'L'},
        {23, '.', '.', '[', 'b'}, {23, '|', '3', 'E', '*'},
    };
    for (const auto& c : cases) {
        // The closing 0 is needed because Screen measures its first row with strlen.
        const char top[] = {'.', c.top_left, '.', '.', '.', 0};
        const char bottom[] = {'.', c.bottom_left, '.', '.', '.', 0};
        Screen({top, ".....", bottom});
        // The inside is columns 2 to 3 of row 1, which puts the left corners at column 1 of rows 0
        // and 2.
        TwnWindow w = Window(2, 1, 3, 1, 0x70, c.style, 0x1F);
        TwnOpen(w);
        const std::string g = Grid();
        EXPECT_EQ(g[1], c.want_top_left) << c.style << " over " << c.top_left;
        // A grid row is five cells and a newline, so row 2 starts at 12 and its column 1 is
        // character 13.
        EXPECT_EQ(g[2 * 6 + 1], c.want_bottom_left) << c.style << " over " << c.bottom_left;
    }
}

TEST_F(TextWindowsTest, FramesOnScreen) {
    // The picture starts out in the margin colour. Without this paint, cells that no window
    // touches would differ from the full repaint compared at the end.
    PaintAll();
    const struct {
        int style;
        int left, top, right, bottom;
    } windows[] = {
        {1, 2, 2, 15, 4},    {2, 20, 2, 33, 4},    {3, 38, 2, 51, 4},
        {13, 56, 2, 69, 4},  {16, 56, 6, 69, 8},  // its top row on 13's bottom row
        {4, 2, 9, 15, 10},   {7, 20, 9, 33, 10},   {10, 38, 9, 51, 10},
        {1, 2, 15, 15, 19},  {22, 17, 16, 30, 19},  // joined onto the window before
        {2, 38, 15, 50, 19}, {23, 52, 16, 65, 19},
    };
    // The order matters, since a joining frame reads what is already in the buffer. Style 1's
    // window ends at column 15, so its right side is in column 16, just where style 22's left side
    // falls; styles 2 and 23 share column 51 in the same way. Styles 13 and 16 share row 5.
    for (const auto& w : windows) {
        TwnWindow t = Window(w.left, w.top, w.right, w.bottom, 0x70, w.style, 0x71);
        TwnOpen(t);
        const std::string text = "style " + std::to_string(w.style);
        TwnPutText(text.data(), static_cast<int>(text.size()), 0x70, t.cursor_column, t.cursor_row);
    }
    // Taken before Repainted draws over the screen; it holds the result of the separate open and
    // write calls.
    const host::Picture p = Picture();
    pictest::ExpectPicture(p, "text_windows/frames");
    EXPECT_EQ(p.pixels, Repainted().pixels);
}

TEST_F(TextWindowsTest, ABorderStyleOutsideTheTableDrawsNoFrame) {
    Screen({".....", ".....", "....."});
    // A frame round this window would cover the whole outer ring of the 5 x 3 screen, so any piece
    // drawn would show. The inside is still blanked.
    TwnWindow w = Window(1, 1, 3, 1, 0x70, 25, 0x1F);
    TwnOpen(w);
    EXPECT_EQ(Grid(), Rows({".....", ".   .", "....."}));
}

// ---- Save and restore --------------------------------------------------------

TEST_F(TextWindowsTest, SaveOpenWriteRestoreGivesBackBufferAndScreen) {
    // Laid down once for all the cases: each one starts from what the previous restore put back,
    // and the varied cells make a misplaced one show.
    Pattern();
    const std::vector<std::uint8_t> cells = cells_;
    const host::Picture screen = Picture();
    const TwnWindow cases[] = {
        Window(10, 5, 30, 12, 0x1E),             // no frame
        Window(10, 5, 30, 12, 0x1E, 1, 0x1F),    // frame all round
        Window(0, 0, 12, 3, 0x2F, 2, 0x3F),      // frame cut at the top-left corner
        Window(70, 20, 79, 24, 0x2F, 14, 0x3F),  // and at the bottom-right one
        Window(5, 0, 9, 2, 0x4F, 4, 0x4F),       // a line above, cut
        Window(5, 22, 9, 24, 0x4F, 8, 0x4F),     // a line below, cut
    };
    constexpr std::size_t kGuard = 64;
    for (const TwnWindow& c : cases) {
        TwnWindow w = c;
        // The size is asked of the same window, border included, that is later saved and restored.
        // The 64 extra bytes of 0xA5 behind it reveal a write past the end.
        const std::size_t bytes = TwnSaveAreaBytes(w);
        std::vector<std::uint8_t> save(bytes + kGuard, 0xA5);
        // Has to come before TwnOpen, which overwrites the cells under both the frame and the
        // inside.
        TwnSaveUnder(w, save.data());
        TwnOpen(w);
        // TwnPutText stops at the end of the screen row, not at the window's edge, so the length
        // is limited here. In the window of columns 5 to 9 it writes 5 characters; all 14 would
        // reach column 18, outside what was saved, and the restore could not bring those cells
        // back.
        TwnPutText("written inside", std::min(14, w.right - w.left + 1), 0x5F, w.left, w.top);
        TwnRestoreUnder(w, save.data());
        EXPECT_EQ(cells_, cells) << "window " << int(w.left) << "," << int(w.top) << " style "
                                 << int(w.border);
        // The buffer alone is not enough: the restore must also redraw the cells it put back.
        EXPECT_EQ(Picture().pixels, screen.pixels) << "window " << int(w.left) << "," << int(w.top);
        EXPECT_EQ(std::vector<std::uint8_t>(save.begin() + static_cast<long>(bytes), save.end()),
                  std::vector<std::uint8_t>(kGuard, 0xA5))
            << "the save area was written past its size";
    }
}

TEST_F(TextWindowsTest, StackedWindowsRestoredInTurn) {
    Pattern();
    const std::vector<std::uint8_t> cells = cells_;
    const host::Picture screen = Picture();
    TwnWindow a = Window(5, 3, 40, 15, 0x1F, 2, 0x1E);
    // With their frames, A covers columns 4 to 41 and rows 2 to 16, and B columns 29 to 61 and
    // rows 9 to 21. They overlap in columns 29 to 41 of rows 9 to 16.
    TwnWindow b = Window(30, 10, 60, 20, 0x4F, 1, 0x4E);
    std::vector<std::uint8_t> save_a(TwnSaveAreaBytes(a)), save_b(TwnSaveAreaBytes(b));
    TwnSaveUnder(a, save_a.data());
    TwnOpen(a);
    TwnPutText("window A", 8, a.attribute, a.left, a.top);
    const std::vector<std::uint8_t> with_a = cells_;
    const host::Picture screen_a = Picture();
    // Saved after A was opened and written, so this area holds part of A. That is why B has to be
    // restored first: the other way round, B's restore would put pieces of A back.
    TwnSaveUnder(b, save_b.data());
    TwnOpen(b);
    TwnPutText("window B over A", 15, b.attribute, b.left, b.top);
    TwnRestoreUnder(b, save_b.data());
    EXPECT_EQ(cells_, with_a);
    EXPECT_EQ(Picture().pixels, screen_a.pixels);
    TwnRestoreUnder(a, save_a.data());
    EXPECT_EQ(cells_, cells);
    EXPECT_EQ(Picture().pixels, screen.pixels);
}

// ---- Drawn as the buffer says -------------------------------------------------

TEST_F(TextWindowsTest, ScrollsMoveTheInsideOnScreenAsInTheBuffer) {
    // Besides small steps there are counts beyond the window's size, 50 for 5 rows and 300 for 10
    // columns, and a count of 0. This test compares screen with buffer and watches the cells
    // outside; where the cells inside go is checked by ScrolledCellsInEachDirection.
    const struct {
        void (*scroll)(const TwnWindow&, int);
        int n;
        const char* name;
    } cases[] = {{TwnScrollUp, 1, "up"},       {TwnScrollDown, 2, "down"},
                 {TwnScrollLeft, 3, "left"},   {TwnScrollRight, 1, "right"},
                 {TwnScrollUp, 50, "up all"},  {TwnScrollRight, 300, "right all"},
                 {TwnScrollDown, 0, "nothing"}};
    for (const auto& c : cases) {
        Pattern();
        const std::vector<std::uint8_t> before = cells_;
        // The window is never opened, so the pattern still lies where its frame would be. The
        // border style must not make a scroll move or redraw those cells.
        const TwnWindow w = Window(20, 5, 29, 9, 0x3E, 1, 0x1F);
        c.scroll(w, c.n);
        // Has to be taken before Repainted, which would otherwise hide a cell the scroll moved in
        // the buffer but failed to draw.
        const host::Picture drawn = Picture();
        EXPECT_EQ(drawn.pixels, Repainted().pixels) << c.name;
        // Outside the inside nothing moved.
        for (int r = 0; r < kRows; ++r)
            for (int col = 0; col < kColumns; ++col) {
                const bool inside = col >= 20 && col <= 29 && r >= 5 && r <= 9;
                const std::size_t at = static_cast<std::size_t>((r * kColumns + col) * 2);
                if (!inside) {
                    // ASSERT ends the test at the first wrong cell, where EXPECT could report one
                    // failure for each of nearly 2000 cells.
                    ASSERT_EQ(cells_[at], before[at]) << c.name << " " << col << "," << r;
                    ASSERT_EQ(cells_[at + 1], before[at + 1]) << c.name << " " << col << "," << r;
                }
            }
    }
}

TEST_F(TextWindowsTest, ScrolledCellsInEachDirection) {
    // The directions are 0 down, 1 up, 2 left and 3 right. The inside is columns 1 to 4 and rows 1
    // to 3, the dots round it must stay, and what is pushed over an edge is lost: scrolling down
    // drops the "gh" row.
    const struct {
        int direction;
        std::string grid;
    } cases[] = {
        {0, Rows({"......", ".    .", ".abc .", ".def .", "......"})},
        {1, Rows({"......", ".def .", ".gh  .", ".    .", "......"})},
        {2, Rows({"......", ".bc  .", ".ef  .", ".h   .", "......"})},
        {3, Rows({"......", ". abc.", ". def.", ". gh .", "......"})},
    };
    for (const auto& c : cases) {
        Screen({"......", ".abc .", ".def .", ".gh  .", "......"});
        const TwnWindow w = Window(1, 1, 4, 3, 0x70);
        TwnScrollCells(ConCells, w, c.direction, 1);
        EXPECT_EQ(Grid(), c.grid) << "direction " << c.direction;
        // Vacated cells take the window's attribute, moved ones keep their own. The top-left cell
        // is vacated when the inside goes down or right; going up or left, it receives a neighbour
        // whose attribute is 7.
        EXPECT_EQ(AttributeAt(1, 1), c.direction == 0 || c.direction == 3 ? 0x70 : 7);
    }
}

TEST_F(TextWindowsTest, TextIsCutToTheRow) {
    // Rows padded past their columns: the padding must stay as it was.
    constexpr int kStride = 12;
    // Five columns need 10 bytes, so each 12-byte row ends in 2 bytes of padding that no call may
    // change from 0xEE.
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(kStride * 3), 0xEE);
    ConCells.stride = kStride;
    ConCells.columns = 5;
    ConCells.rows = 3;
    ConCells.cells = cells.data();
    for (int r = 0; r < 3; ++r)
        TwnCellFill(ConCells, '.', 5, 0, r, 7);
    // Columns 3 and 4 are free, so "AB" is written. The next two calls are cut the same way: one
    // letter fits at column 4, and three of the 99 fit from column 2.
    TwnPutText("ABCDEFG", 7, 0x1F, 3, 0);  // two cells left on the row
    TwnCellPutText(ConCells, "abcdef", 6, 4, 1, 0x1F);
    TwnFillCells('x', 99, 0x1F, 2, 2);
    // Column 5 is the first past the row; its bytes would be the padding.
    TwnPutText("never", 5, 0x1F, 5, 0);  // past the row
    TwnPutText("never", 5, 0x1F, -1, 0);
    TwnPutText("never", 5, 0x1F, 0, 3);  // past the buffer
    // Row -1 would lie 12 bytes before the start of the buffer.
    TwnCellFill(ConCells, '?', 3, 0, -1, 7);
    std::string rows;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c)
            rows += static_cast<char>(cells[static_cast<std::size_t>(r * kStride + 2 * c)]);
        rows += '\n';
        // Bytes 10 and 11 of the row are the padding.
        for (int b = 10; b < kStride; ++b)
            EXPECT_EQ(cells[static_cast<std::size_t>(r * kStride + b)], 0xEE) << "row " << r;
    }
    EXPECT_EQ(rows, "...AB\n....a\n..xxx\n");
}

TEST_F(TextWindowsTest, RepeatCharStopsAtTheWindowsRightEdge) {
    TwnWindow w = Window(10, 4, 19, 6, 0x70);
    // Columns 17, 18 and 19 are left up to the right edge, so three of the ten characters are
    // written and the cursor ends at 20, one past the edge.
    w.cursor_column = 17;
    w.cursor_row = 5;
    TwnRepeatChar('*', 10, w);
    EXPECT_EQ(w.cursor_column, 20);
    EXPECT_EQ(TwnCharAt(16, 5), ' ');
    EXPECT_EQ(TwnCharAt(17, 5), '*');
    EXPECT_EQ(TwnCharAt(19, 5), '*');
    EXPECT_EQ(TwnCharAt(20, 5), ' ');
    // From column 20 the room is 19 - 20 + 1 = 0, so neither the buffer nor the cursor changes.
    TwnRepeatChar('#', 4, w);  // no room left
    EXPECT_EQ(w.cursor_column, 20);
    EXPECT_EQ(TwnCharAt(20, 5), ' ');
    ConCell cell{};
    // Moved back onto one of the stars, since TwnCellAt reads the cell under the window's cursor.
    // It returns 1 when there is such a cell and 0 when the cursor is off the buffer, as with row
    // 200 below.
    w.cursor_column = 18;
    EXPECT_EQ(TwnCellAt(&cell, w), 1);
    EXPECT_EQ(cell.character, '*');
    EXPECT_EQ(cell.attribute, 0x70);
    w.cursor_row = 200;
    EXPECT_EQ(TwnCellAt(&cell, w), 0);
    // Column 80 is the first past 0 to 79. Outside the buffer the answer is 0, which differs from
    // the ' ' of a blank cell.
    EXPECT_EQ(TwnCharAt(80, 0), 0);
    EXPECT_EQ(TwnCharAt(0, -1), 0);
}

TEST_F(TextWindowsTest, NewLine) {
    PaintAll();
    // A one-row window neither scrolls nor moves down.
    TwnPutText("keep", 4, 0x70, 10, 3);
    TwnWindow one = Window(10, 3, 20, 3, 0x70);
    one.cursor_column = 15;
    one.cursor_row = 3;
    // The cursor does go back to the left edge, from 15 to 10, but the row and its text stay:
    // scrolling a single row would wipe it.
    TwnNewLine(one);
    EXPECT_EQ(one.cursor_column, 10);
    EXPECT_EQ(one.cursor_row, 3);
    EXPECT_EQ(TwnCharAt(10, 3), 'k');
    // Above the bottom the cursor moves down; on it the inside scrolls up.
    TwnWindow w = Window(10, 5, 20, 6, 0x70);
    TwnPutText("first", 5, 0x70, 10, 5);
    TwnPutText("second", 6, 0x70, 10, 6);
    w.cursor_column = 12;
    w.cursor_row = 5;
    // From row 5 to row 6, the bottom: nothing scrolls yet, so "first" is still in row 5.
    TwnNewLine(w);
    EXPECT_EQ(w.cursor_row, 6);
    EXPECT_EQ(TwnCharAt(10, 5), 'f');
    // Now on the bottom row, so the inside scrolls up by one: "second" moves to row 5, row 6
    // becomes blank and the cursor stays in row 6.
    TwnNewLine(w);
    EXPECT_EQ(w.cursor_row, 6);
    EXPECT_EQ(w.cursor_column, 10);
    EXPECT_EQ(TwnCharAt(10, 5), 's');
    EXPECT_EQ(TwnCharAt(10, 6), ' ');
    EXPECT_EQ(Picture().pixels, Repainted().pixels);
}

TEST_F(TextWindowsTest, DrawFieldRedrawsUpToTheLastNonBlank) {
    TwnPutText("AB      ", 8, 0x70, 4, 2);
    TwnPutText("        ", 8, 0x70, 4, 3);
    // Scribble over the screen where the fields are, then redraw them.
    ConSetColour(0x4E);
    ConClearBox(4, 2, 11, 3);
    // Kept to tell a cell that was left alone from one drawn again.
    const host::Picture scribbled = Picture();
    TwnDrawField(4, 2, 8, 0x1F);
    TwnDrawField(4, 3, 8, 0x2F);
    // The new attribute is stored for all eight cells of a field, including trailing blanks that
    // are not drawn, so a later repaint shows the whole field in it.
    for (int c = 4; c < 12; ++c) {
        EXPECT_EQ(AttributeAt(c, 2), 0x1F);
        EXPECT_EQ(AttributeAt(c, 3), 0x2F);
    }
    const host::Picture p = Picture();
    // Column 4 holds the 'A' and must look as a repaint draws it. Column 6 is the first blank
    // after "AB" and must still show the scribble.
    EXPECT_EQ(CellColours(p, 4, 2), CellColours(Repainted(), 4, 2));
    EXPECT_EQ(CellColours(p, 6, 2), CellColours(scribbled, 6, 2)) << "a trailing blank drawn";
    for (int c = 4; c < 12; ++c)
        EXPECT_EQ(CellColours(p, c, 3), std::vector<std::uint32_t>{Rgb(5)})
            << "blank field cell " << c;
}

// ---- Line mode -----------------------------------------------------------------

TEST_F(TextWindowsTest, LineModeKeepsTheBufferAndWritesRepaintsAsLines) {
    const host::Picture start = Picture();  // the margin colour everywhere
    // From here on the calls change the buffer and leave the picture alone, until TwnPaintArea
    // writes the window out as lines.
    TwnLineMode = 1;
    TwnWindow w = Window(40, 10, 49, 12, 0x1F, 1, 0x1E);
    TwnOpen(w);
    TwnPutText("one", 3, 0x1F, 40, 10);
    TwnPutText("two  x", 6, 0x1F, 40, 11);
    // Drops the first column of the inside, leaving "ne" and "wo  x"; the row of '=' is filled in
    // afterwards and is not shifted.
    TwnScrollLeft(w, 1);
    TwnFillCells('=', 3, 0x1F, 40, 12);
    EXPECT_EQ(TwnCharAt(40, 10), 'n');
    // The frame is stored too: column 39 is its left side, the single vertical line.
    EXPECT_EQ(TwnCharAt(39, 10), 179);
    EXPECT_EQ(Picture().pixels, start.pixels) << "line mode drew cells";

    // The lines start at the console's cursor and not at the window's place. Each ends by moving
    // to the next row, so three of them leave the cursor at column 0 of row 3.
    ConGotoXY(0, 0);
    TwnPaintArea(w, 0);
    ExpectCursor(0, 3);
    // The three lines "ne", "wo  x", "===" at the console's cursor, nothing
    // after their last non-blank, nothing where the window lies.
    const host::Picture p = Picture();
    const std::uint32_t margin = Rgb(contest::kMarginColour);
    // A cell must be plain margin exactly from the line's length on. The two blanks within "wo  x"
    // come before its last character, so they have to be drawn as well.
    const int lengths[] = {2, 5, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(CellColours(p, c, r) == std::vector<std::uint32_t>{margin}, c >= lengths[r])
                << "line " << r << " cell " << c;
    // The window's place with its frame round it, columns 39 to 50 and rows 9 to 13.
    for (int r = 9; r <= 13; ++r)
        for (int c = 39; c <= 50; ++c)
            EXPECT_EQ(CellColours(p, c, r), std::vector<std::uint32_t>{margin}) << c << "," << r;

    // A field recorded in line mode waits as the pending one; opening a
    // window over it drops it.
    TwnDrawField(41, 11, 4, 0x2F);
    EXPECT_EQ(ConCells.pending_length, 4);
    EXPECT_EQ(ConCells.pending_row, 11);
    EXPECT_EQ(ConCells.pending_column, 41);
    // Rows 20 to 21 with no frame do not touch the field in row 11, so it stays pending. The
    // window opened next covers columns 40 to 49 of that row, and a length of 0 then marks that no
    // field is waiting.
    TwnWindow elsewhere = Window(0, 20, 5, 21, 0x70);
    TwnOpen(elsewhere);
    EXPECT_EQ(ConCells.pending_length, 4);
    TwnOpen(w);
    EXPECT_EQ(ConCells.pending_length, 0);
}

// ---- The console window --------------------------------------------------------

TEST_F(TextWindowsTest, RepaintShowsTheBufferAndKeepsTheCursor) {
    TwnPutText("top left", 8, 0x1E, 2, 1);
    TwnPutText("bottom right", 12, 0x4F, 60, 20);
    // Set away from both texts and from the corner, so a repaint that leaves the cursor where it
    // last drew is noticed.
    ConGotoXY(33, 17);
    // Scribble all over the screen.
    ConSetColour(0x5A);
    // Changes the screen and not the buffer, so the two texts can come back only through the
    // repaint.
    ConClearBox(0, 0, 79, 24);
    ConRepaint();
    // Checked before Repainted below paints again.
    ExpectCursor(33, 17);
    const host::Picture p = Picture();
    EXPECT_EQ(p.pixels, Repainted().pixels);
    pictest::ExpectPicture(p, "text_windows/repaint");
}

TEST_F(TextWindowsTest, ResetWindowTakesTheFullOrTheAlternateSize) {
    // The edges are inclusive, so 80 x 25 gives 79 and 24. With 0 the alternate size is used, one
    // row shorter here.
    ConResetWindow(1);
    EXPECT_EQ(ConWindow.right, 79);
    EXPECT_EQ(ConWindow.bottom, 24);
    ConResetWindow(0);
    EXPECT_EQ(ConWindow.right, 79);
    EXPECT_EQ(ConWindow.bottom, 23);
    // Sizes that do not fit an edge are brought into 0 to 255: no columns would give -1 and
    // becomes 0, and 400 rows would give 399 and becomes 255.
    ConCells.alternate_columns = 0;
    ConCells.alternate_rows = 400;
    ConResetWindow(0);
    EXPECT_EQ(ConWindow.right, 0);
    EXPECT_EQ(ConWindow.bottom, 255);
    // Subtracting 1 from the smallest 32-bit value would overflow, so the limit has to be applied
    // without relying on that result.
    ConCells.alternate_columns = std::numeric_limits<std::int32_t>::min();
    ConCells.alternate_rows = std::numeric_limits<std::int32_t>::max();
    ConResetWindow(0);
    EXPECT_EQ(ConWindow.right, 0);
    EXPECT_EQ(ConWindow.bottom, 255);
}

TEST_F(TextWindowsTest, NothingHappensWithoutAScreen) {
    // An empty buffer stands for a console with no screen. Each call below must return without
    // reading or writing cells, and a character read gives 0.
    ConCells = ConCellBuffer{};
    TwnWindow w = Window(0, 0, 10, 5, 0x70, 1, 0x1F);
    std::vector<std::uint8_t> save(TwnSaveAreaBytes(w), 0x11);
    TwnOpen(w);
    TwnSaveUnder(w, save.data());
    TwnRestoreUnder(w, save.data());
    TwnPutText("x", 1, 0x70, 0, 0);
    TwnScrollUp(w, 1);
    TwnNewLine(w);
    ConRepaint();
    EXPECT_EQ(TwnCharAt(0, 0), 0);
    EXPECT_EQ(save, std::vector<std::uint8_t>(save.size(), 0x11));
    // The right edge lies one left of the left edge, a width of 4 - 5 + 1 = 0, so there is nothing
    // to save.
    EXPECT_EQ(TwnSaveAreaBytes(Window(5, 5, 4, 5, 0)), 0u);
}

}  // namespace
