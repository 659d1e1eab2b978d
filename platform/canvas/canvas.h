// The canvas: the one drawing layer of the main program. Everything shown on
// screen is drawn through it, addressed by small integers instead of window
// handles, contexts and drawing objects:
//
//   NUMBER          RANGE     MEANING
//   window slot     0..99     a window of class "VRNwindow"; 0 the main window
//   bitmap number   0..999    an off-screen bitmap with its memory context
//   colour number   1..43     CnvPalette; 17 is "none": nothing is drawn in it
//   font face       1..15     CnvSelectFont's faces (others: a default face)
//   cursor number   2..14     CnvSetCursor's shapes (others: the arrow)
//
// A slot argument does nothing unless 0 <= slot < 100 and the slot is open;
// a bitmap argument unless 0 <= n < 1000 and the slot is in use; drawing
// does nothing (and gives 0) without a current drawing context. A colour
// number outside 1..43 is refused: the call changes nothing.
//
// There is one drawing state: a current window slot, the window and context
// of the drawing bracket (CnvBeginDraw .. CnvEndDraw, nestable), a pen stack,
// the background colour number, the caret and cursor. One lock serialises
// the canvas for the animation threads that draw beside the interface
// thread: every call takes it, and a drawing bracket keeps it from its
// outermost CnvBeginDraw to the matching CnvEndDraw, so another thread's
// canvas calls wait until the bracket ends. A thread therefore never waits
// for another thread's drawing while it is inside a bracket, and a thread
// other than the windows' own draws only (it does not move, show or close
// windows inside a bracket).
//
// Fatal failures ("Unable to begin paint", "Unable to get device context",
// "Unable to create font", "Too many Open windows", "No bitmap handles") show
// a stop box captioned "Canvas" and post the quit message to the interface
// thread; the state stays as it was.
#pragma once

#include "host/display/windows.h"
#include "host/draw/gdi_types.h"
#include "host/kernel/timers.h"

#include <cstddef>
#include <cstdint>

inline constexpr int kCnvWindowSlots = 100;
inline constexpr int kCnvBitmapSlots = 1000;
inline constexpr int kCnvColours = 43;
inline constexpr int kCnvNone = 17;           // the colour number that draws nothing
inline constexpr UINT_PTR kCnvTimerId = 999;  // every timer of CnvSetTimer
inline constexpr const char* kCnvWindowClass = "VRNwindow";
// What one window and one bitmap may take, a few large screens' worth: a
// side of at most 16383 window pixels (16384 bitmap pixels) and at most
// 2^25 window pixels (128 MiB; an 8K screen fits) or 2^26 bitmap pixels
// (256 MiB; a window's buffer, one pixel larger, always fits). A larger
// window or bitmap is refused with -1, a move or placement to a larger
// size does nothing.
inline constexpr int kCnvMaxWindowSide = 16383;
inline constexpr std::int64_t kCnvMaxWindowPixels = std::int64_t{1} << 25;
inline constexpr int kCnvMaxBitmapSide = 16384;
inline constexpr std::int64_t kCnvMaxBitmapPixels = std::int64_t{1} << 26;

// ---- Windows -------------------------------------------------------------

// The instance handle that windows are created with (WndMain sets it).
void CnvSetInstance(HINSTANCE instance);
HINSTANCE CnvInstance();

// WndMain's main window becomes slot 0.
void CnvSetMainWindow(HWND hwnd);
// Opens a window of class "VRNwindow" without a title in the next slot.
// flags: bit 0 child (else pop-up); 32 caption, system menu, sizing frame,
// minimise and maximise boxes, no parent; else 16 caption and system menu,
// no parent; else the parent slot's window is its parent (or owner); 4 a
// tool window owned by the parent slot's window (without the minimise and
// maximise boxes of 32). Shown activated for 32 and 16, else without
// activation. The parent slot must be open and the size within
// kCnvMaxWindowSide and kCnvMaxWindowPixels (a width or height below 0 is
// 0). Result: the slot (never 0, the main window's), or -1 (no window; a
// slot whose window cannot be made stays free).
int CnvOpenWindow(int x, int y, int width, int height, int parent, int flags);
// Destroys the window and frees its slot. A negative slot: the active screen
// slot when it holds an open window, else slot 0.
void CnvCloseWindow(int slot);
// The system destroyed the window (its close was accepted): its slot is
// freed. Called by the window procedure.
void CnvForgetWindow(HWND hwnd);
// Moves and sizes the window and puts it on top of the z-order; nothing for
// a size beyond what CnvOpenWindow takes.
void CnvMoveWindow(int slot, int x, int y, int width, int height);
// As CnvMoveWindow; mode 1 without redrawing, mode 2 without activating and
// keeping its place in the z-order.
void CnvPlaceWindow(int slot, int x, int y, int width, int height, int mode);
void CnvShow(int slot, int mode);  // 2 shows, any other mode hides
void CnvShowMainWindow();
void CnvMinimize(int slot);
void CnvMaximize(int slot);
void CnvActivate(int slot);
void CnvSetTitle(int slot, const char* text);
void CnvFocus(int slot);  // a slot that is not open takes the focus away
void CnvEnableWindow(int slot, int flag);
void CnvCapture(int slot);  // releases any capture first
void CnvReleaseCapture();
// Invalidates (left - 1, top - 1, right + 1, bottom + 1) without erasing; a
// negative slot in every open window.
void CnvInvalidate(int slot, int left, int top, int right, int bottom);

