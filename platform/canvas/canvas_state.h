// The canvas's state, shared by its modules: the window and bitmap tables,
// the one drawing state and the palette, all guarded by the canvas lock.
#pragma once

#include "platform/canvas/canvas.h"

#include <cstdint>
#include <mutex>

namespace cnv {

struct BitmapSlot {
    HDC dc = 0;  // the memory context; 0: the slot is free
    HBITMAP bitmap = 0;
    HGDIOBJ replaced = 0;  // what the context held before the bitmap
    int width = 0;
    int height = 0;
    HDC saved_dc = 0;  // the context drawing was redirected from
};

inline constexpr int kPenStackDepth = 10;

struct DrawState {
    int slot = 0;           // current window slot
    HWND window = 0;        // the bracket's window; 0: not drawing
    HDC dc = 0;             // current context; 0: none
    HDC bracket_dc = 0;     // the context the outermost CnvBeginDraw took
    int nesting = 0;        // open CnvBeginDraw levels
    bool paint = false;     // the bracket took its context with BeginPaint
    bool in_paint = false;  // inside WM_PAINT on paint_thread
    DWORD paint_thread = 0;
    bool paint_taken = false;  // a bracket took the paint since in_paint was set
    PAINTSTRUCT paint_record{};
    int background = 0;  // colour number; 0 none yet, 17 none
    int pen = 0;         // colour number of the pen
    int pen_stack[kPenStackDepth] = {};
    int pen_depth = 0;
    bool pen_created = false;
    HGDIOBJ pen_replaced = 0;  // the pen before the first created one
    HPEN pen_last = 0;
    bool font_created = false;
    HGDIOBJ font_replaced = 0;
    HFONT font_last = 0;
    int caret = -1;  // -1 none, 0 hidden, 1 shown
    int cursor = -1;
    HCURSOR cursor_handle = 0;
    int active_screen = -1;
};

// The numbered windows: slot 0 the main window, 0 a free slot.
struct CnvWindowTable {
    HWND slots[kCnvWindowSlots] = {};
    int next = 0;  // where the search for a free slot begins
};

struct CanvasState {
    std::recursive_mutex lock;
    HINSTANCE instance = 0;
    CnvWindowTable windows;
    BitmapSlot bitmaps[kCnvBitmapSlots];
    int next_bitmap = 0;
    DrawState draw;
    COLORREF palette[kCnvColours + 1] = {};  // [0] unused
    int console_caret = 1;
};

// The canvas. Callers hold Lock() while they touch it.
CanvasState& State();
using Guard = std::lock_guard<std::recursive_mutex>;
inline std::recursive_mutex& Lock() {
    return State().lock;
}
inline DrawState& Draw() {
    return State().draw;
}

// Whether a size of at least 0 x 0 stays within a bound of canvas.h.
inline bool WithinBounds(int width, int height, int side, std::int64_t pixels) {
    return width <= side && height <= side && std::int64_t{width} * height <= pixels;
}
// Lock held: the window of an open slot, else 0.
HWND WindowOf(int slot);
// Lock held: the slot of a bitmap in use, else null.
BitmapSlot* BitmapOf(int n);
// Lock held: the window of the bracket, else the current slot's.
HWND CurrentWindow();
// Lock held: the palette RGB of a colour number; false outside 1..43 and for
// 17 (none).
bool Colour(int number, COLORREF* rgb);
// Lock held: a stop box captioned "Canvas" with `text`, then the quit.
void Fatal(const char* text);
// The palette's fixed numbers (1..17, 20, 25, 40); the rest 0.
void LoadFixedColours(COLORREF* palette);
// Lock held: the next free slot of the window table (1..99) and of the
// bitmap table (0..999) by the canvas's allocation rule; -1 when full.
int AllocateWindowSlot();
int AllocateBitmapSlot();
// Lock held: ends any drawing bracket of this thread, frees every bitmap,
// destroys the caret and gives the drawing state and palette their
// initial values.
void ResetDrawing();

}  // namespace cnv
