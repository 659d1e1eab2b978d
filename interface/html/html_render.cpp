/*
 * Turns page text into positioned segments, then paints and scrolls them on the canvas. A loader
 * keeps a zero-terminated copy of the text in the document; the layout walks it token by token,
 * with tags changing a style stack and asking for line breaks, while text is measured and cut into
 * segments. Painting and scrolling read those segments, so a load must be followed by a layout
 * before text shows. Tag handling and line building talk through one shared pass record and the
 * tokenizer's shared layout state, so two layouts must not overlap.
 */
#include "interface/html/html_render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <new>

#include "foundation/storage/file_driver.h"
#include "interface/html/html_text.h"
#include "platform/canvas/canvas.h"

namespace {

// Tag codes (the index of the name in kHtmlTagNames).
enum HtmlTag : int {
    kTagA = 0,
    kTagAddress = 1,
    kTagB = 2,
    kTagBaseFont = 4,
    kTagBig = 5,
    kTagBlockquote = 7,
    kTagBody = 8,
    kTagBr = 9,
    kTagCode = 11,
    kTagDl = 14,
    kTagFont = 16,
    // The codes from h1 to h6 must stay consecutive: range tests use the two ends, and code -
    // kTagH1 indexes kHeadings.
    kTagH1 = 18,
    kTagH6 = 23,
    kTagI = 27,
    kTagLi = 30,
    kTagP = 35,
    kTagPre = 36,
    kTagS = 37,
    kTagSmall = 39,
    kTagStrike = 40,
    kTagStrong = 41,
    kTagSub = 42,
    kTagSup = 43,
    kTagTitle = 48,
    kTagTr = 49,
    kTagU = 50,
    kTagWbr = 52,
};

// Headings h1-h6: size code, vertical space before and after (pixels). h5's
// code 22 is no size code: the base size.
struct HeadingStyle {
    int size;
    int before;
    int after;
};
// Indexed by code - kTagH1: h3 has code 20, so it takes entry 2, which is size code 3 with 23
// pixels before and after.
constexpr HeadingStyle kHeadings[6] = {{6, 27, 26}, {5, 24, 24},  {4, 23, 23},
                                       {3, 23, 23}, {22, 22, 22}, {2, 22, 20}};

// The packing is the one HexColour returns, so "red" is 0x0000FF and "blue" is 0xFF0000. A new
// entry written as RRGGBB would swap the two.
struct ColourName {
    const char* name;
    int rgb;  // red in the low byte
};
constexpr ColourName kColourNames[] = {
    {"aqua", 0xFFFF00},   {"black", 0x000000}, {"blue", 0xFF0000},   {"fuchsia", 0xFF00FF},
    {"gray", 0x808080},   {"green", 0x008000}, {"lime", 0x00FF00},   {"maroon", 0x000080},
    {"navy", 0x800000},   {"olive", 0x008080}, {"purple", 0x800080}, {"red", 0x0000FF},
    {"silver", 0xC0C0C0}, {"teal", 0x808000},  {"white", 0xFFFFFF},  {"yellow", 0x00FFFF},
};

// This must stay an array: HtmlLoadBuiltIn takes its length with sizeof, which on a pointer would
// give the pointer's size.
constexpr const char kAgreementText[] =
    "Terms of use\r\n"
    "\r\n"
    "This program is provided as it is, without any warranty of any kind,\r\n"
    "either expressed or implied, including but not limited to the implied\r\n"
    "warranties of fitness for a particular purpose. The whole risk as to the\r\n"
    "quality and performance of the program is with you.\r\n"
    "\r\n"
    "You may use the program on any number of machines of your own. You may\r\n"
    "not sell it, rent it or lend it, nor remove this notice from it.\r\n"
    "\r\n"
    "Searches that the program makes on the network follow the rules of the\r\n"
    "sites they visit; you are responsible for what you ask it to fetch.\r\n"
    "\r\n"
    "By using the program you agree to these terms.\r\n";

// A font as the layout measures it: its advances and metrics, taken once a
// layout per distinct style font.
struct MeasuredFont {
    int size = 0;
    bool fixed = false;
    int attributes = 0;
    // Part of the lookup key, because the same size code gives another pixel height under another
    // base.
    int base = 0;
    std::array<int, 256> advances{};
    int ascent = 0;
    int line_height = 0;
};

// The layout pass in progress (shared with HtmlInterpretTag).
struct RenderPass {
    bool active = false;
    bool suppressed = false;         // inside the title
    const char* skip_to = nullptr;   // a script's or style's end: resume there
    int overflow = 0;                // styled tags past a full stack, not yet closed
    bool line_empty = true;          // no segment on the current line yet
    // A deque's push_back leaves references to its existing elements valid. LineLayout keeps a
    // pointer to the current font, which a growing vector would leave dangling.
    std::deque<MeasuredFont> fonts;  // this pass's fonts (kept in place)
    const MeasuredFont* font = nullptr;
};

// HtmlInterpretTag gets no pass argument, so it reaches the running layout's flags through this
// single static record.
RenderPass& HtmlPass() {
    static RenderPass pass;
    return pass;
}

// Folds ASCII letters alone, whatever the locale, so bytes above 127 pass unchanged.
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerChar(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Six hexadecimal digits RRGGBB as red in the low byte; -1 when not.
int HexColour(const char* text, int length) {
    // Each pair of digits makes one channel: "FF8000" gives 255, 128 and 0, packed as 0x0080FF.
    if (length != 6) return -1;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return -1;
        rgb[i] = high * 16 + low;
    }
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16;
}

// A decimal number after an optional sign; false when there are no digits.
bool ReadNumber(const char* text, int length, int* sign, int* value) {
    int i = 0;
    *sign = 0;
    // A sign of 0 marks an absolute number, while 1 and -1 mark a relative one; "+2" gives sign 1
    // and value 2. A sign with nothing after it is refused.
    if (i < length && (text[i] == '+' || text[i] == '-')) *sign = text[i++] == '+' ? 1 : -1;
    if (i == length) return false;
    int n = 0;
    // The cap is applied at each digit, so a long run of digits stays at 1000 and cannot overflow
    // the int.
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min(n * 10 + (text[i] - '0'), 1000);
    *value = n;
    // The number must end the text or be followed by a blank: "3 px" passes, "3px" does not.
    return i == length || text[i] == ' ';
}

// Looks the font up among those already measured in this pass and measures it on a miss.
// Underline, strike, subscript and superscript are left out of the key, so styles differing in
// those alone share one entry. The reference lasts until the next Run resets the pass.
const MeasuredFont& MeasureFont(const HtmlStyle& style, int base) {
    RenderPass& pass = HtmlPass();
    const int measured_attributes = style.attributes & (kHtmlBold | kHtmlItalic);
    for (const MeasuredFont& f : pass.fonts)
        if (f.size == style.size && f.fixed == style.fixed && f.attributes == measured_attributes &&
            f.base == base) {
            // Selected all the same: the segment drawn next uses it.
            HtmlSelectStyleFont(style.size, style.fixed, style.attributes, base);
            return f;
        }
    HtmlSelectStyleFont(style.size, style.fixed, style.attributes, base);
    MeasuredFont f;
    f.size = style.size;
    f.fixed = style.fixed;
    f.attributes = measured_attributes;
    f.base = base;
    // The measuring calls take no font argument: they read the font selected just above, so the
    // selection has to come first.
    CnvCharWidths(f.advances.data());
    f.ascent = CnvFontAscent();
    f.line_height = CnvLineHeight();
    pass.fonts.push_back(f);
    return pass.fonts.back();
}

// ---- The layout ----

class LineLayout {
  public:
    // tok_ refers to the shared layout state, not a copy, so breaks and style changes requested by
    // the tag functions are seen by Run.
    explicit LineLayout(HtmlDocument* d) : d_(d), tok_(HtmlLayoutState()) {}