// Queries; a null pointer is skipped.
void CnvClientToScreen(int slot, int* x, int* y);      // the client origin on screen
int CnvClientSize(int slot, int* width, int* height);  // non-zero on success
int CnvUpdateRect(int slot, int* left, int* top, int* right, int* bottom);  // non-zero: to paint
void CnvWindowPos(int slot, int* left, int* top);                           // screen position
void CnvCursorPos(int* x, int* y);                                          // screen coordinates
void CnvWorkAreaSize(int* width, int* height);
int CnvMenuBarHeight();
int CnvCaptionHeight();
HWND CnvMainWindow();  // slot 0's window
// The window of the active screen slot, 0 when that is not an open slot.
HWND CnvActiveWindow();
// The window of an open slot, 0 otherwise.
HWND CnvWindowOf(int slot);
// 1 when a visible window above the slot's window in the z-order, other than
// a tool window, overlaps the rectangle (right and bottom excluded), given
// relative to the slot window's top-left corner; else 0.
int CnvIsCovered(int slot, int left, int top, int right, int bottom);
// Looks at the interface thread's queue without removing anything: 1 a paint
// is waiting, 2 an application activation, 3 a mouse move, 4 a left button
// up, 5 a left button down, 0 none; in that order.
int CnvPeekInput();
// Posts the quit message to the interface thread (the main window's).
void CnvQuit();

// The active screen slot (-1 none), written by the interface system.
void CnvSetActiveScreen(int slot);
int CnvActiveScreen();
// Set by the window procedure around WM_PAINT, for its own thread: a drawing
// bracket begun meanwhile on that thread paints with BeginPaint. Clearing it
// tells whether a bracket took the paint since it was set.
void CnvSetInPaint(bool in_paint);
bool CnvPaintTaken();

// ---- Drawing state -------------------------------------------------------

// Begins drawing on an open slot: the outermost call takes the window's
// context (BeginPaint inside WM_PAINT, else GetDC); nested calls draw on the
// outermost call's window.
void CnvBeginDraw(int slot);
// Ends one level: at the outermost, restores the pen and font the context
// had, releases it and gives EndPaint's/ReleaseDC's result; otherwise the
// nesting left. Never below 0.
int CnvEndDraw();
// CnvBeginDraw, then drawing redirected into a new bitmap one pixel larger
// than the client area; the bitmap, or -1 (drawing then goes to the window).
int CnvBeginBuffered(int slot);
// For bitmap >= 0: copies it to (0, 0) of the window and frees it; then
// CnvEndDraw.
int CnvEndBuffered(int bitmap);
HDC CnvCurrentDC();
void CnvSetCurrentDC(HDC dc);
int CnvCurrentSlot();
int CnvDrawNesting();

// ---- Bitmaps -------------------------------------------------------------

