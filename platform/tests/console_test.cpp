// The console text layer on a real canvas window (headless, built-in font):
// key kinds, output with new lines and scrolling, attributes, the caret, the
// no-display flag, the prompt, the program runner's boxes and the stream
// wrappers. Pictures are compared cell row by cell row, and with PNG
// fixtures (fixtures/console/).
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/tests/temp_dir.h"
#include "platform/system/system_services.h"
#include "platform/tests/console_fixture.h"
#include "platform/tests/picture_check.h"
#include "platform/window/main_window.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using contest::ConsoleTest;
using contest::kCellH;
using contest::kCellW;
using contest::kOriginX;
using contest::kOriginY;

// ---- Keys --------------------------------------------------------------------

struct KeyCase {
    int code;
    int shift;      // WndKeyState.shift
    int kind;       // TranslateKey's kind
    int character;  // TranslateKey's character
    int last;       // ConLastKeyCode
};

TEST(ConsoleKeys, TranslateKeyAndLastKeyCode) {
    const KeyCase cases[] = {
        {'a', 1, 1, 'a', 'a' + 256},
        {' ', 1, 1, ' ', 32 + 256},
        {127, 1, 1, 127, 127 + 256},
        {9, 1, 9, 0, 9 * 256},     // Tab
        {9, 2, 10, 0, 9 * 256},    // Shift+Tab: ConLastKeyCode keeps the table's kind
        {13, 2, 16, 0, 16 * 256},  // Enter; Shift changes nothing else
        {3, 1, 67, 0, 67 * 256},   // Ctrl+C
        {22, 1, 68, 0, 68 * 256},  // Ctrl+V
        {24, 1, 66, 0, 66 * 256},  // Ctrl+X
        {27, 1, 18, 0, 18 * 256},  // Escape
        {8, 1, 4, 0, 4 * 256},
        {0, 1, 0, 0, 0},
        {1, 1, 0, 0, 0},  // a control code without a kind
        {31, 1, 0, 0, 0},
        {128, 1, 12, 0, 12 * 256},
        {137, 1, 0, 0, 0},
        {151, 1, 58, 0, 58 * 256},
        {154, 1, 31, 0, 31 * 256},  // F2 .. keys down: 153 + the key table's code
        {159, 1, 36, 0, 36 * 256},
        {160, 1, 0, 0, 0},
        {161, 1, 11, 0, 11 * 256},
        {162, 1, 39, 0, 39 * 256},
        {164, 1, 41, 0, 41 * 256},
        {173, 1, 50, 0, 50 * 256},
        {174, 1, 0, 0, 0},
        {179, 1, 7, 0, 7 * 256},    // Delete
        {184, 1, 3, 0, 3 * 256},    // Left
        {188, 1, 20, 0, 20 * 256},  // Up
        {189, 1, 65, 0, 65 * 256},  // Space
        // Past the table: characters from 190, system characters + 31.
        {190, 1, 0, 0, 0},
        {255, 1, 0, 0, 0},
        {286, 1, 0, 0, 0},
        {100000, 1, 0, 0, 0},
        {-1, 1, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        WndKeyEvent.code = c.code;
        WndKeyEvent.repeat = 3;
        WndKeyState.shift = c.shift;
        int kind = -7, character = -7, repeat = -7;
        TranslateKey(&kind, &character, &repeat);
        EXPECT_EQ(kind, c.kind) << "code " << c.code << " shift " << c.shift;
        EXPECT_EQ(character, c.character) << "code " << c.code;
        EXPECT_EQ(repeat, 3) << "code " << c.code;
        EXPECT_EQ(ConLastKeyCode(), c.last) << "code " << c.code;
    }
    WndKeyEvent = {};
    WndKeyState = {};
}

TEST(ConsoleKeys, ControlLetters) {
    const struct {
        int code;
        int result;
        char letter;
    } cases[] = {{1, 1, 'A'}, {3, 1, 'C'},  {26, 1, 'Z'}, {27, 0, '?'},
                 {0, 0, '?'}, {65, 0, '?'}, {-5, 0, '?'}, {283, 0, '?'}};
    for (const auto& c : cases) {
        WndKeyEvent.code = c.code;
        char letter = '?';
        EXPECT_EQ(ConCtrlLetter(&letter), c.result) << c.code;
        EXPECT_EQ(letter, c.letter) << c.code;
    }
    WndKeyEvent = {};
}

// ---- Output --------------------------------------------------------------------

std::string LineText(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Line %02d", i);
    return text;
}

TEST_F(ConsoleTest, NewLineOnTheBottomRowScrollsTheConsoleWindowUp) {
    for (int i = 0; i < contest::kRows; ++i) {
        const std::string t = LineText(i);
        ConWrite(t.data(), static_cast<int>(t.size()), i + 1 < contest::kRows ? 1 : 0);
    }
    ExpectCursor(7, 24);
    const host::Picture before = Picture();
    pictest::ExpectPicture(before, "console/lines");

    ConWrite(nullptr, 0, 1);
    ExpectCursor(0, 24);  // the row stays; the window moved
    const host::Picture after = Picture();
    EXPECT_EQ(CellRows(after, 0, 24), CellRows(before, 1, 24));
    const std::vector<std::uint32_t> last = CellRows(after, 24, 1);
    EXPECT_EQ(last, std::vector<std::uint32_t>(last.size(), Rgb(9)))
        << "the uncovered row takes the background of attribute 112 (white)";
    EXPECT_TRUE(MarginIntact(after)) << "the scroll moved pixels outside the grid";
}

TEST_F(ConsoleTest, ScrollBoxMovesOnlyTheBoxInEachDirection) {
    // A box of cells 10..13 x 5..8 filled with distinct letters; around it a
    // frame of '#' cells that no scroll may touch.
    const auto draw_start = [] {
        for (int r = 4; r <= 9; ++r) {
            ConGotoXY(9, r);
            ConWrite("######", 6, 0);
        }
        for (int r = 5; r <= 8; ++r) {
            ConGotoXY(10, r);
            const char base = static_cast<char>('A' + 4 * (r - 5));
            const char row[] = {base, static_cast<char>(base + 1), static_cast<char>(base + 2),
                                static_cast<char>(base + 3)};
            ConWrite(row, 4, 0);
        }
    };
    draw_start();
    const host::Picture start = Picture();
    auto cell = [](const host::Picture& p, int column, int row) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                out.push_back(
                    p.pixels[static_cast<std::size_t>(kOriginY + row * kCellH + y) * p.width +
                             kOriginX + column * kCellW + x]);
        return out;
    };
    const std::vector<std::uint32_t> blank(static_cast<std::size_t>(kCellW * kCellH), Rgb(9));
    const struct {
        int direction;
        int dx;  // where each cell's picture comes from, in cells
        int dy;
    } cases[] = {{0, 0, -1}, {1, 0, 1}, {2, 1, 0}, {3, -1, 0}, {7, -1, 0}};
    for (const auto& c : cases) {
        draw_start();  // every cell of the start picture drawn again
        ASSERT_EQ(Picture().pixels, start.pixels);
        EXPECT_EQ(ConScrollBox(10, 5, 13, 8, c.direction, 1), 1);
        const host::Picture p = Picture();
        for (int r = 4; r <= 9; ++r)
            for (int col = 9; col <= 14; ++col) {
                const bool inside = col >= 10 && col <= 13 && r >= 5 && r <= 8;
                const int sc = col + c.dx, sr = r + c.dy;
                const bool from_inside = sc >= 10 && sc <= 13 && sr >= 5 && sr <= 8;
                const std::vector<std::uint32_t> want = !inside       ? cell(start, col, r)
                                                        : from_inside ? cell(start, sc, sr)
                                                                      : blank;
                EXPECT_EQ(cell(p, col, r), want)
                    << "direction " << c.direction << " cell " << col << "," << r;
            }
    }
    // A count beyond the box blanks it all and still touches nothing else.
    EXPECT_EQ(ConScrollBox(10, 5, 13, 8, 1, 99), 1);
    const host::Picture p = Picture();
    for (int r = 4; r <= 9; ++r)
        for (int col = 9; col <= 14; ++col) {
            const bool inside = col >= 10 && col <= 13 && r >= 5 && r <= 8;
            EXPECT_EQ(cell(p, col, r), inside ? blank : cell(start, col, r)) << col << "," << r;
        }
    EXPECT_TRUE(MarginIntact(p));
}