    void Run();

  private:
    void SelectTopFont();
    void EndLine();
    void NewLine(int space);
    void Store(const char* text, int n);
    // The cast keeps a byte above 127 from becoming a negative index where char is signed.
    int Advance(char c) const { return font_->advances[static_cast<unsigned char>(c)]; }
    int Width(const char* text, int n) const {
        int w = 0;
        for (int i = 0; i < n; ++i)
            w += Advance(text[i]);
        return w;
    }
    int FitWords(const char* text, int n, int room) const;
    int FitChars(const char* text, int n, int room) const;
    void PlaceRun(const char* text, int n, bool wrap_blanks);
    void PlaceUnit(const char* text, int n);
    void PlainLines();

    HtmlDocument* d_;
    HtmlLayout& tok_;
    const MeasuredFont* font_ = nullptr;
    int x_ = 0;
    int line_ = 1;
    int top_ = 0;
    // Index of the current line's first segment; EndLine settles the segments from here on and
    // moves it past them.
    std::size_t line_first_ = 0;
    int line_height_ = 0;     // of the line just ended
    bool last_blank_ = true;  // the last character placed was a blank (or none yet)
};

// Also publishes the font's line height in the shared state, where BreakLine reads it to size an
// empty line.
void LineLayout::SelectTopFont() {
    const HtmlStyle* top = HtmlStylePeek(&d_->styles);
    font_ = &MeasureFont(top != nullptr ? *top : HtmlStyle{}, d_->base_size);
    tok_.line_height = font_->line_height;
}

// Puts the current line's segments on one baseline: the tallest ascent and
// descent of their fonts.
void LineLayout::EndLine() {
    RenderPass& pass = HtmlPass();
    // Descent is height less ascent. Two fonts with ascents 10 and 16 and heights 13 and 20 have
    // descents 3 and 4, so the line is 16 + 4 = 20 high and both segments get ascent 16.
    int ascent = 0;
    int descent = 0;
    const std::size_t end = d_->segments.size();
    for (std::size_t i = line_first_; i < end; ++i) {
        const HtmlSegment& s = d_->segments[i];
        // The segment's own font metrics are in its height and ascent until now.
        ascent = std::max(ascent, s.ascent);
        descent = std::max(descent, s.height - s.ascent);
    }
    // A line without segments has no height of its own; the space passed to NewLine is then what
    // moves the next line down.
    line_height_ = line_first_ < end ? ascent + descent : 0;
    for (std::size_t i = line_first_; i < end; ++i) {
        HtmlSegment& s = d_->segments[i];
        s.top = top_;
        s.ascent = ascent;
        s.height = line_height_;
        s.bottom = top_ + line_height_;
    }
    line_first_ = end;
    pass.line_empty = true;
}

// The line must be closed before top_ moves, because EndLine stamps the old top_ on its segments
// and works out the height added here.
void LineLayout::NewLine(int space) {
    EndLine();
    top_ += line_height_ + std::max(space, 0);
    ++line_;
    x_ = 0;
    last_blank_ = true;
}

void LineLayout::Store(const char* text, int n) {
    if (n <= 0) return;
    const HtmlStyle* style = HtmlStylePeek(&d_->styles);
    HtmlSegment s;
    s.line = line_;
    s.left = x_;
    // An offset and not a pointer, because texts may move in memory while it grows.
    s.text = static_cast<std::uint32_t>(d_->texts.size());
    s.length = n;
    s.width = Width(text, n);
    // For now these hold the segment's own font metrics. EndLine needs them to find the tallest
    // ascent and descent, then overwrites them with the line's values.
    s.ascent = font_->ascent;       // until the line ends
    s.height = font_->line_height;  //
    if (style != nullptr) {
        s.size = style->size;
        s.fixed = style->fixed ? 1 : 0;
        s.colour = style->colour;
        s.attributes = style->attributes;
    }
    // Control characters (tabs, a plain text's breaks) show as blanks.
    for (int i = 0; i < n; ++i)
        d_->texts.push_back(static_cast<unsigned char>(text[i]) < 32 ? ' ' : text[i]);
    d_->segments.push_back(s);
    x_ += s.width;
    last_blank_ = text[n - 1] == ' ';
    HtmlPass().line_empty = false;
}

// The characters of whole words (each with its following blank) that fit
// `room` pixels; a last blank that does not fit is left out. 0 when the
// first word does not fit. Each character is measured once.
int LineLayout::FitWords(const char* text, int n, int room) const {
    // With 5 pixels a character and room 17, "ab cd" takes "ab" (10) and its blank (15), then "c"
    // would reach 20, so 3 characters fit. With room 12 the blank does not fit either and the
    // answer is 2.
    int used = 0;
    int fitted = 0;
    int i = 0;
    while (i < n) {
        int j = i;
        int w = used;
        while (j < n && text[j] != ' ') {
            w += Advance(text[j++]);
            // The word in progress is dropped whole: fitted still points at the end of the last
            // complete word or its blank.
            if (w > room) return fitted;
        }
        used = w;
        fitted = j;
        if (j < n) {
            used += Advance(' ');
            if (used > room) return fitted;
            fitted = ++j;
        }
        i = j;
    }
    return fitted;
}

// The characters that fit `room` pixels, at least one.
int LineLayout::FitChars(const char* text, int n, int room) const {
    int w = 0;
    int i = 0;
    while (i < n && w + Advance(text[i]) <= room)
        w += Advance(text[i++]);
    // Taking at least one character lets PlaceRun move on even when a single character is wider
    // than the layout. The segment then sticks out of the width.
    return std::max(i, 1);
}

// A text run: what fits the rest of the line, then whole lines until it is
// used up. A word wider than the layout is broken by characters.
void LineLayout::PlaceRun(const char* text, int n, bool wrap_blanks) {
    // HtmlSetRectangle can leave a width of 0, so one pixel is assumed to keep the room positive
    // at the start of a line.
    const int width = std::max(d_->width, 1);
    while (n > 0) {
        int k = FitWords(text, n, width - x_);
        // The next word does not fit after what is already on the line, so it is tried again on a
        // fresh one. There x_ is 0, so this branch cannot repeat without something being stored.
        if (k == 0 && x_ > 0) {
            NewLine(0);
            if (wrap_blanks)
                while (n > 0 && *text == ' ') {
                    ++text;
                    --n;
                }
            continue;
        }
        // At the start of a line a word that does not fit is cut: 7 characters of 5 pixels in a
        // width of 20 give 4 here and 3 on the next line.
        if (k == 0) k = FitChars(text, n, width - x_);
        Store(text, k);
        text += k;
        n -= k;
        // The line is ended just when text remains, so the next run can go on behind a run that
        // fitted.
        if (n > 0) {
            NewLine(0);
            // Blanks at a wrap are dropped for HTML text, which passes true. Plain text passes
            // false and keeps its indentation.
            if (wrap_blanks)
                while (n > 0 && *text == ' ') {
                    ++text;
                    --n;
                }
        }
    }
}

// An entity's character or text: kept whole on one line when it fits one.
void LineLayout::PlaceUnit(const char* text, int n) {
    if (x_ > 0 && x_ + Width(text, n) > d_->width) NewLine(0);
    // Blank dropping is off, so an entity that stands for a blank is kept at a wrap. A unit wider
    // than a whole line is still split here.
    PlaceRun(text, n, false);
}

// Plain text shows as it is, tags and entities too: its lines, each
// wrapped to the width; an empty line keeps a line's height.
void LineLayout::PlainLines() {
    const char* p = d_->text.get();
    while (true) {
        const char* end = p;
        while (*end != '\0' && *end != '\n' && *end != '\r')
            ++end;
        PlaceRun(p, static_cast<int>(end - p), false);
        if (*end == '\0') break;
        // The pair "\r\n" counts as one break, and reading end[1] is fine because the closing zero
        // byte follows at the latest. "a\r\n\r\nb" gives three lines, the second without segments.
        end += end[0] == '\r' && end[1] == '\n' ? 2 : 1;
        // An empty line has no segments to give it height, so the font's line height is passed as
        // space instead.
        NewLine(HtmlPass().line_empty ? font_->line_height : 0);
        p = end;
    }
    EndLine();
    d_->total_height = top_ + line_height_;
    d_->line_count = line_;
}

void LineLayout::Run() {
    RenderPass& pass = HtmlPass();
    // Starting from a new record drops the fonts of the previous pass and clears a title, skip or
    // overflow left over from a page that ended inside one.
    pass = RenderPass{};
    pass.active = true;
    d_->texts.clear();
    d_->segments.clear();
    d_->total_height = 0;
    d_->line_count = 0;
    d_->first_line = 1;
    HtmlStyle bottom;
    bottom.fixed = d_->mode == 0;
    bottom.colour = d_->text_colour;
    // The extra entry is for the bottom style, so tags can still nest kHtmlStyleDepth deep. That
    // bottom entry is what text outside styled tags uses.
    d_->styles = HtmlStyleCreate(kHtmlStyleDepth + 1, &bottom);
    tok_.mode = d_->mode;
    // Here -1 means no break is waiting, while 0 means a break without extra space. The state is
    // shared, so leftovers of an earlier use must be cleared before the first token.
    tok_.pending_space = -1;
    tok_.style_changed = false;
    SelectTopFont();
    // A document without text still gets a style stack and empty segments, with a line count of 0.
    if (d_->text == nullptr) {
        pass.active = false;
        return;
    }
    if (d_->mode == 0) {
        PlainLines();
        pass.active = false;
        return;
    }
    HtmlToken current;
    HtmlToken next;
    current.start = d_->text.get();
    const char* previous_end = current.start;
    for (HtmlNextToken(&current, &next); current.kind != kHtmlTokenEnd;
         HtmlNextToken(&current, &next)) {
        // White space was skipped before the token.
        const bool gap = current.start > previous_end;
        // Remembering where each token ended lets the next one tell whether white space lay
        // between them.
        previous_end = current.start + current.length;
        if (current.kind == kHtmlTokenTag) {
            HtmlInterpretTag(current.start, current.length, d_);
            // After a script or style, the token is rewound to the closing tag so that its body is
            // passed over. Moving previous_end along keeps that body from being taken for white
            // space before the next token.
            if (pass.skip_to != nullptr) {
                current.kind = 0;  // read again from there
                current.start = pass.skip_to;
                previous_end = pass.skip_to;
                pass.skip_to = nullptr;
            }
        } else if (!pass.suppressed) {
            // Runs of white space show as one blank: none is added at the start of a line or after
            // a character that was already a blank.
            if (gap && !last_blank_ && x_ > 0) {
                // The blank the skipped white space stands for.
                if (x_ + Advance(' ') <= d_->width) Store(" ", 1);
            }
            if (current.kind == kHtmlTokenEntity) {
                const int c = HtmlEntityValue(current.start, current.length);
                // An entity without a character value is shown as it is written in the page.
                if (c > 0) {
                    const char ch = static_cast<char>(c);
                    PlaceUnit(&ch, 1);
                } else {
                    PlaceUnit(current.start, current.length);
                }
            } else {
                PlaceRun(current.start, current.length, true);
            }
        }
        // The font is switched after the tag is handled, so a tag that both changes the font and
        // calls BreakLine, such as "pre", has its space worked out from the old font's line
        // height.
        if (tok_.style_changed) {
            tok_.style_changed = false;
            SelectTopFont();
        }
        if (tok_.pending_space >= 0) {
            const int space = tok_.pending_space;
            // Cleared before the line is ended, so one request gives one break and later tokens
            // stay on the new line.
            tok_.pending_space = -1;
            NewLine(space);
        }
    }
    // The last line has no break behind it, so it is closed here; otherwise its segments would
    // keep a top of their own and the total height would miss it.
    EndLine();
    d_->total_height = top_ + line_height_;
    d_->line_count = line_;
    pass.active = false;
}

// ---- Tags ----

bool IsStyledTag(int code) {
    // This list must match the tags that HtmlInterpretTag opens through OpenStyle, since a closing
    // tag found here pops one style. A tag added in one place alone would leave the stack out of
    // step.
    switch (code) {
        case kTagA:
        case kTagAddress:
        case kTagB:
        case kTagBig:
        case kTagBlockquote:
        case kTagCode:
        case kTagFont:
        case kTagI:
        case kTagPre:
        case kTagS:
        case kTagSmall:
        case kTagStrike:
        case kTagStrong:
        case kTagSub:
        case kTagSup:
        case kTagU:
            return true;
        default:
            return code >= kTagH1 && code <= kTagH6;
    }
}

// The pending vertical space of a break: the current font's line height
// with `space`; without, none, unless the line is empty (a break on an
// empty line leaves that line empty).
void BreakLine(bool space) {
    HtmlLayout& tok = HtmlLayoutState();
    const int line = std::max(tok.line_height, 1);
    // With a line height of 16, a "br" after text asks for 0 and just ends the line. A second "br"
    // finds the line empty and asks for 16, which leaves one blank line.
    const int want = space || HtmlPass().line_empty ? line : 0;
    // Taking the larger value also lifts the waiting -1 to at least 0, which is what makes Run end
    // the line.
    tok.pending_space = std::max(tok.pending_space, want);
}

void PendingSpace(int pixels) {
    HtmlLayout& tok = HtmlLayoutState();
    tok.pending_space = std::max(tok.pending_space, pixels);
}

// "script" and "style" hold no text to show: the layout resumes at their
// closing tag (or the end).
const char* EndOfRawText(const char* token, int length, const char* name) {
    // The search goes past the token up to the closing zero byte, so the token must point into
    // zero-terminated text, not into a copy of the tag alone.
    const std::size_t n = std::strlen(name);
    for (const char* p = token + length; *p != '\0'; ++p) {
        if (p[0] != '<' || p[1] != '/') continue;
        std::size_t i = 0;
        while (i < n && p[2 + i] != '\0' && LowerChar(p[2 + i]) == name[i])
            ++i;
        // Returns the '<' of the closing tag, which is then read as an ordinary token. Having no
        // tag code, it is ignored.
        if (i == n) return p;
    }
    // Without a closing tag this points at the final zero byte, so the rest of the page is not
    // shown.
    return token + length + std::strlen(token + length);
}

// The name of a tag token (after '<' and '/'), as HtmlTagCode reads it.
int TagNameLength(const char* token, int length, const char** name) {
    // For "</H1 x>" the name starts at 'H' and is 2 characters long. It points into the token and
    // has no closing zero.
    int i = 0;
    if (i < length && token[i] == '<') ++i;
    if (i < length && token[i] == '/') ++i;
    *name = token + i;
    int n = 0;
    while (i + n < length && !IsBlankChar(token[i + n]) && token[i + n] != '>')
        ++n;
    return n;
}

// A styled tag's opening: the top style changed by `change`, pushed; a
// full stack keeps its top and counts the tag so that its closing pops
// nothing.
template <class Change>
void OpenStyle(HtmlDocument* d, Change change) {
    HtmlStyle* top = HtmlStylePeek(&d->styles);
    // The new style starts as a copy of the current one, so nested tags add up: an "i" inside a
    // "b" is bold and italic.
    HtmlStyle s = top != nullptr ? *top : HtmlStyle{};
    change(s);
    if (HtmlStylePush(&d->styles, s) == 0) {
        ++HtmlPass().overflow;
        return;
    }
    HtmlLayoutState().style_changed = true;
}

void CloseStyle(HtmlDocument* d) {
    RenderPass& pass = HtmlPass();
    // The uncounted tags are the innermost ones, so their closings come first. With two tags past
    // a full stack, two closings bring the count to 0 and the third pops a style.
    if (pass.overflow > 0) {
        --pass.overflow;
        return;
    }
    // Names are not compared: a styled closing tag takes off the top entry, whichever tag pushed
    // it. A stray one at the bottom changes nothing.
    if (HtmlStylePop(&d->styles, nullptr) == 1) HtmlLayoutState().style_changed = true;
}

void OpenFont(HtmlDocument* d, const char* token, int length) {
    // A style is pushed even when the tag has no usable attribute, so that its closing tag has an
    // entry of its own to pop.
    OpenStyle(d, [&](HtmlStyle& s) {
        HtmlAttributes a = HtmlTagAttributes(token, length);
        for (int kind; (kind = HtmlNextAttribute(&a)) != kHtmlAttrNone;) {
            if (kind != kHtmlAttrValue) continue;
            if (HtmlEqualNoCase(a.name, a.name_length, "size") == 1) {
                int sign = 0, n = 0;
                if (!ReadNumber(a.value, a.value_length, &sign, &n)) continue;
                // A relative size needs a code from 1 to 7 to start from; others, such as h5's 22,
                // count as 3. From 3, "+2" gives 5 and "-4" stops at 1.
                const int from = s.size >= 1 && s.size <= 7 ? s.size : 3;
                if (sign > 0)
                    s.size = std::min(from + n, 7);
                else if (sign < 0)
                    s.size = std::max(from - n, 1);
                else
                    s.size = std::clamp(n, 1, 7);
            } else if (HtmlEqualNoCase(a.name, a.name_length, "color") == 1) {
                s.colour = HtmlParseColor(a.value, a.value_length);
            }
        }
    });
}

void BaseFont(HtmlDocument* d, const char* token, int length) {
    // Changes the current style in place and pushes nothing, so there is no closing to match.
    // Inside another styled tag the change ends with that tag.
    HtmlStyle* top = HtmlStylePeek(&d->styles);
    if (top == nullptr) return;
    HtmlAttributes a = HtmlTagAttributes(token, length);
    for (int kind; (kind = HtmlNextAttribute(&a)) != kHtmlAttrNone;) {
        int sign = 0, n = 0;
        if (kind == kHtmlAttrValue && HtmlEqualNoCase(a.name, a.name_length, "size") == 1 &&
            ReadNumber(a.value, a.value_length, &sign, &n)) {
            top->size = std::clamp(n, 1, 7);
            top->fixed = false;
            HtmlLayoutState().style_changed = true;
        }
    }
}

void BodyTag(HtmlDocument* d, const char* token, int length) {
    HtmlAttributes a = HtmlTagAttributes(token, length);
    for (int kind; (kind = HtmlNextAttribute(&a)) != kHtmlAttrNone;) {
        if (kind != kHtmlAttrValue) continue;
        if (HtmlEqualNoCase(a.name, a.name_length, "bgcolor") == 1) {
            // Takes effect at the next painting, where FillPane reads it; no new layout is needed
            // for it.
            d->background = HtmlParseColor(a.value, a.value_length);
        } else if (HtmlEqualNoCase(a.name, a.name_length, "text") == 1) {
            HtmlStyle* top = HtmlStylePeek(&d->styles);
            if (top == nullptr) continue;
            *top = HtmlStyle{};
            // The whole style is replaced, not just its colour, so size and attributes return to
            // their defaults and the face is chosen from the mode again.
            top->fixed = d->mode == 0;
            top->colour = HtmlParseColor(a.value, a.value_length);
            HtmlLayoutState().style_changed = true;
        }
    }
}

}  // namespace

