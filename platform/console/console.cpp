// The console text layer: cells drawn through the canvas, the stream
// wrappers and the program runner.
#include "platform/console/console.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/canvas/canvas.h"
#include "platform/system/system_services.h"

namespace {

// Draws a grid of character cells through the canvas, and also wraps stdio streams and runs
// programs. The cursor, attribute and cell geometry live in g_con, while ConWindow limits where
// characters appear. Text goes from ConWrite or ConPutCells through ConPutChar to CnvTextOut.
// Drawing happens inside a canvas bracket: ConHoldDraw keeps one open over many calls, and
// otherwise each call opens its own. When the grid is hidden the cursor still moves but nothing is
// drawn.
constexpr TwnWindow kConsoleWindow = {0, 0, 79, 24, 112, 0, 7, 0, 0, 0, 2, 0};

struct ConsoleState {
    int no_display = 0;
    int column = 0;
    int row = 0;
    int attribute = 112;
    int cell_width = 8;
    int cell_height = 16;
    int origin_x = 0;
    int origin_y = 0;
    bool held = false;
};

ConsoleState g_con;

// The low four bits pick the foreground: attribute 112 is 7 * 16 + 0, so index 0 gives colour 1.
int Foreground(int attribute) {
    return ConColourMap[attribute & 15];
}
// The next four bits pick the background: 112 gives index 7, colour 9.
int Background(int attribute) {
    return ConColourMap[(attribute >> 4) & 15];
}

// Cell coordinates come from language code: far-off cells land far off the
// window instead of overflowing.
int Pixel(long long cell, int size, int origin) {
    // Two clamped values differ by at most 1 << 30, so widths and heights taken from them, as in
    // ConScrollBox, still fit an int.
    constexpr long long kFar = 1LL << 29;
    return static_cast<int>(std::clamp(cell * size + origin, -kFar, kFar));
}
int PixelX(long long column) {
    return Pixel(column, g_con.cell_width, g_con.origin_x);
}
int PixelY(long long row) {
    return Pixel(row, g_con.cell_height, g_con.origin_y);
}

// Stops at the largest int, since signed overflow is undefined.
void Advance(int* at) {
    if (*at < std::numeric_limits<int>::max()) ++*at;
}

// A drawing bracket of this layer's own that ends only what it began: a
// session window that is not open begins nothing, and must end nothing.
class OwnDraw {
  public:
    explicit OwnDraw(bool wanted) {
        if (!wanted) return;
        // ConBeginDraw returns nothing, so a rise in the nesting count is the sign that a bracket
        // really opened.
        const int before = CnvDrawNesting();
        ConBeginDraw();
        began_ = CnvDrawNesting() > before;
    }
    ~OwnDraw() {
        if (began_) ConEndDraw();
    }
    // A copy would end the same bracket a second time.
    OwnDraw(const OwnDraw&) = delete;
    OwnDraw& operator=(const OwnDraw&) = delete;
    bool began() const { return began_; }

  private:
    bool began_ = false;
};

}  // namespace

const std::uint8_t ConColourMap[16] = {1, 7, 5, 14, 11, 16, 12, 9, 2, 15, 13, 6, 3, 8, 4, 9};

TwnWindow ConWindow = kConsoleWindow;
// constinit rules out start-up code for this object, so hooks set by another file's initializers
// cannot be overwritten later.
constinit ConHooks ConCalls;

void ConSetCellSize(int width, int height) {
    g_con.cell_width = width;
    g_con.cell_height = height;
}

int ConCellWidth() {
    return g_con.cell_width;
}

int ConCellHeight() {
    return g_con.cell_height;
}

// Takes the last column and row, not counts: 79 and 24 mean 80 by 25 cells. The clamp fits them to
// the record's bytes.
void ConSetTextSize(int last_column, int last_row) {
    ConWindow.right = static_cast<std::uint8_t>(std::clamp(last_column, 0, 255));
    ConWindow.bottom = static_cast<std::uint8_t>(std::clamp(last_row, 0, 255));
}

// Without a session hook, drawing goes to slot 0, the canvas's main window.
int ConWindowSlot() {
    return ConCalls.SessWindow != nullptr ? ConCalls.SessWindow() : 0;
}

void ConSetOrigin(int x, int y) {
    g_con.origin_x = x;
    g_con.origin_y = y;
}

// Whether nothing of the grid reaches the screen.
static bool ConGridHidden() {
    return g_con.no_display != 0 ||
           (ConCalls.WindowHeld != nullptr && ConCalls.WindowHeld(ConWindowSlot()));
}

void ConSetNoDisplay(int flag) {
    g_con.no_display = flag;
}

