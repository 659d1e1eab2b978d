// The text windows on screen: each operation changes the cell buffer, then
// draws the changed cells through the console text layer unless in line
// mode.
//
// No std::string here: its members, emitted into this file, would make the
// linker take this file (and the console's calls of services that only the
// program defines) into any program of the library that looks for them.
#include <algorithm>

#include "platform/console/console.h"
#include "platform/text_windows/cells.h"

using twn::Box;

namespace {

// Zero and negative values of TwnLineMode both mean that cells are drawn.
bool Drawing() {
    return TwnLineMode <= 0;
}

// Holds the console's drawing open for a run of output unless someone
// already does, and releases only what it held.
class Held {
  public:
    // ConDrawHeld returning 0 is read as drawing already being held. It is asked again after
    // ConHoldDraw, so that the destructor releases only a hold that took effect. Nested objects,
    // such as the one in DrawCells under DrawBox, thus do nothing, and the outermost one releases.
    Held() {
        if (ConDrawHeld() == 0) return;
        ConHoldDraw();
        mine_ = ConDrawHeld() == 0;
    }
    ~Held() {
        if (mine_) ConReleaseDraw();
    }
    // A copy would carry mine_ along and release the same hold twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    bool mine_ = false;
};

// Draws n cells of the buffer from (column, row), each in its attribute,
// cut to the buffer's row.
void DrawCells(int column, int row, int n) {
    ConCellBuffer& b = ConCells;
    if (n <= 0 || !twn::Inside(b, column, row)) return;
    n = std::min(n, b.columns - column);
    Held held;
    ConGotoXY(column, row);
    ConPutCells(twn::Cell(b, column, row), n);
}

// The one hold taken here spans all the rows, so DrawCells does not hold and release for each of
// them.
void DrawBox(const Box& box) {
    const Box x = twn::Clip(ConCells, box);
    if (x.Empty()) return;
    Held held;
    for (int r = x.top; r <= x.bottom; ++r)
        DrawCells(x.left, r, x.Width());
}

// Writes n cells in the attribute from (column, row) and draws them; the
// count written (cut to the buffer's row).
int Put(const char* text, int c, int n, int attribute, int column, int row) {
    if (n <= 0 || !twn::Inside(ConCells, column, row)) return 0;
    // The cell functions cut the run as well, but the count has to be known here: it is drawn
    // below and returned, and TwnRepeatChar moves its cursor by it.
    n = std::min(n, ConCells.columns - column);
    if (text != nullptr) {
        TwnCellPutText(ConCells, text, n, column, row, attribute);
    } else {
        TwnCellFill(ConCells, c, n, column, row, attribute);
    }
    if (Drawing()) DrawCells(column, row, n);
    return n;
}

// The buffer is scrolled even in line mode; only the console call is left out. Both work on the
// same clipped inside, so the screen and the buffer stay in step without redrawing each cell.
void Scroll(const TwnWindow& w, int direction, int n) {
    if (n <= 0) return;
    TwnScrollCells(ConCells, w, direction, n);
    const Box x = twn::Clip(ConCells, twn::InsideOf(w));
    if (!Drawing() || x.Empty()) return;
    ConSetColour(w.attribute);
    ConScrollBox(x.left, x.top, x.right, x.bottom, direction, n);
}

// The 0 given outside the buffer is in no join table as an existing character, so Joined falls
// back to its default there.
std::uint8_t CharAt(int column, int row) {
    return twn::Inside(ConCells, column, row) ? twn::Cell(ConCells, column, row)[0] : 0;
}

// Character 0 means leave the cell alone, which is how a join keeps what is already on screen.
// Frame parts outside the buffer are dropped here one cell at a time.
void PutFrameCell(int column, int row, int c, int attribute) {
    if (c != 0 && twn::Inside(ConCells, column, row))
        TwnCellFill(ConCells, c, 1, column, row, attribute);
}

// A frame's corner or side where its style has 0 becomes what joins onto
// the character already there (0: the cell is left as it is).
struct Join {
    std::uint8_t under;
    std::uint8_t becomes;
};
constexpr Join kTopLeftJoins[] = {{179, 195}};
// The first four entries keep the existing character, since PutFrameCell skips a 0. An existing
// 217 turns into 180 and a 188 into 185.
constexpr Join kLeftJoins[] = {{180, 0}, {185, 0}, {179, 0}, {186, 0}, {217, 180}, {188, 185}};
constexpr Join kBottomLeftJoins[] = {{180, 197}, {185, 206}, {179, 195}, {186, 204}, {217, 193}};

// A match that yields 0 is returned as 0 and differs from no match at all, which yields the
// default given by the caller.
template <std::size_t N>
int Joined(const Join (&joins)[N], int column, int row, int otherwise) {
    const std::uint8_t under = CharAt(column, row);
    for (const Join& j : joins)
        if (j.under == under) return j.becomes;
    return otherwise;
}

// The frame of style s round the inside, joined onto the frames there
// where the style has 0; buffer only.
void Frame(const TwnWindow& w, int s) {
    // The style must be 1..24, as the row index is s - 1; TwnOpen calls this only when twn::Style
    // has returned a non-zero style.
    const std::uint8_t* k = TwnBorderTable[s - 1];
    enum { kTop, kBottom, kLeft, kRight, kTopLeft, kTopRight, kBottomLeft, kBottomRight };
    int l = w.left, t = w.top, r = w.right, b = w.bottom;
    // Styles 4..12 have no side columns, so the frame is drawn over the window's own columns. For
    // columns 5..20, l and r become 6 and 19 and the box f spans 5..20 again. The row without a
    // line is likewise pulled onto the window's edge row, where its blanks are cleared later by
    // TwnOpen.
    if (s >= 4 && s <= 12) {
        ++l;
        --r;
        if (s <= 6) --b;
        if (s >= 7 && s <= 9) ++t;
    }
    const Box f{l - 1, t - 1, r + 1, b + 1};
    const int a = w.border_attribute;
    int c = k[kTopLeft];
    // The table has 0 here for styles 22 and 23. With style 22 laid over a column of 179, the
    // corner becomes 195, the left side stays 179 and the bottom-left corner becomes 195.
    if (c == 0) c = Joined(kTopLeftJoins, f.left, f.top, 204);
    PutFrameCell(f.left, f.top, c, a);
    for (int x = f.left + 1; x < f.right; ++x)
        PutFrameCell(x, f.top, k[kTop], a);
    PutFrameCell(f.right, f.top, k[kTopRight], a);
    for (int y = f.top + 1; y < f.bottom; ++y) {
        c = k[kLeft];
        // When nothing there joins, the left side takes the right side's character: 179 in style
        // 22, 186 in style 23.
        if (c == 0) c = Joined(kLeftJoins, f.left, y, k[kRight]);
        PutFrameCell(f.left, y, c, a);
        PutFrameCell(f.right, y, k[kRight], a);
    }
    c = k[kBottomLeft];
    // The top fill tells the two joining styles apart: 196 in style 22 gives 192, and 205 in style
    // 23 gives 200.
    if (c == 0) c = Joined(kBottomLeftJoins, f.left, f.bottom, k[kTop] == 196 ? 192 : 200);
    PutFrameCell(f.left, f.bottom, c, a);
    for (int x = f.left + 1; x < f.right; ++x)
        PutFrameCell(x, f.bottom, k[kBottom], a);
    PutFrameCell(f.right, f.bottom, k[kBottomRight], a);
}

}  // namespace