TEST_F(ConsoleTest, WritingPastTheLastColumnDrawsNothingButAdvances) {
    ConGotoXY(78, 3);
    ConWrite("ABCD", 4, 0);
    ExpectCursor(82, 3);
    const host::Picture p = Picture();
    EXPECT_EQ(CellColours(p, 78, 3).size(), 2u) << "A drawn";
    EXPECT_EQ(CellColours(p, 79, 3).size(), 2u) << "B drawn";
    EXPECT_TRUE(MarginIntact(p)) << "C or D drawn outside the console window";
}

// Every kind of output while the grid is hidden (by `hide`, undone by
// `show`) leaves the picture as it was; the cursor is kept, and output
// after `show` is drawn at it.
class HiddenConsoleTest : public ConsoleTest {
  protected:
    void ExpectHiddenOutputDrawsNothing(void (*hide)(), void (*show)()) {
        ConWrite("before", 6, 1);
        const host::Picture before = Picture();
        hide();
        ConGotoXY(5, 24);
        ConWrite("hidden", 6, 1);
        ExpectCursor(0, 24);
        const std::uint8_t cells[] = {'x', 0x4E, 'y', 0x1F};
        ConPutCells(cells, 2);
        ExpectCursor(2, 24);
        EXPECT_EQ(ConScrollBox(0, 0, 79, 24, 1, 3), 1);
        ConClearBox(0, 0, 79, 24);
        ConShowPrompt("hidden too");
        ConHoldDraw();
        EXPECT_EQ(ConDrawHeld(), 1);
        EXPECT_EQ(Picture().pixels, before.pixels);
        ConGotoXY(2, 7);
        ExpectCursor(2, 7);
        show();
        ConWrite("shown", 5, 0);  // at the kept cursor
        EXPECT_EQ(CellColours(Picture(), 2, 7).size(), 2u);
        ConPutCells(cells, 2);
        ExpectCursor(9, 7);
        EXPECT_EQ(CellColours(Picture(), 8, 7).size(), 2u) << "the cells drawn after it";
    }
};

