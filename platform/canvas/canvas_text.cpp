// The canvas's text: fonts by face number, text colours, fitting text into
// a width, text blocks with wrapping and a mnemonic underline, etched and
// vertical text, and font metrics.
#include "host/base/rect_set.h"
#include "host/display/device_context.h"
#include "host/display/system_metrics.h"
#include "host/display/text.h"
#include "platform/canvas/canvas_state.h"

#include <algorithm>
#include <cstdint>

using cnv::Draw;
using cnv::DrawState;
using cnv::Guard;
using cnv::Lock;
using cnv::State;
using host::ClampedCoordinate;

namespace {

// The advances of the current font, measured once a call.
class Widths {
  public:
    explicit Widths(HDC dc) {
        // If the widths can't be read they all become 0, and then every text fits any width that
        // is not negative.
        if (!GetCharWidth32(dc, 0, 255, widths_))
            std::fill(std::begin(widths_), std::end(widths_), 0);
    }
    // Where char is signed, a character above 127 is negative and would index before the array
    // without the cast.
    int Of(char c) const { return widths_[static_cast<unsigned char>(c)]; }
    // The extent is the plain sum of the advances, without kerning: 7, 7 and 3 make 17.
    int Extent(const char* text, int n) const {
        int width = 0;
        for (int i = 0; i < n; ++i)
            width += Of(text[i]);
        return width;
    }

  private:
    int widths_[256];
};

struct Metrics {
    int ascent = 0;
    int line_height = 0;  // height + external leading
    int average = 0;
    int max = 0;
};

Metrics MetricsOf(HDC dc) {
    TEXTMETRIC tm{};
    Metrics m;
    // Without a context, or when the query fails, all fields stay 0, so a caller that divides by
    // the line height must test it first.
    if (dc == 0 || !GetTextMetrics(dc, &tm)) return m;
    m.ascent = tm.tmAscent;
    m.line_height = tm.tmHeight + tm.tmExternalLeading;
    m.average = tm.tmAveCharWidth;
    m.max = tm.tmMaxCharWidth;
    return m;
}

// Positions and widths are wide: language code's far coordinates and
// widths add up past an int, and are held to its range only where they
// are drawn (ClampedCoordinate).
std::int64_t Fit(const Widths& w, std::int64_t* x, std::int64_t width, const char* text, int* n,
                 int mode) {
    const int extent = w.Extent(text, *n);
    // A text that fits keeps its count, and only here does alignment move x: with width 100 and
    // extent 60, mode 2 adds 20 and mode 3 adds 40. A text that must be cut stays at the left.
    if (extent <= width) {
        if (mode == 2) *x += (width - extent) / 2;
        if (mode == 3) *x += width - extent;
        return width;
    }
    // Mode 1 keeps room for three dots: width 50 with dots of 4 leaves 38. In a very narrow box
    // this goes below 0, and the loop then stops at no characters.
    const std::int64_t available = mode == 1 ? width - 3 * w.Of('.') : width;
    const int whole = *n;
    while (*n > 0 && w.Extent(text, *n) > available)
        --*n;
    // Mode 5 takes one character more than fits, so that the part of it inside the box shows; the
    // drawing must clip it.
    if (mode == 5 && *n < whole) ++*n;
    return available;
}

// Lock held, context present: n characters fitted into width from (x, y);
// mode 5 keeps the box's width (and `clip`, when given), the rest only
// `clip`. The characters drawn.
int DrawFitted(std::int64_t x, std::int64_t y, std::int64_t width, const char* text, int n,
               int mode, const RECT* clip) {
    const HDC dc = Draw().dc;
    const Widths w(dc);
    // Fit may move x and shorten n, so the box's own left edge is kept for the clip rectangle.
    const std::int64_t left = x;
    const std::int64_t available = Fit(w, &x, width, text, &n, mode);
    const int at_y = ClampedCoordinate(y);
    RECT box = clip != nullptr
                   ? *clip
                   : host::ClampedRect(left, y, left + width, y + MetricsOf(dc).line_height);
    // A given clip may reach further right than the fitted width, so mode 5 takes the nearer of
    // the two edges.
    if (mode == 5) box.right = std::min(box.right, ClampedCoordinate(left + width));
    if (mode == 5 || clip != nullptr) {
        ExtTextOut(dc, ClampedCoordinate(x), at_y, ETO_CLIPPED, &box, text, static_cast<UINT>(n),
                   nullptr);
    } else {
        TextOut(dc, ClampedCoordinate(x), at_y, text, n);
    }
    // The two differ only when mode 1 has cut the text. The dots go to the end of the box, not
    // right behind the last character: width 50 with dots of 4 puts them at x + 38.
    if (mode == 1 && available < width) {
        const int dots = ClampedCoordinate(x + available);
        if (clip != nullptr) {
            ExtTextOut(dc, dots, at_y, ETO_CLIPPED, clip, "...", 3, nullptr);
        } else {
            TextOut(dc, dots, at_y, "...", 3);
        }
    }
    // The count includes the partly visible character of mode 5 and leaves out the dots.
    return n;
}

// Lock held, context present: the line under character i (1-based) of a
// text drawn from (x, y), with the current pen.
void Underline(const Widths& w, std::int64_t x, std::int64_t y, int ascent, const char* text,
               int i) {
    const HDC dc = Draw().dc;
    // y is the top of the text; the ascent leads down to the baseline, and the line lies one pixel
    // below that.
    const int at = ClampedCoordinate(y + ascent + 1);
    // For i = 3 the line runs from the extent of two characters to that of three.
    MoveToEx(dc, ClampedCoordinate(x + w.Extent(text, i - 1)), at, nullptr);
    LineTo(dc, ClampedCoordinate(x + w.Extent(text, i)), at);
}

const char* FaceName(int face) {
    static constexpr const char* kNames[] = {"Arial",      "Courier",       "Helv",
                                             "Modern",     "MS Sans Serif", "MS Serif",
                                             "Small Font", "Symbol",        "Times New Roman"};
    return face >= 3 && face <= 11 ? kNames[face - 3] : "";
}

int Weight(int index) {
    // Index 5 gives 400, the normal weight, and 8 gives 700, bold. An index of 0, 1 or out of
    // range gives 0, which leaves the weight to the system.
    static constexpr int kWeights[] = {0, 0, 100, 200, 300, 400, 500, 600, 700, 800};
    return index >= 0 && index <= 9 ? kWeights[index] : 0;
}

// A font of the system's non-client metrics: faces 12..15.
HFONT MetricsFont(int face) {
    NONCLIENTMETRICS m{};
    // The system reads the structure's size from this field, so it must be set before the call.
    m.cbSize = sizeof m;
    if (!SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return 0;
    const LOGFONT* f = face == 12   ? &m.lfCaptionFont
                       : face == 13 ? &m.lfMenuFont
                       : face == 14 ? &m.lfMessageFont
                                    : &m.lfStatusFont;
    // The caller owns the new font; CnvSelectFont records it and deletes it once it is replaced or
    // the bracket ends.
    return CreateFontIndirect(f);
}

// Lock held: the text colour's background: opaque in a colour above 0 (not
// none), else transparent.
void SetBackground(HDC dc, int background) {
    COLORREF rgb;
    // 0, negative numbers and the number for none all lead to transparent text, which leaves the
    // pixels between the strokes as they are.
    if (background > 0 && cnv::Colour(background, &rgb)) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, rgb);
    } else {
        SetBkMode(dc, TRANSPARENT);
    }
}