void TwnOpen(TwnWindow& window) {
    const int s = twn::Style(window);
    Held held;
    if (s != 0) {
        Frame(window, s);
        if (Drawing()) {
            // The frame's cells: the extent less the inside, cleared next.
            const Box e = twn::ExtentOf(window);
            // A side the style lacks gives an empty box, which DrawBox ignores. In style 4 e.left
            // equals window.left, so the third box ends one column before it starts.
            DrawBox(Box{e.left, e.top, e.right, window.top - 1});
            DrawBox(Box{e.left, window.bottom + 1, e.right, e.bottom});
            DrawBox(Box{e.left, window.top, window.left - 1, window.bottom});
            DrawBox(Box{window.right + 1, window.top, e.right, window.bottom});
        }
    }
    // This has to follow Frame, which for styles 4..9 writes a row of blanks inside the window in
    // the border attribute; clearing puts the text attribute back.
    TwnClearRect(ConCells, window);
    const Box x = twn::Clip(ConCells, twn::InsideOf(window));
    if (Drawing()) {
        ConSetColour(window.attribute);
        if (!x.Empty()) ConClearBox(x.left, x.top, x.right, x.bottom);
    } else if (ConCells.pending_length > 0 && ConCells.pending_row >= window.top &&
               ConCells.pending_row <= window.bottom && ConCells.pending_column >= window.left &&
               ConCells.pending_column <= window.right) {
        // In line mode the field recorded by TwnDrawField is forgotten once the cell it starts in
        // has been cleared. Only that first cell is tested, not the rest of the field.
        ConCells.pending_length = 0;
    }
    // The cursor is kept in screen coordinates, not relative to the window.
    window.cursor_column = window.left;
    window.cursor_row = window.top;
}