// A bitmap compatible with the current context (needed); the number or -1
// (also for a size below 1 or beyond kCnvMaxBitmapSide and
// kCnvMaxBitmapPixels, which takes no bitmap number). Also makes 0 the
// current window slot.
int CnvNewBitmap(int width, int height);
void CnvFreeBitmap(int n);
// Draws into the bitmap (the current context is kept in its slot), and back.
void CnvBeginBitmapTarget(int n);
void CnvEndBitmapTarget(int n);
// Plain copies: all of src to (x, y) of dst; a part of src; bitmap n to the
// current context; a part of it; from (x, y) of the current context into the
// bitmap (its whole size, or a part placed at (dx, dy)).
void CnvCopyBitmap(int dst, int src, int x, int y);
void CnvCopyBitmapRect(int dst, int src, int x, int y, int width, int height, int sx, int sy);
void CnvPutBitmap(int n, int x, int y);
void CnvPutBitmapRect(int n, int x, int y, int width, int height, int sx, int sy);
void CnvGrabBitmap(int n, int x, int y);
void CnvGrabBitmapRect(int n, int x, int y, int width, int height, int dx, int dy);
void CnvScrollBitmap(int n, int dx, int dy);
// Scrolls the inclusive rectangle of the current context by (dx, dy),
// clipped to it. Six arguments: the interface system's calls that put a 0
// before dx drop it.
void CnvScrollRect(int dx, int dy, int left, int top, int right, int bottom);
int CnvBitmapWidth(int n);
int CnvBitmapHeight(int n);
// The bitmap handle of a slot in use (0 otherwise), for pictures and tests.
HBITMAP CnvBitmapHandle(int n);

// ---- Lines, fills, pixels, clipping ----------------------------------------

void CnvMoveTo(int x, int y);
void CnvLineTo(int x, int y);  // the end point is left out
void CnvCircle(int x, int y, int radius);
// A solid pen one pixel wide (17: a pen that draws nothing).
void CnvSetPen(int colour);
void CnvPushPen();  // ignored when 10 are stacked
void CnvPopPen();   // pops and selects; nothing when empty
int CnvPenColour();
// Fills (x, y, x + width, y + height) / (left, top, right, bottom), right and
// bottom excluded. A negative colour takes the background colour number; 17
// fills nothing.
void CnvFillRect(int x, int y, int width, int height, int colour);
void CnvFillBox(int left, int top, int right, int bottom, int colour);
// With an RGB value; a negative one takes the background colour number's
// RGB (nothing for none).
void CnvFillRectRgb(int x, int y, int width, int height, int rgb);
void CnvSetPixel(int x, int y, int colour);  // 17 draws nothing
void CnvSetPixelRgb(int x, int y, int rgb);  // the value 17 draws nothing
// The background colour number (0..43; 0 none yet): fills with a negative
// colour and image transparency read it.
void CnvSetBackColour(int colour);
int CnvBackColour();
// Mode 1 removes the clipping; otherwise the inclusive rectangle combines
// with the clip by 2 and, 4 difference, 5 or, 6 exclusive or, any other mode
// replaces it.
void CnvClip(int left, int top, int right, int bottom, int mode);

// ---- Text and fonts ------------------------------------------------------

// Faces: 1 the system font, 2 the OEM fixed font, 3 "Arial", 4 "Courier",
// 5 "Helv", 6 "Modern", 7 "MS Sans Serif", 8 "MS Serif", 9 "Small Font",
// 10 "Symbol", 11 "Times New Roman", 12..15 the caption, menu, message and
// status fonts; others a font without a face name. Weight index 0..9 (0, 0,
// 100 .. 800; outside: 0). Style bit 0 italic, 1 underline, 2 strike-out.
void CnvSelectFont(int face, int height, int weight, int style);
// A background colour above 0 draws the text opaque in it; 0 or less, or 17,
// transparent. A text colour of 17 (or outside 1..43) keeps the text colour.
void CnvSetTextColour(int colour, int background);
void CnvSetTextRgb(int rgb, int background);
// Fit modes of CnvFitText, CnvTextOut and CnvTextOutFit: 1 room for "..."
// (drawn after the text), 2 centred, 3 right-aligned, 5 one character more
// than fits (drawn clipped to the box), others left-aligned and cut.
//
// Draws n characters fitted into width from x, centred vertically when
// height exceeds the line height; width and height both 0 draw all n at
// (x, y). Result: the characters drawn (0 for an empty text).
int CnvTextOut(int x, int y, int width, int height, const char* text, int n, int mode);
// The record of CnvTextOutFit. The rectangle comes first and the rest in
// this record (not nine plain arguments): callers fill one.
struct CnvTextFit {
    int x;
    int y;
    const char* text;
    int n;
    int mode;
};
// As CnvTextOut at (x, y), fitted to right - x + 1 pixels and clipped to
// the inclusive rectangle.
int CnvTextOutFit(int left, int top, int right, int bottom, const CnvTextFit& record);
// Lowers *n until the text fits width (mode 1: width less three dots; mode 5
// then one character back) or moves *x for modes 2 and 3 when it fits. The
// width the text may take.
int CnvFitText(int* x, int width, const char* text, int* n, int mode);
// A text record: byte 0 the length + 1, byte 1 the 1-based index of the
// character to underline (0 none), then the characters. REQUIRES: the record
// holds the characters byte 0 counts. Wraps at blanks when the box holds two
// lines and the text is wider; else one line cut to the width, aligned 1 or
// 4 left, 2 centred, others right.
void CnvDrawTextBlock(int x, int y, int width, int height, const char* record, int alignment);
// The block in colour 38 one pixel lower right, then transparent on top.
void CnvDrawTextEtched(int x, int y, int width, int height, const char* record, int alignment);
// n characters one under the other, each centred in the width; as many as
// fit the height, centred in it.
void CnvDrawVerticalText(int x, int y, int width, int height, const char* text, int n);
// Metrics of the current font (0 without a drawing context).
int CnvTextWidth(const char* text, int n);
int CnvCharWidth(int c);
// The advances of all 256 characters into widths[0..255] (zeros without a
// drawing context): measuring many texts in one font without a call each.
void CnvCharWidths(int* widths);
int CnvAvgCharWidth();
int CnvFontAscent();
int CnvLineHeight();  // height + external leading
void CnvFontMetrics(int* max_width, int* average_width, int* line_height);

