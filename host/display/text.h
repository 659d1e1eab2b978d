// Fonts and text: making fonts, drawing 8-bit text with the context's font
// and colours, and measuring it (font_faces.h says which glyphs a font
// gets).
//
// Text is drawn from its top-left corner: (x, y) is the top of the line,
// the baseline lies `ascent` rows lower. In OPAQUE background mode the
// line's box (the text's extent, ascent + descent high) is first filled
// with the background colour. Underline is a line one row under the
// baseline, strike-out one a third of the ascent above it, both as wide as
// the text and `max(1, height / 16)` rows thick.
#pragma once

#include "host/draw/gdi_types.h"

using LPCSTR = const char*;

// A font: height < 0 a character height, > 0 a cell height, 0 the default
// (16-pixel cells); weight 600 and above bold. 0 with
// ERROR_NOT_ENOUGH_MEMORY when the table is full.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                 DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT* font);

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
// As TextOut; ETO_OPAQUE fills `rect` with the background colour first,
// ETO_CLIPPED keeps the text inside `rect`; `dx` (may be null) gives each
// character's advance.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx);
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, SIZE* size);
// The advances of the characters first..last (codes 0..255) into `widths`.
BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, int* widths);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics);
// Draws text into a rectangle: one line (DT_SINGLELINE) or lines broken at
// '\n' and, with DT_WORDBREAK, between words; DT_CENTER/DT_RIGHT,
// DT_VCENTER/DT_BOTTOM (single line), DT_CALCRECT measures only (the
// rectangle's right and bottom are set). Returns the height drawn; count -1
// means up to the NUL.
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);
