/*
 * Draws object borders from a table: a style number selects up to two line descriptions, and each
 * is drawn as a solid outline, a two-tone edge or a dotted rectangle. CtlFrameBorder draws them
 * and works out the space left inside, while CtlBorderWidth reads only the width from the same
 * table. Nothing is kept between calls except the canvas pen, so a drawing must already be open on
 * the canvas.
 */
#include "interface/frames/frame_drawing.h"

#include "platform/canvas/canvas.h"

namespace {

enum class FrameLine { kNone, kOutline, kTwoTone, kDotted };

struct FrameLineSpec {
    FrameLine kind = FrameLine::kNone;
    int a = 0;
    int b = 0;
};

struct FrameStyle {
    // Independent of the lines drawn: style 3 has a width of 4 and no lines. CtlFrameBorder does
    // not use it for the interior.
    int width;
    FrameLineSpec outer;
    FrameLineSpec inner;
};

constexpr FrameLineSpec kNoLine{};
constexpr FrameLineSpec Outline(int colour) {
    return {FrameLine::kOutline, colour, colour};
}
constexpr FrameLineSpec TwoTone(int a, int b) {
    return {FrameLine::kTwoTone, a, b};
}

// Indexed by style - 1.
constexpr FrameStyle kFrameStyles[kFrameStyleCount] = {
    {0, kNoLine, kNoLine},                      // 1
    {1, Outline(36), kNoLine},                  // 2
    {4, kNoLine, kNoLine},                      // 3
    {3, kNoLine, kNoLine},                      // 4
    {2, TwoTone(38, 36), TwoTone(39, 37)},      // 5
    {2, TwoTone(36, 38), TwoTone(37, 39)},      // 6
    {2, TwoTone(10, 1), TwoTone(9, 2)},         // 7
    {2, Outline(2), Outline(10)},               // 8
    {2, TwoTone(37, 38), TwoTone(36, 39)},      // 9
    {2, TwoTone(37, 38), TwoTone(38, 37)},      // 10
    {2, TwoTone(10, 1), TwoTone(9, 2)},         // 11
    {1, TwoTone(2, 9), kNoLine},                // 12
    {1, {FrameLine::kDotted, 1, 12}, kNoLine},  // 13
    {2, TwoTone(9, 1), TwoTone(10, 2)},         // 14
};

const FrameStyle* StyleOf(int style) {
    if (style < 1 || style > kFrameStyleCount) return nullptr;
    return &kFrameStyles[style - 1];
}

// Draws one line of a style; true when something was drawn.
bool DrawFrameLine(const FrameLineSpec& line, int left, int top, int right, int bottom) {
    // Needed for the inner line as well: an outer rectangle from 10 to 11 shrinks to 11..10, which
    // is skipped and not counted.
    if (right < left || bottom < top) return false;
    switch (line.kind) {
        case FrameLine::kOutline:
            DrawRectOutline(left, top, right, bottom, line.a);
            return true;
        case FrameLine::kTwoTone:
            DrawRectTwoTone(left, top, right, bottom, line.a, line.b);
            return true;
        case FrameLine::kDotted:
            CtlFocusRect(left, top, right, bottom, line.a, line.b);
            return true;
        case FrameLine::kNone:
            break;
    }
    return false;
}

}  // namespace

int CtlBorderWidth(int style) {
    const FrameStyle* s = StyleOf(style);
    return s != nullptr ? s->width : 0;
}

int CtlFrameBorder(int left, int top, int right, int bottom, int style, FrameInterior* interior) {
    int lines = 0;
    const FrameStyle* s = StyleOf(style);
    if (s != nullptr) {
        if (DrawFrameLine(s->outer, left, top, right, bottom)) ++lines;
        if (DrawFrameLine(s->inner, left + 1, top + 1, right - 1, bottom - 1)) ++lines;
    }
    if (interior != nullptr) {
        // The inset follows the style, not what fitted: an inverted
        // rectangle still reports the interior its style would leave.
        const bool two = s != nullptr && s->inner.kind != FrameLine::kNone;
        // Style 8 on 0..9 leaves 2..7, a width of 6. Styles with no lines still give up one pixel
        // on each side.
        const int inset = two ? 2 : 1;
        interior->left = left + inset;
        interior->top = top + inset;
        interior->right = right - inset;
        interior->bottom = bottom - inset;
        // On 0..2 an inset of 2 gives left 2 and right 0, and the width becomes 0 instead of -1.
        interior->width =
            interior->right >= interior->left ? interior->right - interior->left + 1 : 0;
        interior->height =
            interior->bottom >= interior->top ? interior->bottom - interior->top + 1 : 0;
    }
    return lines;
}

// Four runs share x and y, so the colour pattern continues around the corners. The edge of a
// rectangle larger than one pixel each way has an even number of pixels, so the pairs close up
// exactly at the start. A single-pixel rectangle sets nothing.
void CtlFocusRect(int left, int top, int right, int bottom, int colour_a, int colour_b) {
    if (right < left || bottom < top) return;
    int x = left;
    int y = top;
    for (; x < right; x += 2) {
        CnvSetPixel(x, y, colour_a);
        CnvSetPixel(x + 1, y, colour_b);
    }
    // From 0 to 3, x ends at 4: the corner is already set, so the next run starts one row down.
    // From 0 to 4, x ends on 4 and the next run sets the corner itself. The later corners work the
    // same way.
    if (x > right) {
        --x;
        ++y;
    }
    for (; y < bottom; y += 2) {
        CnvSetPixel(x, y, colour_a);
        CnvSetPixel(x, y + 1, colour_b);
    }
    if (y > bottom) {
        --y;
        --x;
    }
    for (; x > left; x -= 2) {
        CnvSetPixel(x, y, colour_a);
        CnvSetPixel(x - 1, y, colour_b);
    }
    if (x < left) {
        ++x;
        --y;
    }
    for (; y > top; y -= 2) {
        CnvSetPixel(x, y, colour_a);
        CnvSetPixel(x, y - 1, colour_b);
    }
}

void DrawRectOutline(int left, int top, int right, int bottom, int colour) {
    if (right < left || bottom < top) return;
    CnvSetPen(colour);
    // Starts and ends on the same pixel. Each line leaves out its end point, which the next line
    // then draws; the last one ends on a pixel the first has already set.
    CnvMoveTo(left, bottom);
    CnvLineTo(left, top);
    CnvLineTo(right, top);
    CnvLineTo(right, bottom);
    CnvLineTo(left, bottom);
}

void DrawRectTwoTone(int left, int top, int right, int bottom, int colour_a, int colour_b) {
    if (right < left || bottom < top) return;
    CnvSetPen(colour_a);
    CnvMoveTo(left, bottom);
    CnvLineTo(left, top);
    CnvLineTo(right, top);
    // Changing the pen at this corner gives the top-right pixel to colour_b, since the line before
    // stopped just short of it.
    CnvSetPen(colour_b);
    CnvLineTo(right, bottom);
    // One past the corner: the line leaves its end point out.
    CnvLineTo(left - 1, bottom);
}