// ---- Styles ----

HtmlStyleStack HtmlStyleCreate(int capacity, const HtmlStyle* first) {
    HtmlStyleStack stack;
    stack.capacity = std::max(capacity, 1);
    // The entries get their full size at once and a push never resizes them, so a pointer from
    // HtmlStylePeek stays valid across pushes.
    stack.entries.resize(static_cast<std::size_t>(stack.capacity));
    if (first != nullptr) HtmlStylePush(&stack, *first);
    return stack;
}

void HtmlStyleFree(HtmlStyleStack* stack) {
    if (stack == nullptr) return;
    stack->entries.clear();
    stack->entries.shrink_to_fit();
    // With capacity 0 and top -1, a push is refused and a peek gives null until HtmlStyleCreate
    // makes a new stack.
    stack->capacity = 0;
    stack->top = -1;
}

int HtmlStylePush(HtmlStyleStack* stack, const HtmlStyle& style) {
    // A full stack is left unchanged and 0 is returned; OpenStyle uses that answer to count the
    // tag as overflow.
    if (stack == nullptr || stack->top + 1 >= stack->capacity) return 0;
    stack->entries[static_cast<std::size_t>(++stack->top)] = style;
    return 1;
}

int HtmlStylePop(HtmlStyleStack* stack, HtmlStyle* style) {
    // Entry 0 cannot be popped, so surplus closing tags still leave the layout a style to draw
    // with.
    if (stack == nullptr || stack->top <= 0) return -2;
    if (style != nullptr) *style = stack->entries[static_cast<std::size_t>(stack->top)];
    --stack->top;
    return 1;
}