TEST_F(HiddenConsoleTest, NoDisplayDrawsNothingButKeepsTheCursor) {
    ConSetNoDisplay(1);
    ConSetColour(0x4E);  // suppressed: not recorded
    EXPECT_EQ(ConAttribute(), 112);
    ConSetNoDisplay(0);
    ExpectHiddenOutputDrawsNothing([] { ConSetNoDisplay(1); }, [] { ConSetNoDisplay(0); });
}

// A screen that holds the session's window paints it: the console draws
// nothing there, yet keeps its cursor and colour for when it shows again.
bool g_screen_holds = false;

TEST_F(HiddenConsoleTest, NothingIsDrawnInAWindowThatAScreenHolds) {
    ConCalls.WindowHeld = [](int slot) { return slot == contest::g_session && g_screen_holds; };
    g_screen_holds = true;
    ConSetColour(0x4E);
    EXPECT_EQ(ConAttribute(), 0x4E);
    ConSetColour(112);
    g_screen_holds = false;
    ExpectHiddenOutputDrawsNothing([] { g_screen_holds = true; }, [] { g_screen_holds = false; });
}

TEST_F(ConsoleTest, FarOffCellsNeitherOverflowNorDraw) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const host::Picture before = Picture();
    ConGotoXY(kMax, 3);
    ConWrite("ab", 2, 0);
    ExpectCursor(kMax, 3);
    ConGotoXY(0, kMax);
    ConWrite("ab", 2, 1);
    ExpectCursor(0, kMax);
    ConClearBox(kMax - 5, 0, kMax, 3);
    ConClearBox(kMin, kMin, kMin + 3, kMin + 3);
    EXPECT_EQ(ConScrollBox(kMax - 1, 0, kMax, 3, 1, kMax), 1);
    EXPECT_EQ(ConScrollBox(kMin, kMin, kMax, kMax, 2, kMin), 1);
    EXPECT_EQ(Picture().pixels, before.pixels);
}

