// The HTML renderer: a document (keyed text, file or the built-in
// agreement text) laid out into line segments with fonts, sizes, colours
// and attributes, and painted into a rectangle of the current drawing
// context, scrolled by whole lines. The HTML view (html_view.h) shows it.
//
// Layout is bounded in time and memory whatever the page holds: every
// segment takes at least one character, a word wider than the layout is
// broken by characters, a text run is measured word by word once, styles
// nest at most kHtmlStyleDepth deep (deeper tags change nothing), and a
// document is at most kHtmlDocumentLimit bytes.
//
// A segment (one per laid-out piece of text, in document order; lines
// numbered from 1, tops from 0 down the document):
//
//   FIELD       MEANING
//   line        its line number
//   left        x of its first character, from the layout's left edge
//   top         top of its line
//   bottom      top of the next line's band (top + height)
//   height      its line's height: the tallest ascent and descent on it
//   ascent      its line's baseline below top
//   text        offset of its characters in the document's texts
//   length      its characters
//   width       its width in pixels
//   size        font size code 1-7 (others: the base size)
//   fixed       1 in the fixed face
//   colour      text colour, red in the low byte
//   attributes  kHtmlBold | kHtmlItalic | ...
//
// Not thread-safe: the interface thread's, as the tokenizer's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Style attribute bits.
inline constexpr int kHtmlBold = 1;
inline constexpr int kHtmlItalic = 2;
inline constexpr int kHtmlUnderline = 4;
inline constexpr int kHtmlStrike = 8;
inline constexpr int kHtmlSubscript = 16;
inline constexpr int kHtmlSuperscript = 32;

inline constexpr int kHtmlBaseSize = 18;   // pixels of size code 3 when the base is 0
inline constexpr int kHtmlFixedFace = 4;   // canvas faces
inline constexpr int kHtmlPlainFace = 11;  //
inline constexpr int kHtmlBoldWeight = 8;  // the canvas's weight index of 700

// Colours as the canvas takes them (red in the low byte).
inline constexpr int kHtmlBlack = 0x000000;
inline constexpr int kHtmlSilver = 0xC0C0C0;
inline constexpr int kHtmlBlue = 0xFF0000;

// Error bits of a load.
inline constexpr int kHtmlErrorText = 2;
inline constexpr int kHtmlErrorStore = 4;
inline constexpr int kHtmlErrorTexts = 8;
inline constexpr int kHtmlErrorLines = 16;

// Where a document came from.
inline constexpr int kHtmlFromKeyedText = 1;
inline constexpr int kHtmlFromFile = 2;
inline constexpr int kHtmlFromBuiltIn = 3;

// Source names are cut to these lengths (the keyed file name may be a path).
inline constexpr std::size_t kHtmlKeyedFileLongest = 1027;
inline constexpr std::size_t kHtmlNameLongest = 255;
// A larger document is not loaded (error bit 2).
inline constexpr std::int64_t kHtmlDocumentLimit = std::int64_t{16} << 20;

// ---- Styles ----

struct HtmlStyle {
    int size = 3;        // font size code 1-7; others give the base size
    bool fixed = false;  // the fixed face
    int colour = kHtmlBlack;
    int attributes = 0;
};

// Nested styles above the bottom one: a page's 20 nested styled tags fill
// the stack and the 21st changes nothing.
inline constexpr int kHtmlStyleDepth = 20;

// A stack whose bottom entry is never popped.
struct HtmlStyleStack {
    std::vector<HtmlStyle> entries;
    int capacity = 0;
    int top = -1;  // -1 empty
};
// A stack of `capacity` entries (at least 1), with `first` pushed when given.
HtmlStyleStack HtmlStyleCreate(int capacity, const HtmlStyle* first);
void HtmlStyleFree(HtmlStyleStack* stack);
// 1 pushed, 0 when full.
int HtmlStylePush(HtmlStyleStack* stack, const HtmlStyle& style);
// 1 with the popped entry in *style (when given); -2 when only the bottom
// entry (or none) is left.
int HtmlStylePop(HtmlStyleStack* stack, HtmlStyle* style);
// The top entry; null when empty.
HtmlStyle* HtmlStylePeek(HtmlStyleStack* stack);

// Pixels added to the base size: 1 -5, 2 -2, 3 0, 4 +1, 5 +6, 6 +12, 7 +24,
// others 0.
int HtmlFontSizeOffset(int code);
// Selects the canvas font of a style: face 4 when fixed, else 11; height
// offset(code) + (base, or 18 when 0); bold weight 700; italic, underline,
// strike-out. The text colour is set by the painter.
void HtmlSelectStyleFont(int code, bool fixed, int attributes, int base);