// ---- Images ----------------------------------------------------------------

// A CnvImage record, as the language's image store keeps it:
//
//   OFFSET  SIZE  CONTENT
//   0       2     width, signed
//   2       2     height, signed
//   4       1     transparent colour number (0 opaque, 1..16)
//   5       ...   4-bit pixels (colour number - 1), bottom row first, high
//                 nibble first, each row ((width + 1) / 2 + 3) / 4 * 4 bytes
inline constexpr std::size_t kCnvImageHeader = 5;
// The bytes a record with this header needs (header included), 0 for a
// width or height below 1.
std::size_t CnvImageBytes(const std::uint8_t* header);
int CnvImageWidth(const std::uint8_t* image);
int CnvImageHeight(const std::uint8_t* image);
// Draws the record into (x, y, width, height): mode 1 unscaled from its
// top-left corner, cut to the box; 2 centred when it fits, else stretched to
// the box; others stretched. Transparency comes from the record's
// transparent colour and the background colour number, not the mode: with
// background 17 the transparent pixels show what was there; with another
// background (not 0) they take its colour; otherwise the picture is plain.
// REQUIRES: the record holds CnvImageBytes(image) bytes.
void CnvDrawImage(const std::uint8_t* image, int x, int y, int width, int height, int mode);

// ---- Timers, caret, cursor, messages ---------------------------------------

// The current window: the drawing bracket's, else the current slot's.
void CnvSetTimer(int slot, int milliseconds);  // timer 999
void CnvSetCurrentTimer(int milliseconds);
void CnvKillTimer(int slot);
void CnvKillCurrentTimer();
void CnvSetTimerEx(int slot, int milliseconds, UINT_PTR id, TIMERPROC procedure);
void CnvKillTimerEx(int slot, UINT_PTR id);
// On the current window: 1 and 6 hide, 2 (12 x 1), 3 (12 x 8) and 4
// (1 x 12) make and show a caret of that shape (console caret on), 5 shows,
// 7 destroys (console caret off).
void CnvCaret(int mode);
int CnvCaretState();  // -1 none, 0 hidden, 1 shown
void CnvSetCaretPos(int x, int y);
// The console's caret mode (1 off, 2 on), written by CnvCaret.
int ConCaretMode();
// 2 wait, 3 arrow, 4 I-beam, 5..8 the sizing arrows, 9 cross, 10..14 the
// program's split and pop-up menu cursors; others the arrow. The same
// number while its cursor still shows loads nothing.
void CnvSetCursor(int n);
int CnvCursorNumber();
// A box with one OK button owned by the current window, with the icon of
// severity 0 information, 1 exclamation, any other a stop sign; the box's
// answer. The caption comes first, then the text: a caller with a message
// and an argument formats both into the text.
int CnvMessageBox(const char* caption, const char* text, int severity);
void CnvBeep();
// Loads colour numbers 18..43 from the system colours.
void CnvSystemColours();
// The RGB of a colour number; false outside 1..43 and for 17.
bool CnvColour(int number, COLORREF* rgb);

// Tests: destroys every canvas window and bitmap and starts the canvas
// afresh (slot and bitmap counters, drawing state, palette).
void CnvResetForTest();