void DrawBlock(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
               const char* record, int alignment) {
    const HDC dc = Draw().dc;
    if (dc == 0 || record == nullptr) return;
    // The first byte counts the underline byte along with the text, the second is the 1-based
    // character to underline, and the text follows. The bytes 6 and 2 before "Hello" mean five
    // characters with the e underlined.
    const int length = static_cast<unsigned char>(record[0]) - 1;
    if (length <= 0) return;
    int underline = static_cast<unsigned char>(record[1]);
    const char* text = record + 2;
    const Widths w(dc);
    const Metrics m = MetricsOf(dc);
    // Wrapping needs room for two lines less one pixel, 31 for a line height of 16, and a text too
    // wide for one line. Wrapped lines start at x whatever the alignment, and they are not stopped
    // at the box's bottom.
    if (2 * std::int64_t{m.line_height} - 1 <= height && w.Extent(text, length) > width) {
        // Word wrap: words and blanks in turn, each on the line when it fits.
        std::int64_t cx = x, cy = y;
        for (int i = 0; i < length;) {
            if (text[i] == ' ') {
                // A blank that does not fit is used up by the line break, so the next word starts
                // at the left edge.
                if (cx + w.Of(' ') <= x + width) {
                    TextOut(dc, ClampedCoordinate(cx), ClampedCoordinate(cy), " ", 1);
                    cx += w.Of(' ');
                } else {
                    cx = x;
                    cy += m.line_height;
                }
                // The underline number is kept relative to text + i, so blanks count too. In "Open
                // file" with 6, the first word leaves 2 and the blank 1, which marks the f.
                --underline;
                ++i;
                continue;
            }
            int end = i;
            while (end < length && text[end] != ' ')
                ++end;
            const int n = end - i;
            const int extent = w.Extent(text + i, n);
            // A word wider than the box would never fit, so one already at the line's start is
            // drawn there in full instead of causing another break.
            if (cx + extent > x + width && cx > x) {
                cx = x;
                cy += m.line_height;
            }
            TextOut(dc, ClampedCoordinate(cx), ClampedCoordinate(cy), text + i, n);
            if (underline >= 1 && underline <= n)
                Underline(w, cx, cy, m.ascent, text + i, underline);
            underline -= n;
            cx += extent;
            i = end;
        }
        return;
    }
    // A single line is centred in the box's height; a line taller than the box starts at its top.
    if (m.line_height < height) y += (height - m.line_height) / 2;
    int n = length;
    while (n > 0 && w.Extent(text, n) > width)
        --n;
    const int extent = w.Extent(text, n);
    if (alignment == 2) {
        x += (width - extent) / 2;
    } else if (alignment != 1 && alignment != 4) {
        x += width - extent;
    }
    TextOut(dc, ClampedCoordinate(x), ClampedCoordinate(y), text, n);
    // When the marked character has been cut off, no underline is drawn.
    if (underline >= 1 && underline <= n) Underline(w, x, y, m.ascent, text, underline);
}

}  // namespace

