/*
 * Creates fonts, measures text and draws it into device contexts. The measuring and drawing calls
 * reach a context through WithDc, and FaceOf turns its selected font into a face whose glyphs
 * supply advances and coverage. TextOut, ExtTextOut and DrawText all draw through DrawRun, one
 * line per call; DrawText first splits its text with BreakLines. Locks are taken in one order, the
 * context and surface first and the face after them. The face's mutex cannot be taken twice by one
 * thread, so a caller must let go of it before DrawRun.
 */
#include "host/display/text.h"

#include "host/display/device_context.h"
#include "host/draw/font_faces.h"
#include "host/kernel/last_error.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace host {
namespace {

// Without a selected font, an all-zero LOGFONT is resolved, so the face lookup picks the default.
std::shared_ptr<FontFace> FaceOf(const DcObject& dc) {
    LOGFONT f{};
    if (dc.font_object) f = dc.font_object->font;
    return ResolveFontFace(f);
}

// Runs `fn` with the face of the context's font, locked.
bool WithFace(HDC hdc, const std::function<void(DcObject&, FontFace&)>& fn) {
    return WithDc(hdc, [&](DcObject& dc, Surface&) {
        auto face = FaceOf(dc);
        std::lock_guard<std::mutex> lock(face->Mutex());
        fn(dc, *face);
    });
}

// Sums the advances, with the face already locked by the caller. The cast matters where char is
// signed: byte 0xE9 would otherwise become -23 instead of glyph 233.
int Extent(FontFace& face, const char* text, int count) {
    int width = 0;
    for (int i = 0; i < count; ++i)
        width += face.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
    return width;
}

int LineThickness(const FontFace& face) {
    // One pixel for each 16 of line height, and at least one: heights 13 and 16 give 1, height 32
    // gives 2.
    return std::max(1, (face.ascent + face.descent) / 16);
}

// Draws a run with the context's colours; `clip` further limits it when
// not null. Context and surface locked.
void DrawRun(DcObject& dc, Surface& s, int x, int y, const char* text, int count, const int* dx,
             const RECT* clip, bool opaque_box) {
    auto face = FaceOf(dc);
    std::lock_guard<std::mutex> lock(face->Mutex());
    // Wide: a run may start anywhere and reach past an int.
    const std::int64_t ox = std::int64_t{x} + dc.origin.x, oy = std::int64_t{y} + dc.origin.y;
    // Starts from the context's effective clip, which is in surface coordinates. The caller's
    // rectangle is relative to the context, so it is moved by the origin first.
    RectSet area = dc.effective;
    if (clip != nullptr) area = area.Clipped(MovedRect(*clip, dc.origin));
    // Measured before anything is drawn, because the background box must lie under the glyphs. The
    // caller's `dx`, when given, replaces the glyph advances both here and in the drawing loop, so
    // box and text stay the same length.
    std::int64_t width = 0;
    for (int i = 0; i < count; ++i)
        width += dx != nullptr ? dx[i] : face->GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
    const int height = face->ascent + face->descent;
    if (opaque_box && dc.back_mode == OPAQUE) {
        FillArea(s, area, ClampedRect(ox, oy, ox + width, oy + height),
                 SurfacePixel(s.Mono(), dc.back_colour));
    }
    const std::uint32_t pixel = SurfacePixel(s.Mono(), dc.text_colour);
    // `y` names the top of the line, and glyphs hang from the baseline: with oy 10, ascent 12 and
    // a glyph top of 9, the baseline is 22 and the glyph's first row is 13.
    const std::int64_t baseline = oy + face->ascent;
    std::int64_t pen = ox;
    for (int i = 0; i < count; ++i) {
        const Glyph& g = face->GlyphOf(static_cast<std::uint8_t>(text[i]));
        // A glyph without coverage, such as a blank, draws nothing but still moves the pen.
        if (!g.coverage.empty()) {
            BlendCoverage(s, area, pen + g.left, baseline - g.top, g.width, g.height,
                          g.coverage.data(), g.width, pixel);
        }
        pen += dx != nullptr ? dx[i] : g.advance;
    }
    // Underline and strike-out are not part of the glyphs; they are drawn here as bars over the
    // whole run, in the text colour.
    const LOGFONT* f = dc.font_object ? &dc.font_object->font : nullptr;
    const int thick = LineThickness(*face);
    if (f != nullptr && f->lfUnderline != 0) {
        FillArea(s, area, ClampedRect(ox, baseline + 1, ox + width, baseline + 1 + thick), pixel);
    }
    if (f != nullptr && f->lfStrikeOut != 0) {
        // A third of the ascent above the baseline: 4 rows up for an ascent of 12.
        const std::int64_t at = baseline - face->ascent / 3;
        FillArea(s, area, ClampedRect(ox, at, ox + width, at + thick), pixel);
    }
}

// The lines of a DrawText call: each a start and a length.
std::vector<std::pair<int, int>> BreakLines(FontFace& face, const char* text, int count, int width,
                                            UINT format) {
    std::vector<std::pair<int, int>> lines;
    // Line ends are not looked for in this mode; the whole text is one run.
    if ((format & DT_SINGLELINE) != 0) {
        lines.emplace_back(0, count);
        return lines;
    }
    int start = 0;
    // The test includes start == count, so empty text still gives one empty line, and "a\n" gives
    // two, (0, 1) and (2, 0).
    while (start <= count) {
        int end = start;
        while (end < count && text[end] != '\n')
            ++end;
        int line_end = end;
        // Takes "\r\n" as one line end, so the '\r' is neither measured nor drawn.
        if (line_end > start && text[line_end - 1] == '\r') --line_end;
        // Break between words where the line is too wide.
        int s = start;
        // Finds the last space whose preceding text fits. With 10-pixel characters and a width of
        // 50, "aa bb cc" measures 80; the space at 5 has exactly 50 before it, so the lines are
        // (0, 5) and (6, 2).
        while ((format & DT_WORDBREAK) != 0 && Extent(face, text + s, line_end - s) > width) {
            int cut = -1, w = 0;
            for (int i = s; i < line_end; ++i) {
                w += face.GlyphOf(static_cast<std::uint8_t>(text[i])).advance;
                // Tested before the width check below, so a space that itself crosses the edge can
                // still end the line. A space at the start of the line is no break, which keeps
                // each cut beyond `s` and the loop moving forward.
                if (text[i] == ' ' && i > s) {
                    if (Extent(face, text + s, i - s) <= width) cut = i;
                }
                if (w > width) break;
            }
            if (cut < 0) break;  // one word wider than the box: it stays whole
            lines.emplace_back(s, cut - s);
            // Skips the space at the break, so it belongs to neither line.
            s = cut + 1;
        }
        lines.emplace_back(s, line_end - s);
        if (end >= count) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace
}  // namespace host

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face) {
    LOGFONT f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = static_cast<BYTE>(italic != 0);
    f.lfUnderline = static_cast<BYTE>(underline != 0);
    f.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
    f.lfCharSet = static_cast<BYTE>(charset);
    f.lfOutPrecision = static_cast<BYTE>(out_precision);
    f.lfClipPrecision = static_cast<BYTE>(clip_precision);
    f.lfQuality = static_cast<BYTE>(quality);
    f.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    // A null name leaves the face name empty. A long one is cut to LF_FACESIZE - 1 characters and
    // terminated by hand, since strncpy writes no terminator when it fills its limit.
    if (face != nullptr) {
        std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
        f.lfFaceName[LF_FACESIZE - 1] = '\0';
    }
    return CreateFontIndirect(&f);
}

HFONT CreateFontIndirect(const LOGFONT* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        LOGFONT f = *font;
        // The caller's name may fill the array without a terminator, so the copy is closed before
        // anyone reads it as a string.
        f.lfFaceName[LF_FACESIZE - 1] = '\0';
        return host::AddGdiObject(std::make_shared<host::FontObject>(f));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
    if (text == nullptr || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface& s) {
                            host::DrawRun(dc, s, x, y, text, count, nullptr, nullptr, true);
                        })
               ? TRUE
               : FALSE;
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx) {
    // Null text is allowed with a count of 0, for calls that only fill the rectangle. The upper
    // limit keeps the conversion to int below from going negative.
    if ((text == nullptr && count > 0) || count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface& s) {
                            // This fill depends on ETO_OPAQUE alone, not on the background mode.
                            // DrawRun then gets false for its own box, so the background is not
                            // painted a second time.
                            if ((options & ETO_OPAQUE) != 0 && rect != nullptr) {
                                host::FillArea(s, dc.effective, host::MovedRect(*rect, dc.origin),
                                               host::SurfacePixel(s.Mono(), dc.back_colour));
                            }
                            if (count > 0) {
                                host::DrawRun(dc, s, x, y, text, static_cast<int>(count), dx,
                                              (options & ETO_CLIPPED) != 0 ? rect : nullptr,
                                              (options & ETO_OPAQUE) == 0);
                            }
                        })
               ? TRUE
               : FALSE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, SIZE* size) {
    if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return host::WithFace(hdc,
                          [&](host::DcObject&, host::FontFace& face) {
                              // Measures one line: a newline adds its glyph's advance and no
                              // height.
                              size->cx = host::Extent(face, text, count);
                              size->cy = face.ascent + face.descent;
                          })
               ? TRUE
               : FALSE;
}

BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, int* widths) {
    // The limit of 255 keeps last + 1 within the 256-entry table. `widths` needs room for last -
    // first + 1 values, so 65 to 67 writes three.
    if (widths == nullptr || first > last || last > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return host::WithFace(hdc,
                          [&](host::DcObject&, host::FontFace& face) {
                              const std::array<int, 256>& advances = face.Advances();
                              std::copy(advances.begin() + first, advances.begin() + last + 1,
                                        widths);
                          })
               ? TRUE
               : FALSE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    if (tm == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return host::WithDc(hdc,
                        [&](host::DcObject& dc, host::Surface&) {
                            auto face = host::FaceOf(dc);
                            const LOGFONT* f = dc.font_object ? &dc.font_object->font : nullptr;
                            *tm = TEXTMETRIC{};
                            tm->tmAscent = face->ascent;
                            tm->tmDescent = face->descent;
                            tm->tmHeight = face->ascent + face->descent;
                            tm->tmInternalLeading = face->internal_leading;
                            tm->tmExternalLeading = 0;
                            tm->tmAveCharWidth = face->average_width;
                            tm->tmMaxCharWidth = face->max_width;
                            tm->tmWeight = face->weight;
                            tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
                            tm->tmFirstChar = 0x20;
                            tm->tmLastChar = 0xFF;
                            tm->tmDefaultChar = '?';
                            tm->tmBreakChar = ' ';
                            tm->tmItalic = static_cast<BYTE>(face->italic);
                            // Taken from the selected font, not the face, because DrawRun adds
                            // these bars itself.
                            tm->tmUnderlined = f != nullptr ? f->lfUnderline : 0;
                            tm->tmStruckOut = f != nullptr ? f->lfStrikeOut : 0;
                            // The flag means the reverse of its name in the Windows API: it is set
                            // for variable-pitch fonts.
                            tm->tmPitchAndFamily = face->fixed_pitch ? 0 : TMPF_FIXED_PITCH;
                            tm->tmCharSet = face->oem ? OEM_CHARSET : ANSI_CHARSET;
                        })
               ? TRUE
               : FALSE;
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    if (text == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count < 0) count = static_cast<int>(std::strlen(text));
    int drawn = 0;
    const bool ok = host::WithDc(hdc, [&](host::DcObject& dc, host::Surface& s) {
        auto face = host::FaceOf(dc);
        std::vector<std::pair<int, int>> lines;
        int line_height;
        std::vector<int> widths;
        {
            // This scope ends before the drawing loop on purpose: DrawRun locks the face again,
            // and holding it here would deadlock.
            std::lock_guard<std::mutex> lock(face->Mutex());
            lines = host::BreakLines(*face, text, count, rect->right - rect->left, format);
            for (auto& [start, n] : lines)
                widths.push_back(host::Extent(*face, text + start, n));
            line_height = face->ascent + face->descent;
        }
        drawn = line_height * static_cast<int>(lines.size());
        if ((format & DT_CALCRECT) != 0) {
            int widest = 0;
            for (int w : widths)
                widest = std::max(widest, w);
            rect->right = rect->left + widest;
            rect->bottom = rect->top + drawn;
            return;
        }
        int y = rect->top;
        // Vertical placement applies to single lines only. A 16-row line in a box from 0 to 40 is
        // centred at 12; DT_BOTTOM is tested last and wins over DT_VCENTER.
        if ((format & DT_SINGLELINE) != 0) {
            if ((format & DT_VCENTER) != 0)
                y = rect->top + (rect->bottom - rect->top - line_height) / 2;
            if ((format & DT_BOTTOM) != 0) y = rect->bottom - line_height;
        }
        const RECT* clip = (format & DT_NOCLIP) != 0 ? nullptr : rect;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int x = rect->left;
            if ((format & DT_CENTER) != 0)
                x = rect->left + (rect->right - rect->left - widths[i]) / 2;
            // Tested after DT_CENTER, so it wins when both are given. Each line is placed by its
            // own width.
            if ((format & DT_RIGHT) != 0) x = rect->right - widths[i];
            host::DrawRun(dc, s, x, y, text + lines[i].first, lines[i].second, nullptr, clip, true);
            y += line_height;
        }
    });
    // The height counts all lines, even those clipped away; 0 means the context could not be used.
    return ok ? drawn : 0;
}