TEST_F(ConsoleTest, AttributesPickTheMappedColours) {
    // Each background 0..15 cleared into one cell, each foreground drawn as a
    // full block (219) on another background.
    for (int colour = 0; colour < 16; ++colour) {
        ConSetColour(colour * 16);
        ConClearBox(colour, 2, colour, 2);
        ConSetColour(colour | 0x80);
        ConGotoXY(colour, 4);
        ConPutChar(219);
    }
    const host::Picture p = Picture();
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(CellColours(p, colour, 2), std::vector<std::uint32_t>{Rgb(ConColourMap[colour])})
            << "background " << colour;
        const std::vector<std::uint32_t> drawn = CellColours(p, colour, 4);
        bool has = false;
        for (std::uint32_t c : drawn)
            has = has || c == Rgb(ConColourMap[colour]);
        EXPECT_TRUE(has) << "foreground " << colour;
    }
}

TEST_F(ConsoleTest, HeldDrawingTakesColourChangesAtOnce) {
    ConHoldDraw();
    EXPECT_EQ(ConDrawHeld(), 0);
    ConSetColour(0x1F);  // white on navy
    ConGotoXY(0, 0);
    ConPutChar(' ');
    ConSetColour(0x2F);  // white on green
    ConPutChar(' ');
    // The attribute it already has changes no colour: what the canvas was
    // given meanwhile (lime) stays.
    CnvSetTextColour(11, 13);
    ConSetColour(0x2F);
    ConPutChar(' ');
    ConReleaseDraw();
    EXPECT_EQ(ConDrawHeld(), 1);
    EXPECT_EQ(CnvDrawNesting(), 0);
    const host::Picture p = Picture();
    EXPECT_EQ(CellColours(p, 0, 0), std::vector<std::uint32_t>{Rgb(7)});
    EXPECT_EQ(CellColours(p, 1, 0), std::vector<std::uint32_t>{Rgb(5)});
    EXPECT_EQ(CellColours(p, 2, 0), std::vector<std::uint32_t>{Rgb(13)});
}

TEST_F(ConsoleTest, ThePromptFillsTheConsoleWindow) {
    ConWrite("old text", 8, 0);
    ConShowPrompt("Disk A: is not ready.");
    EXPECT_EQ(ConAttribute(), 112);
    ExpectCursor(26, 1);
    const host::Picture p = Picture();
    pictest::ExpectPicture(p, "console/prompt");
    EXPECT_EQ(CellColours(p, 40, 12), std::vector<std::uint32_t>{Rgb(1)})
        << "cleared in the message attribute's background (2: black)";
}

TEST_F(ConsoleTest, TheCaretSitsUnderTheCursorCell) {
    CnvBeginDraw(contest::g_session);
    ConShowCursor(1);
    EXPECT_EQ(ConCaretMode(), 2);
    ConGotoXY(3, 5);
    POINT at{};
    ASSERT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(at.x, 3 * kCellW + kOriginX);
    EXPECT_EQ(at.y, 6 * kCellH + kOriginY);
    ConSetNoDisplay(1);
    ConGotoXY(9, 9);
    ASSERT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(at.x, 3 * kCellW + kOriginX) << "the caret stays while nothing is displayed";
    ConSetNoDisplay(0);
    ConShowCursor(0);
    EXPECT_EQ(CnvCaretState(), 0);
    CnvCaret(7);
    EXPECT_EQ(ConCaretMode(), 1);
    CnvEndDraw();
}