HtmlStyle* HtmlStylePeek(HtmlStyleStack* stack) {
    if (stack == nullptr || stack->top < 0) return nullptr;
    return &stack->entries[static_cast<std::size_t>(stack->top)];
}

int HtmlFontSizeOffset(int code) {
    static constexpr int kOffsets[7] = {-5, -2, 0, 1, 6, 12, 24};
    // Code 3 is the base size and code 6 adds 12. Codes outside 1 to 7 add nothing, which is how
    // h5's 22 comes out at the base size.
    return code >= 1 && code <= 7 ? kOffsets[code - 1] : 0;
}

// Layout and painting both choose fonts here with the same arguments, so text is drawn at the
// widths it was measured with. A base of 0 stands for kHtmlBaseSize.
void HtmlSelectStyleFont(int code, bool fixed, int attributes, int base) {
    const int height = HtmlFontSizeOffset(code) + (base != 0 ? base : kHtmlBaseSize);
    const int weight = (attributes & kHtmlBold) != 0 ? kHtmlBoldWeight : 0;
    int style = 0;
    if ((attributes & kHtmlItalic) != 0) style |= 1;
    if ((attributes & kHtmlUnderline) != 0) style |= 2;
    if ((attributes & kHtmlStrike) != 0) style |= 4;
    CnvSelectFont(fixed ? kHtmlFixedFace : kHtmlPlainFace, height, weight, style);
}