// Call this before TwnOpen, which overwrites these cells, and keep the rectangle and border
// unchanged until TwnRestoreUnder.
void TwnSaveUnder(const TwnWindow& window, std::uint8_t* save_area) {
    TwnCopyCells(ConCells, window, save_area, 0);
}

void TwnRestoreUnder(const TwnWindow& window, const std::uint8_t* save_area) {
    Held held;
    // Mode 1 only reads the save area.
    TwnCopyCells(ConCells, window, const_cast<std::uint8_t*>(save_area), 1);
    // The test is needed although TwnPaintArea makes it too: in line mode that function would
    // write the restored rows as output.
    if (Drawing()) TwnPaintArea(window, 1);
}

void TwnScrollUp(const TwnWindow& window, int n) {
    Scroll(window, 1, n);
}
void TwnScrollDown(const TwnWindow& window, int n) {
    Scroll(window, 0, n);
}
void TwnScrollLeft(const TwnWindow& window, int n) {
    Scroll(window, 2, n);
}
void TwnScrollRight(const TwnWindow& window, int n) {
    Scroll(window, 3, n);
}

void TwnPutText(const char* text, int n, int attribute, int column, int row) {
    // A null text would make Put fill the cells with character 0.
    if (text != nullptr) Put(text, 0, n, attribute, column, row);
}

void TwnFillCells(int character, int n, int attribute, int column, int row) {
    Put(nullptr, character, n, attribute, column, row);
}

void TwnRepeatChar(int character, int n, TwnWindow& window) {
    // With the cursor at 18 and the right edge at 20, at most 3 copies fit. Once the row is full
    // the cursor stands at right + 1, the room is 0, and further calls write nothing until the
    // cursor is moved.
    n = std::min(n, window.right - window.cursor_column + 1);
    const int written =
        Put(nullptr, character, n, window.attribute, window.cursor_column, window.cursor_row);
    // The cursor is stored in a byte, so 256 would wrap to column 0 without this limit.
    window.cursor_column = static_cast<std::uint8_t>(std::min(window.cursor_column + written, 255));
}

int TwnCellAt(ConCell* cell, const TwnWindow& window) {
    if (!twn::Inside(ConCells, window.cursor_column, window.cursor_row)) return 0;
    const std::uint8_t* c = twn::Cell(ConCells, window.cursor_column, window.cursor_row);
    // A null cell is allowed, and the call then only tells whether the cursor lies inside the
    // buffer.
    if (cell != nullptr) *cell = ConCell{c[0], c[1]};
    return 1;
}

int TwnCharAt(int column, int row) {
    return CharAt(column, row);
}

void TwnNewLine(TwnWindow& window) {
    window.cursor_column = window.left;
    if (window.cursor_row < window.bottom) {
        ++window.cursor_row;
        return;
    }
    // This also brings back a cursor that stood below the window.
    window.cursor_row = window.bottom;
    if (window.bottom > window.top) TwnScrollUp(window, 1);
}