int ConNoDisplay() {
    return g_con.no_display;
}

int ConAttribute() {
    return g_con.attribute;
}

// Gives 0 while ConHoldDraw's bracket is open and 1 otherwise.
int ConDrawHeld() {
    return g_con.held ? 0 : 1;
}

void ConResetForTest() {
    // Must come before the state is replaced: that clears `held`, and the open bracket would never
    // be ended.
    if (g_con.held) ConReleaseDraw();
    g_con = ConsoleState{};
    ConWindow = kConsoleWindow;
}

void ConSetColour(int attribute) {
    // With the display off the new attribute is not even recorded; a window held by the hook does
    // not stop it.
    if (g_con.no_display != 0 || attribute == g_con.attribute) return;
    g_con.attribute = attribute;
    // Outside a held bracket the canvas is not told; the next ConBeginDraw passes the attribute
    // on.
    if (g_con.held) CnvSetTextColour(Foreground(attribute), Background(attribute));
}

void ConGotoXY(int column, int row) {
    g_con.column = column;
    g_con.row = row;
    // The caret is placed at the cell's lower edge: row 0 with cells 16 high gives y = 16 plus the
    // origin. 1LL keeps the sum from overflowing.
    if (!ConGridHidden()) CnvSetCaretPos(PixelX(column), PixelY(row + 1LL));
}

void ConGetXY(int* column, int* row) {
    if (column != nullptr) *column = g_con.column;
    if (row != nullptr) *row = g_con.row;
}

void ConBeginDraw() {
    CnvBeginDraw(ConWindowSlot());
    CnvSelectFont(2, 0, 1, 0);
    CnvSetTextColour(Foreground(g_con.attribute), Background(g_con.attribute));
}

void ConEndDraw() {
    CnvEndDraw();
}

void ConHoldDraw() {
    // Holds do not nest: a second call does nothing, and one ConReleaseDraw ends the hold.
    if (ConGridHidden() || g_con.held) return;
    const int before = CnvDrawNesting();
    ConBeginDraw();
    g_con.held = CnvDrawNesting() > before;
}

void ConReleaseDraw() {
    if (!g_con.held) return;
    g_con.held = false;
    ConEndDraw();
}

// Cell coordinates are inclusive, so the far edge is the start of the next cell: columns 0 to 79,
// 8 pixels wide, fill 0 to 640.
void ConClearBox(int left, int top, int right, int bottom) {
    if (ConGridHidden()) return;
    OwnDraw draw(!g_con.held);
    CnvFillBox(PixelX(left), PixelY(top), PixelX(right + 1LL), PixelY(bottom + 1LL),
               Background(g_con.attribute));
}

void ConPutChar(int c) {
    const int column = g_con.column;
    // The cursor moves before the tests below, so characters that are hidden or outside ConWindow
    // still take up a column. There is no wrapping at the right edge.
    Advance(&g_con.column);
    if (ConGridHidden()) return;
    if (column < ConWindow.left || column > ConWindow.right || g_con.row < ConWindow.top ||
        g_con.row > ConWindow.bottom)
        return;
    OwnDraw draw(!g_con.held);
    const char ch = static_cast<char>(c);
    CnvTextOut(PixelX(column), PixelY(g_con.row), 0, 0, &ch, 1, 0);
}

// Each cell is two bytes, character then attribute, so n counts cells and the array holds 2 * n
// bytes.
void ConPutCells(const std::uint8_t* cells, int n) {
    // A session waiting for keys puts its prompt line into a hidden grid
    // at every event: the look costs more than the cells.
    const bool hidden = ConGridHidden();
    for (int i = 0; i < n; ++i, cells += 2) {
        // Runs for hidden cells too, so the last cell's attribute stays current afterwards.
        ConSetColour(cells[1]);
        if (hidden) {
            Advance(&g_con.column);
        } else {
            ConPutChar(cells[0]);
        }
    }
}