int HtmlParseColor(const char* text, int length) {
    if (text == nullptr) return kHtmlBlack;
    if (length <= 0) length = static_cast<int>(std::strlen(text));
    if (length == 0) return kHtmlBlack;
    // After '#' hexadecimal digits alone are accepted and names are not tried; "#0000FF" gives
    // 0xFF0000. Anything unreadable becomes black.
    if (text[0] == '#') {
        const int rgb = HexColour(text + 1, length - 1);
        return rgb >= 0 ? rgb : kHtmlBlack;
    }
    for (const ColourName& c : kColourNames)
        if (HtmlEqualNoCase(text, length, c.name) == 1) return c.rgb;
    // Six digits without the '#' are accepted too, once no colour name has matched.
    const int rgb = HexColour(text, length);
    return rgb >= 0 ? rgb : kHtmlBlack;
}

// ---- Attributes ----

HtmlAttributes HtmlTagAttributes(const char* token, int length) {
    // The cursor points into the token and copies nothing, so the token's text must outlive it. A
    // null or empty token gives a cursor that yields no attributes.
    HtmlAttributes a;
    if (token == nullptr || length <= 0) return a;
    const char* name = nullptr;
    const int n = TagNameLength(token, length, &name);
    a.at = name + n;
    a.end = token + length;
    // The closing '>' is cut off so that an unquoted last value does not take it in: "<font
    // size=3>" gives the value "3".
    if (a.end > a.at && a.end[-1] == '>') --a.end;
    return a;
}