void CnvSelectFont(int face, int height, int weight, int style) {
    Guard g(Lock());
    DrawState& d = Draw();
    if (d.dc == 0) return;
    HGDIOBJ font = 0;
    bool created = true;
    if (face == 1 || face == 2) {
        font = GetStockObject(face == 1 ? SYSTEM_FONT : OEM_FIXED_FONT);
        // Stock fonts belong to the system and are not recorded for deletion. A font created
        // earlier stays in font_last until the next created one or the end of the bracket.
        created = false;
    } else if (face >= 12 && face <= 15) {
        font = MetricsFont(face);
    } else {
        // The style bits are 1 for italic, 2 for underline and 4 for strikeout, so 5 means italic
        // and struck out.
        font = CreateFont(height, 0, 0, 0, Weight(weight), style & 1, (style >> 1) & 1,
                          (style >> 2) & 1, 0, 0, 0, 0, 0, FaceName(face));
    }
    if (font == 0) {
        cnv::Fatal("Unable to create font");
        return;
    }
    const HGDIOBJ replaced = SelectObject(d.dc, font);
    if (!created) return;
    // Only the font in place before the first created one is kept for EndOutermost. From then on
    // font_last is no longer selected at this point and can be deleted.
    if (!d.font_created) {
        d.font_replaced = replaced;
        d.font_created = true;
    } else {
        DeleteObject(d.font_last);
    }
    d.font_last = font;
}

void CnvSetTextColour(int colour, int background) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0) return;
    COLORREF rgb;
    // A number without a colour leaves the text colour as it was, while the background is still
    // set.
    if (cnv::Colour(colour, &rgb)) SetTextColor(dc, rgb);
    SetBackground(dc, background);
}

void CnvSetTextRgb(int rgb, int background) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0) return;
    SetTextColor(dc, static_cast<COLORREF>(rgb));
    SetBackground(dc, background);
}

int CnvTextOut(int x, int y, int width, int height, const char* text, int n, int mode) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0 || text == nullptr || n <= 0) return 0;
    // With neither width nor height there is no box: the text is drawn whole at (x, y) and mode
    // has no effect.
    if (width == 0 && height == 0) {
        TextOut(dc, x, y, text, n);
        return n;
    }
    const int line_height = MetricsOf(dc).line_height;
    std::int64_t at = y;
    // The line is centred in the height: a height of 20 and a line of 16 move it down by 2.
    if (height > line_height) at += (std::int64_t{height} - line_height) / 2;
    return DrawFitted(x, at, width, text, n, mode, nullptr);
}

int CnvTextOutFit(int left, int top, int right, int bottom, const CnvTextFit& record) {
    Guard g(Lock());
    if (Draw().dc == 0 || record.text == nullptr || record.n <= 0) return 0;
    const RECT clip =
        host::ClampedRect(left, top, std::int64_t{right} + 1, std::int64_t{bottom} + 1);
    // The width runs from the record's x, not from left, to the last column included: right 99 and
    // x 20 give 80.
    return DrawFitted(record.x, record.y, std::int64_t{right} - record.x + 1, record.text, record.n,
                      record.mode, &clip);
}

