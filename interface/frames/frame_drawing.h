// Borders, outlines and focus rectangles of the interface objects, drawn on
// the current drawing context of the canvas in colour numbers of its
// palette. Rectangles are inclusive: (left, top) and (right, bottom) are the
// corner pixels themselves.
//
// A border style is a small number kept with a control or a container; the
// same number gives the border's width in pixels (containers inset their
// client rectangle by it, the hit test uses it for the border band).
//
//   STYLE  OUTER LINE                 INNER LINE         WIDTH  LINES
//   1      none                       -                  0      0
//   2      outline 36                 -                  1      1
//   3      none                       -                  4      0
//   4      none                       -                  3      0
//   5      two-tone 38/36             two-tone 39/37     2      2
//   6      two-tone 36/38             two-tone 37/39     2      2
//   7      two-tone 10/1              two-tone 9/2       2      2
//   8      outline 2                  outline 10         2      2
//   9      two-tone 37/38             two-tone 36/39     2      2
//   10     two-tone 37/38             two-tone 38/37     2      2
//   11     two-tone 10/1              two-tone 9/2       2      2
//   12     two-tone 2/9               -                  1      1
//   13     dotted, colours 1 and 12   -                  1      1
//   14     two-tone 9/1               two-tone 10/2      2      2
//   other  nothing                    -                  0      0
//
// Two-tone a/b: the top and left edges in colour a, the bottom and right
// edges in colour b (the bottom-left corner pixel is b's). The inner line
// lies one pixel inside the outer one.
#pragma once

inline constexpr int kFrameStyleCount = 14;

// The rectangle inside a border, where the caller fills and draws the
// object's contents. width and height are right - left + 1 and
// bottom - top + 1, never below 0: a rectangle too small for its border
// leaves an empty interior (width or height 0), never an inverted one.
struct FrameInterior {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    int width = 0;
    int height = 0;
};

// The border's width in pixels (table above); 0 for other numbers.
int CtlBorderWidth(int style);

// Draws the border of the style on the rectangle and returns the number of
// lines drawn (0, 1 or 2). When interior is not null it receives the
// rectangle less one pixel on each side (styles drawing at most one line,
// and the undrawn styles 1, 3 and 4), or less two pixels (two lines).
// An inverted rectangle (right < left or bottom < top) draws nothing, and
// an inner line that no longer fits inside the outer one is left out (and
// not counted).
int CtlFrameBorder(int left, int top, int right, int bottom, int style,
                   FrameInterior* interior = nullptr);

// A dotted rectangle: pixels set in pairs, colour a then colour b on the
// next pixel in the direction of travel, clockwise from (left, top); the
// pairs never leave the rectangle. Colour 17 leaves its pixels as they were.
void CtlFocusRect(int left, int top, int right, int bottom, int colour_a, int colour_b);

// The three below draw nothing for an inverted rectangle.
//
// A one-colour outline on the rectangle's edge pixels.
void DrawRectOutline(int left, int top, int right, int bottom, int colour);

// Top and left edges in colour a, bottom and right edges (with the
// bottom-left corner pixel) in colour b.
void DrawRectTwoTone(int left, int top, int right, int bottom, int colour_a, int colour_b);