int HtmlNextAttribute(HtmlAttributes* s) {
    if (s == nullptr || s->at == nullptr) return kHtmlAttrNone;
    const char* p = s->at;
    const char* end = s->end;
    // Slashes are skipped with the blanks, so the end of "<br />" does not count as an attribute.
    while (p < end && (IsBlankChar(*p) || *p == '/'))
        ++p;
    if (p >= end) {
        s->at = end;
        return kHtmlAttrNone;
    }
    s->name = p;
    while (p < end && !IsBlankChar(*p) && *p != '=' && *p != '/')
        ++p;
    s->name_length = static_cast<int>(p - s->name);
    const char* after = p;
    while (after < end && IsBlankChar(*after))
        ++after;
    // For "size = 5 noshade" the first call returns a name with its value, blanks around '='
    // allowed, and the second returns the name alone with a null value. The '=' is always
    // consumed, so each call moves forward.
    if (after >= end || *after != '=') {
        s->at = p;
        s->value = nullptr;
        s->value_length = 0;
        return kHtmlAttrNameOnly;
    }
    p = after + 1;
    while (p < end && IsBlankChar(*p))
        ++p;
    if (p < end && (*p == '"' || *p == '\'')) {
        const char quote = *p++;
        s->value = p;
        // Blanks and slashes inside quotes belong to the value. A quote that is not closed runs to
        // the end of the tag.
        while (p < end && *p != quote)
            ++p;
        s->value_length = static_cast<int>(p - s->value);
        if (p < end) ++p;
    } else {
        s->value = p;
        // An unquoted value ends at a blank but not at a slash, so a path such as a/b stays in one
        // piece.
        while (p < end && !IsBlankChar(*p))
            ++p;
        s->value_length = static_cast<int>(p - s->value);
    }
    s->at = p;
    return kHtmlAttrValue;
}

// ---- Tags ----