// On the default face (FreeType), the cell that start-up measures for the
// text font: frames and blocks join from cell to cell with no seam, where the
// built-in font's 8 x 16 cell leaves one.
TEST_F(ConsoleTest, OnTheDefaultFaceTheMeasuredCellJoinsFramesAndBlocks) {
    unsetenv("PELINAR_FONT");
    host::ResetFontFacesForTest();
    int widest = 0, average = 0, line = 0;
    CnvBeginDraw(contest::g_session);
    CnvSelectFont(2, 8, 0, 0);
    CnvFontMetrics(&widest, &average, &line);
    CnvEndDraw();
    const int cell_w = widest > 0 ? widest : average, cell_h = line;
    ASSERT_GT(cell_w, 0);
    ASSERT_GT(cell_h, 0);
    EXPECT_FALSE(cell_w == kCellW && cell_h == kCellH) << "the face has the built-in font's cell";

    // A framed window (double lines) whose inside holds two rows of blocks.
    const int colour = Rgb(ConColourMap[0x1E & 15]);
    const auto draw = [&](int w, int h) {
        ConSetCellSize(w, h);
        TwnWindow box{3, 2, 12, 3, 0x1E, 2, 0x1E, 0, 0, 0, 0, 0};
        TwnOpen(box);
        const std::string blocks(10, '\xDB');
        TwnPutText(blocks.data(), 10, 0x1E, 3, 2);
        TwnPutText(blocks.data(), 10, 0x1E, 3, 3);
        return Picture();
    };
    // Every pixel of the blocks' cells is ink, and each line of the frame's
    // left side runs from the top corner's cell into the bottom corner's.
    const auto joined = [&](const host::Picture& p, int w, int h) {
        for (int y = kOriginY + 2 * h; y < kOriginY + 4 * h; ++y)
            for (int x = kOriginX + 3 * w; x < kOriginX + 13 * w; ++x)
                if (PixelAt(p, x, y) != static_cast<std::uint32_t>(colour)) return false;
        for (int x = kOriginX + 2 * w; x < kOriginX + 3 * w; ++x) {
            bool inked =
                PixelAt(p, x, kOriginY + 2 * h + h / 2) == static_cast<std::uint32_t>(colour);
            for (int y = kOriginY + 2 * h - 1; inked && y <= kOriginY + 4 * h; ++y)
                if (PixelAt(p, x, y) != static_cast<std::uint32_t>(colour)) return false;
        }
        return true;
    };
    const host::Picture measured = draw(cell_w, cell_h);
    EXPECT_TRUE(joined(measured, cell_w, cell_h))
        << cell_w << " x " << cell_h << " cells: console_seams.drawn.png";
    if (!joined(measured, cell_w, cell_h)) host::WritePng("console_seams.drawn.png", measured);
    EXPECT_FALSE(joined(draw(kCellW, kCellH), kCellW, kCellH)) << "the 8 x 16 cell shows seams";

    setenv("PELINAR_FONT", "builtin", 1);
    host::ResetFontFacesForTest();
}

// ---- The program runner ------------------------------------------------------

TEST_F(ConsoleTest, RunProgramShowsTheRunnersFailureUnderTheCommand) {
    testfs::TempDir dir;
    const std::string made = dir / "made";
    EXPECT_EQ(ConRunProgram(("md " + made).c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(made)) << "the command ran";
    EXPECT_TRUE(TakeShownMessageBoxes().empty());

    const struct {
        const char* command;
        const char* text;
    } cases[] = {
        {"nosuchprogram /x", "File not found."},
        // A path whose folder is missing: the runner's own answer.
        {"no-dir\\no-program",
         SysShellCommand("no-dir\\no-program") == 3 ? "Path not found." : "File not found."}};
    for (const auto& c : cases) {
        const int result = ConRunProgram(c.command);
        const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.command;
        EXPECT_EQ(boxes[0].caption, c.command);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].type & 0xF0u, MB_ICONEXCLAMATION);
        EXPECT_EQ(result, IDOK) << "the box's answer";
    }
}

// ---- Streams -------------------------------------------------------------------

TEST_F(ConsoleTest, StandardOutputGoesToTheConsoleOtherStreamsToTheirFiles) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ConWriteStream(stdout, "to the grid", 11), 11);
    EXPECT_EQ(ConNewLine(stdout), 1);
    ExpectCursor(0, 1);
    EXPECT_EQ(CellColours(Picture(), 0, 0).size(), 2u);

    EXPECT_EQ(ConWriteStream(file, "abc", 3), 3);
    EXPECT_EQ(ConNewLine(file), 0);
    EXPECT_EQ(ConFormFeed(file), 1);
    EXPECT_EQ(ConFormFeed(stdout), 1);
    EXPECT_EQ(ConWriteStream(file, "xyz", 0), 0);
    std::rewind(file);
    char got[16] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, file), 5u);
    EXPECT_EQ(std::string(got), "abc\n\f");
    std::fclose(file);

    EXPECT_EQ(ConAuxStream(), nullptr);
    EXPECT_EQ(ConNewLine(ConAuxStream()), 0);
    EXPECT_EQ(ConWriteStream(ConAuxStream(), "lost", 4), 4);
    ExpectCursor(0, 1);  // the console got nothing of the other streams
}

}  // namespace