void TwnPaintArea(const TwnWindow& window, int frame) {
    const Box x = twn::Clip(ConCells, frame != 0 ? twn::ExtentOf(window) : twn::InsideOf(window));
    if (Drawing()) {
        Held held;
        DrawBox(x);
        // Drawing moved the console's position along with the cells, so it is set to the window's
        // cursor at the end, even when the box was empty.
        ConGotoXY(window.cursor_column, window.cursor_row);
        return;
    }
    if (x.Empty()) return;
    // Copied out in pieces: the characters of the cells without their
    // attributes.
    char piece[128];
    for (int r = x.top; r <= x.bottom; ++r) {
        const std::uint8_t* cell = twn::Cell(ConCells, x.left, r);
        int n = x.Width();
        // Only blanks at the end are cut. A row of nothing but blanks ends with n = 0 and still
        // yields its empty line, so the number of lines matches the number of rows.
        while (n > 0 && twn::IsBlank(cell[2 * (n - 1)]))
            --n;
        // A row of 300 characters goes out as pieces of 128, 128 and 44, and the line is ended
        // once, after the last of them.
        for (int at = 0; at < n; at += static_cast<int>(sizeof piece)) {
            const int count = std::min(n - at, static_cast<int>(sizeof piece));
            for (int i = 0; i < count; ++i)
                piece[i] = static_cast<char>(cell[2 * (at + i)]);
            ConWrite(piece, count, 0);
        }
        ConWrite(nullptr, 0, 1);
    }
}

void TwnDrawField(int column, int row, int n, int attribute) {
    ConCellBuffer& b = ConCells;
    if (n <= 0 || !twn::Inside(b, column, row)) return;
    n = std::min(n, b.columns - column);
    std::uint8_t* cells = twn::Cell(b, column, row);
    for (int i = 0; i < n; ++i)
        cells[2 * i + 1] = static_cast<std::uint8_t>(attribute);
    if (!Drawing()) {
        // There is one pending record, so a later field replaces an earlier one.
        b.pending_length = n;
        b.pending_row = row;
        b.pending_column = column;
        return;
    }
    // The attribute is already set on all n cells; only the drawing is shortened. A field of 10
    // holding ABC and seven blanks draws 3 cells, a wholly blank one draws 10.
    int drawn = n;
    while (drawn > 0 && twn::IsBlank(cells[2 * (drawn - 1)]))
        --drawn;
    DrawCells(column, row, drawn > 0 ? drawn : n);
}

void ConRepaint() {
    // The position is read first because TwnPaintArea moves it to the cursor of the temporary
    // area, which is (0, 0).
    int column = 0, row = 0;
    ConGetXY(&column, &row);
    const Box x = twn::Clip(ConCells, twn::InsideOf(ConWindow));
    // The box starts inside out, so the first non-blank cell sets all four edges, and it stays
    // empty if there is none.
    Box found{x.right + 1, x.bottom + 1, x.left - 1, x.top - 1};
    for (int r = x.top; r <= x.bottom; ++r)
        for (int c = x.left; c <= x.right; ++c)
            if (!twn::IsBlank(twn::Cell(ConCells, c, r)[0])) {
                found.left = std::min(found.left, c);
                found.top = std::min(found.top, r);
                found.right = std::max(found.right, c);
                found.bottom = std::max(found.bottom, r);
            }
    Held held;
    ConSetColour(ConWindow.attribute);
    ConClearBox(ConWindow.left, ConWindow.top, ConWindow.right, ConWindow.bottom);
    if (!found.Empty()) {
        TwnWindow area{};
        area.left = static_cast<std::uint8_t>(found.left);
        area.top = static_cast<std::uint8_t>(found.top);
        area.right = static_cast<std::uint8_t>(found.right);
        area.bottom = static_cast<std::uint8_t>(found.bottom);
        TwnPaintArea(area, 0);
    }
    ConGotoXY(column, row);
}

void ConResetWindow(int full_size) {
    ConWindowStub();
    const int columns = full_size != 0 ? ConCells.columns : ConCells.alternate_columns;
    const int rows = full_size != 0 ? ConCells.rows : ConCells.alternate_rows;
    // The edges are inclusive and fit a byte: 80 columns give 79, 0 columns give 0 and 300 give
    // 255. Subtracting a long long keeps even the lowest int from overflowing.
    ConWindow.right = static_cast<std::uint8_t>(std::clamp(columns - 1LL, 0LL, 255LL));
    ConWindow.bottom = static_cast<std::uint8_t>(std::clamp(rows - 1LL, 0LL, 255LL));
}