int HtmlInterpretTag(const char* token, int length, HtmlDocument* d) {
    // Returns 1 for a tag it knows, even one without effect, and 0 otherwise. It changes the style
    // stack and leaves requests in the shared state; Run carries them out after the call.
    if (token == nullptr || length < 2 || d == nullptr) return 0;
    const bool closing = token[1] == '/';
    const int code = HtmlTagCode(token, length);
    RenderPass& pass = HtmlPass();
    if (code < 0) {
        const char* name = nullptr;
        const int n = TagNameLength(token, length, &name);
        // "script" and "style" have no code in the tag table, so they are recognised by name here.
        // A closing one is left alone because there is no body to skip.
        for (const char* raw : {"script", "style"})
            if (!closing && HtmlEqualNoCase(name, n, raw) == 1) {
                pass.skip_to = EndOfRawText(token, length, raw);
                return 1;
            }
        return 0;
    }
    if (code == kHtmlTagComment) return 0;
    if (closing) {
        if (code == kTagTitle) {
            pass.suppressed = false;
            return 1;
        }
        // The closing of a tag that pushed no style, such as "p", is accepted without popping
        // anything.
        if (!IsStyledTag(code)) return 1;
        CloseStyle(d);
        // A closed heading ends its line and leaves its space below: "</h2>" asks for 24 pixels.
        if (code >= kTagH1 && code <= kTagH6)
            PendingSpace(kHeadings[code - kTagH1].after);
        else if (code == kTagAddress || code == kTagPre)
            BreakLine(false);
        return 1;
    }
    switch (code) {
        case kTagA:
            OpenStyle(d, [&](HtmlStyle& s) { s.colour = d->link_colour; });
            return 1;
        case kTagB:
        case kTagStrong:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlBold; });
            return 1;
        case kTagBig:
            OpenStyle(d, [](HtmlStyle& s) {
                s.attributes |= kHtmlBold;
                // Size 3 becomes 4 and 7 stays 7; a code outside 1 to 7 is taken as 3 first.
                s.size = std::min((s.size >= 1 && s.size <= 7 ? s.size : 3) + 1, 7);
            });
            return 1;
        case kTagI:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlItalic; });
            return 1;
        case kTagU:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlUnderline; });
            return 1;
        case kTagS:
        case kTagStrike:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlStrike; });
            return 1;
        case kTagSub:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlSubscript; });
            return 1;
        case kTagSup:
            OpenStyle(d, [](HtmlStyle& s) { s.attributes |= kHtmlSuperscript; });
            return 1;
        case kTagAddress:
            OpenStyle(d, [](HtmlStyle& s) {
                s.attributes |= kHtmlItalic;
                s.fixed = false;
            });
            return 1;
        case kTagBlockquote:
        case kTagCode:
            OpenStyle(d, [](HtmlStyle& s) { s.fixed = true; });
            return 1;
        case kTagPre:
            OpenStyle(d, [](HtmlStyle& s) { s.fixed = true; });
            BreakLine(false);
            return 1;
        case kTagSmall:
            OpenStyle(d, [](HtmlStyle& s) {
                // Goes down one step but stops at 2, and leaves codes outside 1 to 7 as they are.
                if (s.size > 2 && s.size <= 7) --s.size;
            });
            return 1;
        case kTagFont:
            OpenFont(d, token, length);
            return 1;
        case kTagBaseFont:
            BaseFont(d, token, length);
            return 1;
        case kTagBody:
            BodyTag(d, token, length);
            return 1;
        case kTagP:
        case kTagLi:
        case kTagTr:
            BreakLine(true);
            return 1;
        case kTagBr:
        case kTagDl:
        case kTagWbr:
            BreakLine(false);
            return 1;
        case kTagTitle:
            pass.suppressed = true;
            return 1;
        default:
            break;
    }
    if (code >= kTagH1 && code <= kTagH6) {
        const HeadingStyle& h = kHeadings[code - kTagH1];
        OpenStyle(d, [&](HtmlStyle& s) {
            s.size = h.size;
            s.attributes |= kHtmlBold;
        });
        // This waiting space ends the line before the heading's own text is placed, even when that
        // line is empty.
        PendingSpace(h.before);
        return 1;
    }
    return 1;  // known and ignored
}

// ---- Documents ----

void HtmlSetRectangle(HtmlDocument* d, int x, int y, int width, int height) {
    // Keeps a margin of 3 pixels on each side: a width of 100 at x 10 gives text 94 wide from 13.
    // The segments are not moved or wrapped again, so a new width needs a new layout.
    d->left = x + 3;
    d->top = y;
    d->width = std::max(width - 6, 0);
    d->height = std::max(height, 0);
}

const char* HtmlAgreementText() {
    return kAgreementText;
}

int HtmlLoadText(HtmlDocument* d, const char* html, std::size_t length, int mode) {
    // The old text is released first, so html must not point into this document's own text.
    HtmlFreeDocument(d);
    d->mode = mode;
    if (html == nullptr || static_cast<std::int64_t>(length) > kHtmlDocumentLimit) {
        d->errors = kHtmlErrorText;
        return d->errors;
    }
    d->text.reset(new (std::nothrow) char[length + 1]);
    if (d->text == nullptr) {
        d->errors = kHtmlErrorText;
        return d->errors;
    }
    std::memcpy(d->text.get(), html, length);
    d->text[length] = '\0';
    // The length counts up to the first zero byte, where the tokenizer and the plain layout stop
    // too: "ab", a zero and "cd" count as 2.
    d->length = static_cast<std::int64_t>(std::strlen(d->text.get()));
    d->errors = 0;
    d->base_size = 0;
    d->first_line = 1;
    return 0;
}

int HtmlLoadBuiltIn(HtmlDocument* d) {
    const int errors = HtmlLoadText(d, kAgreementText, sizeof kAgreementText - 1, 0);
    d->source = errors == 0 ? kHtmlFromBuiltIn : 0;
    return errors;
}

int HtmlLoadDocument(HtmlDocument* d, const char* keyed_file, const char* text_name,
                     const char* file_name) {
    // The sources are tried in a fixed order: keyed text, then a file, then the built-in text. A
    // source that is named but fails returns its error and does not fall back to the next.
    if (d == nullptr) return kHtmlErrorText;
    auto bounded = [](const char* s, std::size_t longest) {
        // Names longer than their limit are cut, and null becomes an empty name, which means that
        // source was not given.
        return s == nullptr ? std::string() : std::string(s, strnlen(s, longest));
    };
    d->keyed_file = bounded(keyed_file, kHtmlKeyedFileLongest);
    d->text_name = bounded(text_name, kHtmlNameLongest);
    d->file_name = bounded(file_name, kHtmlNameLongest);
    d->source = 0;
    if (!d->keyed_file.empty() && !d->text_name.empty()) {
        int length = 0;
        std::unique_ptr<char[]> text =
            HtmlReadIfsText(d->text_name.c_str(), d->keyed_file.c_str(), &length);
        // Refusing lengths below 1 also keeps length - 1 below from wrapping to a huge size.
        if (text == nullptr || length < 1) {
            HtmlFreeDocument(d);
            d->errors = kHtmlErrorText;
            return d->errors;
        }
        const std::string& name = d->text_name;
        // A name ending in "txt" in any case, such as readme.TXT, is laid out as plain text; other
        // names are read as HTML.
        const bool plain =
            name.size() >= 3 && HtmlEqualNoCase(name.c_str() + name.size() - 3, 3, "txt") == 1;
        const int errors =
            HtmlLoadText(d, text.get(), static_cast<std::size_t>(length - 1), plain ? 0 : -1);
        if (errors == 0) d->source = kHtmlFromKeyedText;
        return errors;
    }
    if (!d->file_name.empty()) {
        // The previous page is gone from here on, so a file that cannot be read leaves an empty
        // document with its error set.
        HtmlFreeDocument(d);
        const std::int64_t size = FileLength(d->file_name.c_str());
        // The size is checked before the buffer is allocated, so an oversized file costs no
        // memory.
        if (size <= 0 || size > kHtmlDocumentLimit) {
            d->errors = kHtmlErrorText;
            return d->errors;
        }
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
        if (buffer == nullptr ||
            ReadTextFile(d->file_name.c_str(), static_cast<int>(size) + 1, buffer.get()) != 0) {
            d->errors = kHtmlErrorText;
            return d->errors;
        }
        const int errors = HtmlLoadText(d, buffer.get(), std::strlen(buffer.get()), -1);
        if (errors == 0) d->source = kHtmlFromFile;
        return errors;
    }
    return HtmlLoadBuiltIn(d);
}