// The box is inclusive. Directions 0, 1 and 2 move the contents down, up and left, and any other
// value right; the uncovered strip gets the current background.
int ConScrollBox(int left, int top, int right, int bottom, int direction, int n) {
    if (ConGridHidden() || n <= 0) return 1;
    const int l = PixelX(left), r = PixelX(right + 1LL);
    const int t = PixelY(top), b = PixelY(bottom + 1LL);
    if (r <= l || b <= t) return 1;
    // The shift never passes the box, so the strip it uncovers stays inside.
    const long long rows =
        std::min<long long>(static_cast<long long>(n) * g_con.cell_height, b - t);
    // Scrolling 100 columns of 8 pixels in a box 640 wide shifts 640, not 800, which clears the
    // whole box.
    const long long cols = std::min<long long>(static_cast<long long>(n) * g_con.cell_width, r - l);
    const int dy = static_cast<int>(rows), dx = static_cast<int>(cols);
    // This bracket is tried even inside a held one, and is ended below only if it raised the
    // nesting count.
    const int before = CnvDrawNesting();
    CnvBeginDraw(ConWindowSlot());
    const bool began = CnvDrawNesting() > before;
    const int colour = Background(g_con.attribute);
    // The canvas scrolls an inclusive rectangle: its last column and row are
    // the box's.
    switch (direction) {
        case 0:
            CnvScrollRect(0, dy, l, t, r - 1, b - 1);
            CnvFillBox(l, t, r, t + dy, colour);
            break;
        case 1:
            // One line in a box 400 high with 16-pixel cells moves the contents up 16 and fills
            // the strip from 384 to 400.
            CnvScrollRect(0, -dy, l, t, r - 1, b - 1);
            CnvFillBox(l, b - dy, r, b, colour);
            break;
        case 2:
            CnvScrollRect(-dx, 0, l, t, r - 1, b - 1);
            CnvFillBox(r - dx, t, r, b, colour);
            break;
        default:
            CnvScrollRect(dx, 0, l, t, r - 1, b - 1);
            CnvFillBox(l, t, l + dx, b, colour);
            break;
    }
    if (began) CnvEndDraw();
    return 1;
}

// Control characters get no special treatment: a line feed inside the text goes to ConPutChar like
// a letter, and only new_line starts a new row.
void ConWrite(const char* text, int n, int new_line) {
    if (text != nullptr && n > 0) {
        // One bracket for the run instead of one a character.
        OwnDraw draw(!g_con.held && !ConGridHidden());
        for (int i = 0; i < n; ++i)
            ConPutChar(static_cast<unsigned char>(text[i]));
    }
    if (new_line == 0) return;
    g_con.column = 0;
    // On the bottom row the contents move up and the cursor's row stays; on any other row the
    // cursor moves down.
    if (g_con.row == ConWindow.bottom) {
        ConScrollBox(ConWindow.left, ConWindow.top, ConWindow.right, ConWindow.bottom, 1, 1);
    } else {
        Advance(&g_con.row);
    }
}

void ConShowCursor(int on) {
    CnvCaret(on != 0 ? 2 : 1);
}

void ConShowPrompt(const char* text) {
    static constexpr char kPrompt[] = "Press any key to continue!";
    // The colour is set before the clear because ConClearBox fills with the current background.
    ConSetColour(ConWindow.third);
    ConClearBox(ConWindow.left, ConWindow.top, ConWindow.right, ConWindow.bottom);
    ConGotoXY(ConWindow.left, ConWindow.top);
    if (text != nullptr) ConWrite(text, static_cast<int>(std::strlen(text)), 1);
    ConWrite(kPrompt, static_cast<int>(sizeof kPrompt - 1), 0);
    // Goes back to the window's own attribute, not to the one in use before the call.
    ConSetColour(ConWindow.attribute);
}

// Gives 0 when the command started, otherwise the message box's result. Codes other than 1, 2 and
// 3 share the last text.
int ConRunProgram(const char* command) {
    if (command == nullptr) command = "";
    const int r = SysShellCommand(command);
    if (r == 0) return 0;
    const char* text = r == 1   ? "Out of memory."
                       : r == 2 ? "File not found."
                       : r == 3 ? "Path not found."
                                : "Executable not well-formed.";
    return CnvMessageBox(command, text, 1);
}

// Only stdout goes to the grid and gives 1; any other stream gives 0, whether or not something was
// written.
int ConNewLine(std::FILE* stream) {
    if (stream == stdout) {
        ConWrite(nullptr, 0, 1);
        return 1;
    }
    if (stream != nullptr) std::fputc('\n', stream);
    return 0;
}

int ConFormFeed(std::FILE* stream) {
    if (stream != nullptr && stream != stdout) std::fputc('\f', stream);
    return 1;
}

int ConWriteStream(std::FILE* stream, const char* data, int n) {
    if (stream == stdout) {
        ConWrite(data, n, 0);
    } else if (stream != nullptr && data != nullptr && n > 0) {
        std::fwrite(data, 1, static_cast<std::size_t>(n), stream);
    }
    // The count comes back as given, even when nothing was written.
    return n;
}

// The stream wrappers above accept null and write nothing, so their callers can pass this on
// unchecked.
std::FILE* ConAuxStream() {
    return nullptr;
}

void ConWindowStub() {}
void ConDeviceCharStub(int) {}
void ConDeviceIdleStub() {}