int CnvFitText(int* x, int width, const char* text, int* n, int mode) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0 || x == nullptr || text == nullptr || n == nullptr) return 0;
    std::int64_t at = *x;
    // Fit shortens *n directly, while x goes through a 64-bit copy that is clamped on its way
    // back. The result is the width left for text, less the dots when mode 1 cut it.
    const std::int64_t available = Fit(Widths(dc), &at, width, text, n, mode);
    *x = ClampedCoordinate(at);
    return ClampedCoordinate(available);
}

void CnvDrawTextBlock(int x, int y, int width, int height, const char* record, int alignment) {
    Guard g(Lock());
    DrawBlock(x, y, width, height, record, alignment);
}

void CnvDrawTextEtched(int x, int y, int width, int height, const char* record, int alignment) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0) return;
    // DrawBlock underlines with the current pen, so the first pass needs a pen in the highlight
    // colour as well. The pop comes before the second pass, whose underline uses the caller's pen.
    CnvPushPen();
    CnvSetPen(38);
    const COLORREF text_colour = GetTextColor(dc);
    COLORREF etched = 0;
    cnv::Colour(38, &etched);
    SetTextColor(dc, etched);
    // The highlight copy goes first, one pixel right and down, so that the real text lies over it.
    DrawBlock(std::int64_t{x} + 1, std::int64_t{y} + 1, width, height, record, alignment);
    CnvPopPen();
    SetTextColor(dc, text_colour);
    // An opaque background in the second pass would wipe out the highlight copy. The context stays
    // transparent after the call.
    SetBkMode(dc, TRANSPARENT);
    DrawBlock(x, y, width, height, record, alignment);
}

void CnvDrawVerticalText(int x, int y, int width, int height, const char* text, int n) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    const int line_height = MetricsOf(dc).line_height;
    if (dc == 0 || text == nullptr || n <= 0 || line_height <= 0) return;
    // Only whole lines are kept: a height of 50 with lines of 16 holds 3 characters, and the 2
    // pixels left over put the first one 1 pixel down.
    if (std::int64_t{n} * line_height > height) n = height / line_height;
    const Widths w(dc);
    std::int64_t cy = y + (std::int64_t{height} - std::int64_t{n} * line_height) / 2;
    for (int i = 0; i < n; ++i) {
        // A character wider than the box counts as exactly as wide, so the centring never moves it
        // left of x + 2.
        const int cw = std::min(w.Of(text[i]), width);
        TextOut(dc, ClampedCoordinate(std::int64_t{x} + 2 + (std::int64_t{width} - cw) / 2),
                ClampedCoordinate(cy), text + i, 1);
        cy += line_height;
    }
}

int CnvTextWidth(const char* text, int n) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    if (dc == 0 || text == nullptr || n <= 0) return 0;
    return Widths(dc).Extent(text, n);
}

int CnvCharWidth(int c) {
    Guard g(Lock());
    const HDC dc = Draw().dc;
    // Only the low byte of c counts: 321 measures the same character as 65.
    return dc != 0 ? Widths(dc).Of(static_cast<char>(c)) : 0;
}

void CnvCharWidths(int* widths) {
    Guard g(Lock());
    if (widths == nullptr) return;
    const HDC dc = Draw().dc;
    // The caller's array must hold 256 ints, one for each byte value; it is zeroed when there is
    // no context to measure.
    if (dc == 0 || !GetCharWidth32(dc, 0, 255, widths)) std::fill(widths, widths + 256, 0);
}

int CnvAvgCharWidth() {
    Guard g(Lock());
    // The metrics are those of the font selected in the current context, so outside a bracket with
    // no context set the result is 0.
    return MetricsOf(Draw().dc).average;
}

int CnvFontAscent() {
    Guard g(Lock());
    return MetricsOf(Draw().dc).ascent;
}

int CnvLineHeight() {
    Guard g(Lock());
    return MetricsOf(Draw().dc).line_height;
}

void CnvFontMetrics(int* max_width, int* average_width, int* line_height) {
    Guard g(Lock());
    const Metrics m = MetricsOf(Draw().dc);
    // Each output may be null when the caller doesn't want it; the others are set to 0 when there
    // is no context.
    if (max_width != nullptr) *max_width = m.max;
    if (average_width != nullptr) *average_width = m.average;
    if (line_height != nullptr) *line_height = m.line_height;
}