void HtmlFreeDocument(HtmlDocument* d) {
    if (d == nullptr) return;
    HtmlStyleFree(&d->styles);
    d->segments.clear();
    d->segments.shrink_to_fit();
    d->texts.clear();
    d->texts.shrink_to_fit();
    d->text.reset();
    d->length = 0;
    d->total_height = 0;
    d->line_count = 0;
    d->first_line = 1;
    d->errors = 0;
    // Back to the default so that a page without a "bgcolor" does not inherit the last page's. The
    // rectangle, mode, names and source are left as they were.
    d->background = kHtmlSilver;
}

void HtmlLayoutDocument(HtmlDocument* d) {
    if (d == nullptr) return;
    LineLayout(d).Run();
}

// ---- Painting ----

int HtmlLineTop(const HtmlDocument& d, int line) {
    const auto at = std::lower_bound(d.segments.begin(), d.segments.end(), line,
                                     [](const HtmlSegment& s, int l) { return s.line < l; });
    return at != d.segments.end() ? at->top : d.total_height;
}

namespace {

// Draws the segments that reach into the document's band [from, to) with
// the document's y `origin` at the layout's top; clipped to the band.
void DrawBand(HtmlDocument* d, int from, int to, int origin) {
    if (to <= from) return;
    // Moves the band to canvas rows, with the bottom row included: from 100, to 120, origin 80 and
    // a top of 10 give rows 30 to 49.
    const int clip_top = d->top + (from - origin);
    const int clip_bottom = d->top + (to - origin) - 1;
    const int right = d->left + d->width - 1;
    // Finds the first segment whose bottom lies below the band's start. The search works because a
    // line's segments share one bottom and bottoms do not decrease.
    auto at = std::upper_bound(d->segments.begin(), d->segments.end(), from,
                               [](int y, const HtmlSegment& s) { return y < s.bottom; });
    for (; at != d->segments.end() && at->top < to; ++at) {
        const HtmlSegment& s = *at;
        // The font must be selected before the position is worked out, because CnvFontAscent reads
        // the selected one. On a line with ascent 16, a font with ascent 10 starts 6 pixels lower,
        // on the same baseline.
        HtmlSelectStyleFont(s.size, s.fixed != 0, s.attributes, d->base_size);
        CnvSetTextRgb(s.colour, 0);
        CnvTextFit fit{d->left + s.left, d->top + (s.top - origin) + s.ascent - CnvFontAscent(),
                       d->texts.data() + s.text, s.length, 0};
        CnvTextOutFit(d->left, clip_top, right, clip_bottom, fit);
    }
}

void FillPane(const HtmlDocument* d, int top, int height) {
    // Covers the 3-pixel margins that HtmlSetRectangle took off, so the whole pane is cleared and
    // not just the text's width.
    if (height > 0) CnvFillRectRgb(d->left - 3, top, d->width + 6, height, d->background);
}

}  // namespace

void HtmlDrawLines(int line, int y, int pixels, HtmlDocument* d) {
    if (d == nullptr || pixels <= 0) return;
    const int from = HtmlLineTop(*d, line);
    // The origin is chosen so that the line's top lands on y: a line at 100 drawn at y 30, with
    // the pane's top at 10, needs origin 80.
    DrawBand(d, from, from + pixels, from - (y - d->top));
}

void HtmlPaintDocument(HtmlDocument* d) {
    if (d == nullptr) return;
    // The background is filled before the text check, so a document that failed to load still
    // clears its pane.
    FillPane(d, d->top, d->height);
    if (d->text == nullptr) return;
    HtmlDrawLines(d->first_line, d->top, d->height, d);
}

void HtmlScrollTo(HtmlDocument* d, int line) {
    if (d == nullptr) return;
    line = std::clamp(line, 1, std::max(d->line_count, 1));
    // The old position has to be read before first_line is overwritten, as the difference decides
    // how far the pixels move.
    const int old_y = HtmlLineTop(*d, d->first_line);
    const int new_y = HtmlLineTop(*d, line);
    d->first_line = line;
    const int dy = new_y - old_y;
    // Two lines can share a position, for instance an empty line and the next one with text. The
    // first line is updated, but nothing needs drawing.
    if (dy == 0) return;
    // While part of the old view stays visible its pixels are moved, and just the uncovered strip
    // is filled and drawn.
    if (dy > -d->height && dy < d->height) {
        CnvScrollRect(0, -dy, d->left - 3, d->top, d->left + d->width + 2, d->top + d->height - 1);
        // The band the scroll uncovered.
        const int band = dy > 0 ? d->height - dy : 0;
        // In a pane 120 high, moving down by 20 uncovers rows 100 to 119 (band 100, size 20).
        // Moving up by 20 uncovers rows 0 to 19.
        const int size = dy > 0 ? dy : -dy;
        FillPane(d, d->top + band, size);
        DrawBand(d, new_y + band, new_y + band + size, new_y);
        return;
    }
    // A jump of a full pane or more leaves nothing to reuse, so the pane is cleared and drawn from
    // the new line.
    FillPane(d, d->top, d->height);
    DrawBand(d, new_y, new_y + d->height, new_y);
}