// A colour attribute's value: "#RRGGBB", one of the 16 colour names of
// HTML 3.2 in any case, or RRGGBB without '#'. Null, empty or anything
// else: black.
int HtmlParseColor(const char* text, int length);

// ---- Attributes of a tag token ----

inline constexpr int kHtmlAttrValue = 1;  // name=value
inline constexpr int kHtmlAttrNone = 2;   // no attribute left
inline constexpr int kHtmlAttrNameOnly = 3;

struct HtmlAttributes {
    const char* at = nullptr;  // the next attribute (within the tag)
    const char* end = nullptr;
    const char* name = nullptr;
    int name_length = 0;
    const char* value = nullptr;  // quotes dropped
    int value_length = 0;
};
// Starts reading the attributes of a tag token (after its name).
HtmlAttributes HtmlTagAttributes(const char* token, int length);
// Reads the next attribute: 1 name=value (the value quoted or up to a
// blank or '>'), 3 a name without value, 2 none left.
int HtmlNextAttribute(HtmlAttributes* state);

// ---- Documents ----

struct HtmlSegment {
    std::int32_t line = 0;
    std::int32_t left = 0, top = 0, bottom = 0, height = 0, ascent = 0;
    std::uint32_t text = 0;
    std::int32_t length = 0, width = 0;
    std::int32_t size = 3, fixed = 0, colour = kHtmlBlack, attributes = 0;
};

struct HtmlDocument {
    // Sources.
    std::string keyed_file;  // keyed text file (up to 1027 characters)
    std::string text_name;   // the text's name in it (up to 255)
    std::string file_name;   // a file (up to 255)
    int source = 0;          // kHtmlFrom*, 0 none loaded
    // The document.
    std::unique_ptr<char[]> text;  // NUL-terminated
    std::int64_t length = 0;
    int errors = 0;
    int mode = -1;  // 0 plain layout, -1 HTML layout
    // The layout.
    std::string texts;  // every segment's characters, one after the other
    std::vector<HtmlSegment> segments;
    std::int32_t total_height = 0;
    std::int32_t line_count = 0;
    std::int32_t first_line = 1;  // the line shown at the top
    HtmlStyleStack styles;
    int background = kHtmlSilver;
    int link_colour = kHtmlBlue;
    int text_colour = kHtmlBlack;  // the bottom style's
    int base_size = 0;             // 0: 18
    // The layout rectangle: the pane's, 3 pixels in at each side.
    int left = 0, top = 0, width = 0, height = 0;
};

// Sets the layout rectangle from a pane's: left + 3, width - 6.
void HtmlSetRectangle(HtmlDocument* document, int x, int y, int width, int height);

// Loads the document: the keyed text `text_name` of `keyed_file` when both
// are given (plain layout when the name ends in "txt" in any case), else
// the file when named, else the built-in agreement text (plain layout).
// 0, or the error bits (the document then holds no text).
int HtmlLoadDocument(HtmlDocument* document, const char* keyed_file, const char* text_name,
                     const char* file_name);
// Loads the built-in agreement text.
int HtmlLoadBuiltIn(HtmlDocument* document);
// Takes `html` as the document's text (mode -1 HTML, 0 plain).
int HtmlLoadText(HtmlDocument* document, const char* html, std::size_t length, int mode);
// Frees the text, the layout and the style stack (the names stay).
void HtmlFreeDocument(HtmlDocument* document);
// The built-in agreement text.
const char* HtmlAgreementText();

// Lays the document out in the current drawing context's fonts. The first
// line becomes 1.
void HtmlLayoutDocument(HtmlDocument* document);
// Applies one tag token to the layout in progress: 1 handled, 0 not.
int HtmlInterpretTag(const char* token, int length, HtmlDocument* document);

// ---- Painting (current drawing context) ----

// Fills the layout's pane with the background and draws the lines from the
// first line shown.
void HtmlPaintDocument(HtmlDocument* document);
// Makes `line` (1 .. line_count) the first line shown: a scroll of less
// than the visible height moves what is shown and draws the lines
// uncovered; a longer one fills and draws all.
void HtmlScrollTo(HtmlDocument* document, int line);
// Draws the segments from `line` on, with that line's top at y, whose
// top lies less than `pixels` below y.
void HtmlDrawLines(int line, int y, int pixels, HtmlDocument* document);

// The characters of a segment.
inline std::string HtmlSegmentText(const HtmlDocument& d, const HtmlSegment& s) {
    return d.texts.substr(s.text, static_cast<std::size_t>(s.length));
}
// The top of a line (the first segment at or after it), total_height past
// the end.
int HtmlLineTop(const HtmlDocument& document, int line);
