// The HTML renderer and view: the style stack, sizes, colours and
// attributes as tables; layout properties over real pages (documentation
// that Debian packages install, copied to tests/data/html, and the
// demonstration web's pages), whose shown text equals what Python's own
// html.parser extracts (tests/data/html/shown_text.py); hostile pages that
// must stay bounded; plain keyed texts; and the view on a screen, compared
// with its pictures on the built-in font, scrolled and reloaded.
#include "interface/html/html_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "interface/lists/list_sources.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/keyed_texts.h"
#include "platform/tests/picture_check.h"
#include "search/spec/user_spec.h"

namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so the environment is in place before the first test
// runs. Googletest takes ownership of the pointer; the constant exists only so that the call is
// made and must not be deleted.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

const std::string kData = PEL_HTML_TEST_DATA;
const std::string kDemoPages = PEL_DEMO_PAGES;

// Binary mode hands the bytes, line ends included, to the loader unchanged. A file that can't be
// opened fails the test without stopping it, and the caller gets an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pages' shown texts by the Python script, run once for all.
std::vector<std::string> PythonShownTexts(const std::vector<std::string>& pages) {
    // Each path is wrapped in single quotes so that blanks survive the shell; a path must
    // therefore not contain a single quote itself.
    std::string command = "python3 '" + kData + "/shown_text.py'";
    for (const std::string& page : pages)
        command += " '" + page + "'";
    std::FILE* p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr) << command;
    // The ASSERT macros return without a value, which a function returning a vector can't do, so
    // the failure is recorded above and the function leaves by hand. The caller then stops on the
    // differing counts.
    if (p == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    // The exit status is checked as well as the output, so a script that stops with an error half
    // way fails here even if it has already printed some texts.
    EXPECT_EQ(pclose(p), 0) << command;
    std::vector<std::string> texts;
    // Each text ends with a NUL byte: "ab\0\0c\0" gives "ab", "" and "c". Empty texts are kept, so
    // that text i still belongs to page i; whatever follows the last NUL is dropped.
    for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
        texts.push_back(out.substr(at, end - at));
    return texts;
}

// The characters of the segments in document order, white space left out.
std::string ShownText(const HtmlDocument& d) {
    // Leaving out white space makes the result independent of where lines are broken, so one
    // expected text serves for all widths. The cast matters where char is signed: bytes from 128
    // up would be negative there and fail the test for being above 32.
    std::string out;
    for (const HtmlSegment& s : d.segments)
        for (char c : HtmlSegmentText(d, s))
            if (static_cast<unsigned char>(c) > 32) out.push_back(c);
    return out;
}

// What must hold of every layout: segments in order of lines and tops,
// inside the layout's width (a segment of one character excepted: a
// layout narrower than a character), none empty, each line on one band.
void ExpectSoundLayout(const HtmlDocument& d, const std::string& what) {
    // The line and top of the previous segment, which each segment is compared with. An ASSERT
    // that fails in here leaves only this function; the calling test goes on.
    int line = 0;
    int top = 0;
    for (std::size_t i = 0; i < d.segments.size(); ++i) {
        const HtmlSegment& s = d.segments[i];
        ASSERT_GE(s.length, 1) << what << " segment " << i;
        ASSERT_GE(s.line, line) << what << " segment " << i;
        ASSERT_GE(s.top, top) << what << " segment " << i;
        ASSERT_GE(s.left, 0) << what << " segment " << i;
        if (s.length > 1) {
            ASSERT_LE(s.left + s.width, d.width)
                << what << " segment " << i << " \"" << HtmlSegmentText(d, s) << "\"";
        }
        ASSERT_EQ(s.bottom, s.top + s.height) << what << " segment " << i;
        if (s.line == line) {
            ASSERT_EQ(s.top, top) << what << " one band per line";
        }
        line = s.line;
        top = s.top;
    }
    // A document without segments counts as ending at 0, which also keeps back() from being called
    // on an empty vector.
    EXPECT_LE(d.segments.empty() ? 0 : d.segments.back().bottom, d.total_height) << what;
}

// Fonts are measured in a bitmap's drawing context.
class HtmlRender : public ::testing::Test {
  protected:
    // The order matters: the bitmap is made inside a drawing bracket and then becomes the target
    // that fonts are measured on. If no bitmap can be had, the fatal failure keeps the test body
    // from running.
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        CnvBeginDraw(0);
        bitmap_ = CnvNewBitmap(64, 64);
        ASSERT_GE(bitmap_, 0);
        CnvBeginBitmapTarget(bitmap_);
    }
    // Undoes SetUp in reverse: the target is ended before its bitmap is freed, and the drawing
    // bracket is closed before the windows go.
    void TearDown() override {
        CnvEndBitmapTarget(bitmap_);
        CnvFreeBitmap(bitmap_);
        CnvEndDraw();
        windows_.reset();
    }
    // The document laid out `width` pixels wide (mode -1 HTML, 0 plain).
    static void LayOut(HtmlDocument* d, const std::string& text, int width = 400, int mode = -1) {
        // The rectangle is 6 pixels wider than the layout asked for, 3 for the margin on either
        // side: a layout of 400 needs a rectangle of 406.
        HtmlSetRectangle(d, 0, 0, width + 6, 300);
        // A failed load leaves this helper before the layout, with a fatal failure recorded; the
        // test that called it still continues.
        ASSERT_EQ(HtmlLoadText(d, text.data(), text.size(), mode), 0);
        HtmlLayoutDocument(d);
    }
    // A document laid out empty, to apply tags to.
    static void Empty(HtmlDocument* d) { LayOut(d, ""); }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
    int bitmap_ = -1;
};

// The capacity counts the bottom entry: of 3 places the bottom takes one, so two pushes return 1
// and the third returns 0. A pop returns 1, or -2 once only the bottom is left, and the style
// popped may be discarded by passing null.
TEST(HtmlStyleStack, PushesUpToItsCapacityAndNeverPopsTheBottom) {
    HtmlStyle bottom;
    bottom.size = 3;
    HtmlStyleStack s = HtmlStyleCreate(3, &bottom);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(HtmlStylePop(&s, nullptr), -2) << "only the bottom is left";
    HtmlStyle big;
    big.size = 6;
    EXPECT_EQ(HtmlStylePush(&s, big), 1);
    EXPECT_EQ(HtmlStylePush(&s, big), 1);
    EXPECT_EQ(HtmlStylePush(&s, big), 0) << "full";
    HtmlStyle popped;
    EXPECT_EQ(HtmlStylePop(&s, &popped), 1);
    EXPECT_EQ(popped.size, 6);
    EXPECT_EQ(HtmlStylePop(&s, nullptr), 1);
    EXPECT_EQ(HtmlStylePop(&s, nullptr), -2);
    ASSERT_NE(HtmlStylePeek(&s), nullptr);
    EXPECT_EQ(HtmlStylePeek(&s)->size, 3);
    // A capacity of 0 is raised to 1. Without a bottom style there is nothing to look at, so
    // peeking gives null, as it does on a stack that has been freed.
    HtmlStyleStack least = HtmlStyleCreate(0, nullptr);
    EXPECT_EQ(least.capacity, 1);
    EXPECT_EQ(HtmlStylePeek(&least), nullptr);
    HtmlStyleFree(&s);
    EXPECT_EQ(HtmlStylePeek(&s), nullptr);
}

TEST(HtmlFontSizeOffset, CodesOneToSevenAndOthers) {
    // Indexed by the code itself. 0 and 8 lie just outside the range and must give 0, the same as
    // 3, the size a fresh document starts with.
    const int want[] = {0, -5, -2, 0, 1, 6, 12, 24, 0};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(HtmlFontSizeOffset(code), want[code]) << code;
    // 22 is the size that <h5> leaves in a style, as the table in TagsChangeTheTopStyle shows, so
    // it does reach this function and has to come out as no offset.
    EXPECT_EQ(HtmlFontSizeOffset(22), 0);
    EXPECT_EQ(HtmlFontSizeOffset(-1), 0);
}

TEST(HtmlParseColor, HashHexNamesAndBareHex) {
    // The digits are written red first, but the result holds red in the low byte: navy, 000080 in
    // hex digits, becomes 0x800000. A wrong number of digits (five or seven), a digit that isn't
    // hex and an unknown name all give 0, which is black.
    const struct {
        const char* text;
        int rgb;  // red in the low byte
    } rows[] = {
        {"#ff0000", 0x0000FF},
        {"Red", 0x0000FF},
        {"ff0000", 0x0000FF},
        {"", 0},
        {"zz", 0},
        {"#00FF00", 0x00FF00},
        {"NAVY", 0x800000},
        {"silver", 0xC0C0C0},
        {"#12345", 0},
        {"#1234567", 0},
        {"aqua", 0xFFFF00},
        {"0000fF", 0xFF0000},
        {"#gg0000", 0},
        {"fuchsia", 0xFF00FF},
        {"olive", 0x008080},
        {"teal", 0x808000},
    };
    // A length of 0 makes the parser take the text up to its terminator, whereas the 3 passed for
    // "redder" below cuts it to "red".
    for (const auto& row : rows)
        EXPECT_EQ(HtmlParseColor(row.text, 0), row.rgb) << row.text;
    EXPECT_EQ(HtmlParseColor(nullptr, 0), 0);
    EXPECT_EQ(HtmlParseColor("redder", 3), 0x0000FF) << "the length given counts";
}

TEST(HtmlNextAttribute, QuotedBareAndNamesAlone) {
    // One tag holds every form at once: bare, double-quoted and single-quoted values, a name
    // alone, blanks around the equals sign and a stray slash. The tag's own name is passed over,
    // so the first attribute is size, and names keep their case.
    const std::string tag = "<font size=+2 COLOR=\"#ff0000\" face='a b' compact x = 5 /a>";
    HtmlAttributes a = HtmlTagAttributes(tag.c_str(), static_cast<int>(tag.size()));
    const struct {
        int kind;
        const char* name;
        const char* value;
    } want[] = {{kHtmlAttrValue, "size", "+2"},  {kHtmlAttrValue, "COLOR", "#ff0000"},
                {kHtmlAttrValue, "face", "a b"}, {kHtmlAttrNameOnly, "compact", ""},
                {kHtmlAttrValue, "x", "5"},      {kHtmlAttrNameOnly, "a", ""}};
    for (const auto& w : want) {
        ASSERT_EQ(HtmlNextAttribute(&a), w.kind) << w.name;
        // Names and values are given as a pointer with a length, so the strings are built from
        // both instead of relying on a terminator.
        EXPECT_EQ(std::string(a.name, static_cast<std::size_t>(a.name_length)), w.name);
        if (w.kind == kHtmlAttrValue) {
            EXPECT_EQ(std::string(a.value, static_cast<std::size_t>(a.value_length)), w.value);
        }
    }
    EXPECT_EQ(HtmlNextAttribute(&a), kHtmlAttrNone);
    // Asked again after the end, the scan must keep answering that nothing is left, so that a loop
    // may safely call it once too often.
    EXPECT_EQ(HtmlNextAttribute(&a), kHtmlAttrNone);
    // A quote that is never closed takes the rest of the tag as its value, and the scan then ends
    // instead of running past the length given.
    const std::string open = "<a href=\"never closed";
    HtmlAttributes b = HtmlTagAttributes(open.c_str(), static_cast<int>(open.size()));
    ASSERT_EQ(HtmlNextAttribute(&b), kHtmlAttrValue);
    EXPECT_EQ(std::string(b.value, static_cast<std::size_t>(b.value_length)), "never closed");
    EXPECT_EQ(HtmlNextAttribute(&b), kHtmlAttrNone);
}

TEST_F(HtmlRender, TagsChangeTheTopStyle) {
    // Every row starts from size 3. Relative sizes are added and held to 1 to 7: +9 gives 7, -9
    // gives 1, and 5 followed by -2 gives 3. <basefont size=+5> is the exception, giving 5 and not
    // 3 + 5. It and <body> change the top style in place, so the depth doesn't grow, while a
    // closing tag without an open one leaves the bottom alone. Of <code> and <pre>, only <pre>
    // sets the fixed face.
    const struct {
        std::vector<const char*> tags;
        int size;
        bool fixed;
        int colour;
        int attributes;
        int depth;  // entries above the bottom
    } rows[] = {
        {{"<font size=+9>"}, 7, false, 0, 0, 1},
        {{"<font size=2>", "<small>"}, 2, false, 0, 0, 2},
        {{"<small>"}, 2, false, 0, 0, 1},
        {{"<font size=-9>"}, 1, false, 0, 0, 1},
        {{"<font size=5>", "<font size=-2>"}, 3, false, 0, 0, 2},
        {{"</b>", "</font>"}, 3, false, 0, 0, 0},
        {{"<B>", "<i>", "<U>", "<strike>"},
         3,
         false,
         0,
         kHtmlBold | kHtmlItalic | kHtmlUnderline | kHtmlStrike,
         4},
        {{"<sub>", "<sup>"}, 3, false, 0, kHtmlSubscript | kHtmlSuperscript, 2},
        {{"<big>"}, 4, false, 0, kHtmlBold, 1},
        {{"<code>", "<address>"}, 3, false, 0, kHtmlItalic, 2},
        {{"<pre>"}, 3, true, 0, 0, 1},
        {{"<h1>"}, 6, false, 0, kHtmlBold, 1},
        {{"<h5>"}, 22, false, 0, kHtmlBold, 1},
        {{"<h2>", "</h2>"}, 3, false, 0, 0, 0},
        {{"<a href=\"x.html\" name=n title=t>"}, 3, false, kHtmlBlue, 0, 1},
        {{"<font color=red>"}, 3, false, 0x0000FF, 0, 1},
        {{"<body text=#00ff00>"}, 3, false, 0x00FF00, 0, 0},
        {{"<code>", "<basefont size=+5>"}, 5, false, 0, 0, 1},
        {{"<p>", "<table>", "<td>", "<br clear=all>", "<xyz>"}, 3, false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // A new document for each row, so that no style left by one row can carry over into the
        // next.
        HtmlDocument d;
        Empty(&d);
        std::string trace;
        for (const char* tag : row.tags) {
            trace += tag;
            HtmlInterpretTag(tag, static_cast<int>(std::strlen(tag)), &d);
        }
        SCOPED_TRACE(trace);
        const HtmlStyle* top = HtmlStylePeek(&d.styles);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->size, row.size);
        EXPECT_EQ(top->fixed, row.fixed);
        EXPECT_EQ(top->colour, row.colour);
        EXPECT_EQ(top->attributes, row.attributes);
        EXPECT_EQ(d.styles.top, row.depth);
    }
    HtmlDocument d;
    Empty(&d);
    const char kBody[] = "<body bgcolor=ff0000>";
    // The array's size includes the terminator, hence the - 1. The result is 1 for a tag that is
    // acted on, and 0 for the unknown tag and the comment below.
    EXPECT_EQ(HtmlInterpretTag(kBody, sizeof kBody - 1, &d), 1);
    EXPECT_EQ(d.background, 0x0000FF);
    EXPECT_EQ(HtmlInterpretTag("<xyz>", 5, &d), 0);
    EXPECT_EQ(HtmlInterpretTag("<!-- c -->", 10, &d), 0);
}

TEST_F(HtmlRender, TwentyNestedTagsFillTheStackAndDeeperOnesChangeNothing) {
    HtmlDocument d;
    Empty(&d);
    // Every tag pushes one style, so the depth counts entries above the bottom. The size grows 4,
    // 5, 6, 7 and then stays at 7, although tags are still being pushed.
    for (int i = 0; i < kHtmlStyleDepth; ++i)
        HtmlInterpretTag("<font size=+1>", 14, &d);
    EXPECT_EQ(d.styles.top, kHtmlStyleDepth);
    EXPECT_EQ(HtmlStylePeek(&d.styles)->size, 7);
    HtmlInterpretTag("<i>", 3, &d);
    EXPECT_EQ(HtmlStylePeek(&d.styles)->attributes, 0) << "the 21st changes nothing";
    // Its closing tag closes it, not the 20th.
    HtmlInterpretTag("</i>", 4, &d);
    EXPECT_EQ(d.styles.top, kHtmlStyleDepth);
    // Forty closing tags meet twenty open ones. The surplus must neither remove the bottom nor
    // disturb its size of 3, or the text after them would have no style to use.
    for (int i = 0; i < 40; ++i)
        HtmlInterpretTag("</font>", 7, &d);
    EXPECT_EQ(d.styles.top, 0) << "the bottom stays";
    EXPECT_EQ(HtmlStylePeek(&d.styles)->size, 3);
}

TEST_F(HtmlRender, TextKeepsItsOrderAndBlanksBetweenWords) {
    HtmlDocument d;
    // Checks several rules in one page: the title, script and style contents are dropped, and
    // neither the "<b" nor the quoted "</p>" inside the script ends it. The line feed after </i>
    // becomes a blank, while "three<i>four" gets none.
    LayOut(&d,
           "<title>Not shown</title><h1>Head</h1><p>one <b>two</b> three<i>four</i>\n"
           "five &amp; six&#65;&mdash;<script>if (a<b) x = \"</p>\";</script>seven"
           "<STYLE>p { }</STYLE>eight");
    std::string all;
    for (const HtmlSegment& s : d.segments)
        all += HtmlSegmentText(d, s);
    // &amp; and &#65; are decoded, but &mdash; stays as written. "Head" and "one" touch because a
    // new line is a matter of layout, not a character in the segments.
    EXPECT_EQ(all, "Headone two threefour five & sixA&mdash;seveneight");
    ExpectSoundLayout(d, "small page");
    // The heading is bold in size 6, on its own line.
    ASSERT_FALSE(d.segments.empty());
    EXPECT_EQ(d.segments[0].size, 6);
    EXPECT_EQ(d.segments[0].attributes, kHtmlBold);
    EXPECT_LT(d.segments[0].line, d.segments[1].line);
}

// Every real page: a sound layout, and the text Python's parser finds.
TEST_F(HtmlRender, RealPagesShowThePythonParsersText) {
    std::vector<std::string> pages;
    for (const char* name :
         {"extensions.html", "libxslttutorial.html", "tomllib.html", "quick-start.html"})
        pages.push_back(kData + "/" + name);
    // The directory may be listed in any order. That does no harm, since the script gets the pages
    // in the order of this vector and the texts are matched to them by index.
    for (const auto& entry : fs::directory_iterator(kDemoPages))
        if (entry.path().extension() == ".html") pages.push_back(entry.path().string());
    // The four pages named above don't reach this number, so the test fails if the demonstration
    // directory yields too few pages instead of passing on what little it found.
    ASSERT_GE(pages.size(), 10u);
    const std::vector<std::string> texts = PythonShownTexts(pages);
    // The loop below indexes both vectors with the same i, so it may only run when the script
    // returned one text for each page.
    ASSERT_EQ(texts.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string& page = pages[i];
        const std::string& want = texts[i];
        SCOPED_TRACE(page);
        // Guards against a hollow success, in which the script and the view both find nothing and
        // so agree.
        EXPECT_GT(want.size(), 20u);
        // The narrow layout breaks lines at many more places than the wide one, and neither may
        // lose, repeat or reorder a character.
        for (int width : {600, 160}) {
            HtmlDocument d;
            LayOut(&d, ReadFile(page), width);
            ExpectSoundLayout(d, page);
            const std::string got = ShownText(d);
            if (got != want) {
                // Finds the first difference, so that the message shows 60 characters from there
                // and not two whole pages. If one text is the beginning of the other, the position
                // equals its length, and substr gives an empty string for it.
                std::size_t at = 0;
                while (at < got.size() && at < want.size() && got[at] == want[at])
                    ++at;
                ADD_FAILURE() << "width " << width << ": differs at " << at << ": view \""
                              << got.substr(at, 60) << "\", python \"" << want.substr(at, 60)
                              << "\"";
            }
        }
    }
}

// Each row must end in a sound layout whose memory stays in proportion to its input. What the
// pages show is checked only for the long word, after the loop.
TEST_F(HtmlRender, HostilePagesStayBounded) {
    const std::string word(2000, 'w');
    std::string deep;
    // 9000 tags are opened and none is closed, far beyond the depth of the style stack, so most of
    // them find it full.
    for (int i = 0; i < 3000; ++i)
        deep += "<b><font size=+1><blockquote>";
    deep += "deep";
    std::string cells = "<table>";
    for (int i = 0; i < 5000; ++i)
        cells += "<tr><td>c" + std::to_string(i % 10) + "</td>";
    std::string megabyte;
    while (megabyte.size() < (1u << 20))
        megabyte += "lorem ipsum dolor sit amet ";
    std::string one_word_megabyte(1u << 20, 'm');
    std::string entities;
    // Mixes an entity that is known, a number too large for one byte and a name that doesn't
    // exist, 20000 times over.
    for (int i = 0; i < 20000; ++i)
        entities += "&amp;&#300;&bogus;";
    const struct {
        const char* name;
        std::string html;
        int width;
    } rows[] = {
        {"a word wider than the view", "<p>a " + word + " b", 400},
        {"deep nesting", deep, 400},
        {"thousands of table cells", cells, 400},
        {"a megabyte of text", megabyte, 400},
        {"a megabyte without a blank", one_word_megabyte, 400},
        {"entities", entities, 400},
        {"unclosed tag", "text <a href=\"x", 400},
        {"unclosed comment", "a <!-- b", 400},
        {"lone ampersand", "a & b &", 400},
        {"empty tags", "<><//></ ><", 400},
        {"unclosed script", "<script> while (1) { <p> ", 400},
        {"bad attributes", "<font size=><font size=+><font color=#zz><basefont size=-3>x", 400},
        {"a layout one pixel wide", "<h1>Wide</h1> words " + word, 1},
        {"a layout no pixels wide", "some words", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HtmlDocument d;
        LayOut(&d, row.html, row.width);
        ExpectSoundLayout(d, row.name);
        // The bounds grow with the page and not with its nesting: at most one segment for each
        // source byte and two bytes of stored text for each, plus one so that an empty page passes
        // too.
        EXPECT_LE(d.segments.size(), row.html.size() + 1);
        EXPECT_LE(d.texts.size(), 2 * row.html.size() + 1);
        EXPECT_LE(d.styles.top, kHtmlStyleDepth);
    }
    HtmlDocument d;
    LayOut(&d, "<p>a " + word + " b", 400);
    EXPECT_EQ(ShownText(d), "a" + word + "b") << "the long word is broken, not lost";
    int pieces = 0;
    for (const HtmlSegment& s : d.segments)
        pieces += HtmlSegmentText(d, s).find('w') != std::string::npos;
    // Takes a w to be at least 8 pixels wide: 400 pixels then hold at most 50 of them, so 2000
    // need at least 2000 * 8 / 400 = 40 pieces.
    EXPECT_GE(pieces, 2000 * 8 / 400) << "one piece a line";
}

TEST_F(HtmlRender, PlainTextKeepsItsLinesAndTagsInTheFixedFace) {
    HtmlDocument d;
    // Mode 0 takes everything literally but the line ends and the tab, which is shown as a blank.
    // Both "\r\n" and a lone "\n" end a line, so the "\r\n" straight after "line two\n" makes an
    // empty one.
    LayOut(&d, "line one\r\nline two\n\r\nline <b>four</b> &amp;\tx", 400, 0);
    ExpectSoundLayout(d, "plain");
    std::vector<std::string> lines;
    std::vector<int> tops;
    for (const HtmlSegment& s : d.segments) {
        EXPECT_EQ(s.fixed, 1);
        EXPECT_EQ(s.attributes, 0);
        // The address of s less the start of the vector gives its index, and one less that of the
        // segment before it. This needs s to be a reference into the vector, and the test for an
        // empty list must come first, or the first segment would look up index -1.
        if (lines.empty() || s.line != d.segments[&s - d.segments.data() - 1].line) {
            lines.emplace_back();
            tops.push_back(s.top);
        }
        lines.back() += HtmlSegmentText(d, s);
    }
    // Three and not four: the empty line has no segment, so it shows only as a gap between the
    // tops. The checks on lines[2] and tops[2] rely on this count.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "line one");
    EXPECT_EQ(lines[1], "line two");
    EXPECT_EQ(lines[2], "line <b>four</b> &amp; x");
    // The height of one line, taken from two neighbours. The third text must then stand two
    // heights below the second, one of them for the empty line.
    const int height = tops[1] - tops[0];
    EXPECT_GT(height, 0);
    EXPECT_EQ(tops[2] - tops[1], 2 * height) << "the empty line keeps its height";
}

TEST_F(HtmlRender, TheBuiltInTextIsPlain) {
    HtmlDocument d;
    HtmlSetRectangle(&d, 0, 0, 406, 300);
    // With neither a keyed text nor a file named, the loader falls back on the built-in text and
    // succeeds, in contrast to a name that is given but can't be found.
    ASSERT_EQ(HtmlLoadDocument(&d, "", "", ""), 0);
    EXPECT_EQ(d.source, kHtmlFromBuiltIn);
    EXPECT_EQ(d.mode, 0);
    HtmlLayoutDocument(&d);
    EXPECT_GT(d.line_count, 5);
    // The expected text is filtered just as ShownText filters the segments, so the two can be
    // compared directly.
    std::string want;
    for (const char* p = HtmlAgreementText(); *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) > 32) want.push_back(*p);
    EXPECT_EQ(ShownText(d), want);
}

// Keyed texts of a store on disk, and a file.
class HtmlSources : public HtmlRender {
  protected:
    // Builds everything on disk before a test starts: the key set is closed before the store that
    // holds it, and both before any document is loaded from them.
    void SetUp() override {
        HtmlRender::SetUp();
        // The fixture's address goes into the directory's name to set it apart from others;
        // TearDown removes the directory with all it holds.
        dir_ = fs::temp_directory_path() /
               ("html_view_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir_);
        IfsStore* store =
            IfsCreate((dir_ / "help.Ifs").string().c_str(), search::UserSpecConfig(), 0);
        ASSERT_NE(store, nullptr);
        KeySet* set = KeySetCreateAt(store, 1, 8);
        ASSERT_NE(set, nullptr);
        Put(store, set, "intro", "<h1>Hello</h1><p>a <b>b</b> c</p>");
        Put(store, set, "notes.TXT", "first\r\nsecond <b>x</b>\r\n");
        EXPECT_EQ(KeySetClose(set, nullptr), 0);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        // The stream is a temporary, destroyed at the end of this statement, so the page is
        // flushed and closed before a test reads it.
        std::ofstream((dir_ / "page.html").string()) << "<p>from <i>the</i> file</p>";
    }
    void TearDown() override {
        fs::remove_all(dir_);
        HtmlRender::TearDown();
    }
    static void Put(IfsStore* store, KeySet* set, const char* key, const std::string& text) {
        htmltest::PutKeyedText(store, set, key, text);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(HtmlSources, KeyedTextsFilesAndMissingOnes) {
    // The store on disk is help.Ifs, yet the tests name it help.htm: the loader has to get from
    // the one extension to the other by itself.
    const std::string keyed = Path("help.htm");
    const std::string file = Path("page.html");
    // A keyed text wins over a file, but only if both the keyed file and the name are given; if
    // either is empty, the file is used. A name missing from the store is an error and doesn't
    // fall back on the file. The name notes.TXT selects plain mode, so its tags are shown as text.
    const struct {
        std::string keyed, name, file;
        int errors, source, mode;
        const char* text;
    } rows[] = {
        {keyed, "intro", file, 0, kHtmlFromKeyedText, -1, "Helloabc"},
        {keyed, "notes.TXT", "", 0, kHtmlFromKeyedText, 0, "firstsecond<b>x</b>"},
        {"", "intro", file, 0, kHtmlFromFile, -1, "fromthefile"},
        {keyed, "", file, 0, kHtmlFromFile, -1, "fromthefile"},
        {keyed, "missing", file, kHtmlErrorText, 0, -1, ""},
        {"", "", Path("absent.html"), kHtmlErrorText, 0, -1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.file);
        HtmlDocument d;
        HtmlSetRectangle(&d, 0, 0, 406, 300);
        EXPECT_EQ(HtmlLoadDocument(&d, row.keyed.c_str(), row.name.c_str(), row.file.c_str()),
                  row.errors);
        EXPECT_EQ(d.source, row.source);
        if (row.errors != 0) {
            EXPECT_EQ(d.text, nullptr);
            // After a failed load there is no text to lay out, so the remaining checks would have
            // nothing to look at.
            continue;
        }
        EXPECT_EQ(d.mode, row.mode);
        HtmlLayoutDocument(&d);
        EXPECT_EQ(ShownText(d), row.text);
    }
    HtmlDocument d;
    // 5000 characters exceed each of the limits. The load fails, and each name is kept cut to
    // exactly its longest permitted length.
    const std::string long_name(5000, 'n');
    EXPECT_EQ(HtmlLoadDocument(&d, long_name.c_str(), long_name.c_str(), long_name.c_str()),
              kHtmlErrorText);
    EXPECT_EQ(d.keyed_file.size(), kHtmlKeyedFileLongest);
    EXPECT_EQ(d.text_name.size(), kHtmlNameLongest);
    EXPECT_EQ(d.file_name.size(), kHtmlNameLongest);
}

// ---- The view on a screen ----

constexpr int kViewX = 10, kViewY = 10, kViewWidth = 400, kViewHeight = 260;

class HtmlViewScreen : public ctltest::ControlScreens {
  protected:
    // The control type is registered after the base class is set up and before any test builds a
    // screen that contains one.
    void SetUp() override {
        ControlScreens::SetUp();
        HtmlViewRegister();
    }
    // The sources go last, because the views find their file names through them; by then the
    // screens are closed and the panes reset.
    void TearDown() override {
        ControlScreens::TearDown();
        PaneResetForTest();
        for (std::uint32_t s : sources_)
            LsrcFree(s);
    }
    // A list source of one item.
    std::uint32_t OneItem(const std::string& text) {
        RecList* list = RecListCreateInMemory(0);
        EXPECT_NE(list, nullptr);
        EXPECT_EQ(RecListAppend(list, text.data(), static_cast<int>(text.size()), nullptr), 0);
        // The source takes over the list, along with the function that frees it, so only the
        // source's handle has to be released. The handle is kept for TearDown, even after cell A
        // has moved on to a newer source.
        const std::uint32_t h =
            LsrcCreateOwnedRecordList(LsrcOwnedList(list, RecListFreeInMemory), "page", 4);
        sources_.push_back(h);
        return h;
    }
    // The main screen (420 x 280) with an HTML view showing the file named
    // by cell A's source (mode 2: the built-in text).
    HtmlViewControl* OpenView(const std::string& file, int mode = 0, int text_colour = 0) {
        namespace h = html_view_record;
        // The cell must hold the source before the screen is opened, since the view looks its file
        // name up there.
        SetCell(ctltest::kCellA, static_cast<int>(OneItem(file)));
        const ctltest::Bytes record = ctltest::Record(kCtlTypeHtmlView, h::kLength,
                                                      {{h::kX, kViewX},
                                                       {h::kY, kViewY},
                                                       {h::kWidth, kViewWidth},
                                                       {h::kHeight, kViewHeight},
                                                       {h::kBorder, 2},
                                                       {h::kTextColour, text_colour},
                                                       {h::kFileName, ctltest::kCellA},
                                                       {h::kMode, mode},
                                                       {h::kVisible, 2}});
        // The view leaves a 10-pixel edge on all sides: 10 + 400 + 10 = 420 across and 10 + 260 +
        // 10 = 280 down.
        seg_.AddScreen("main", scrtest::Description({.width = 420, .height = 280, .kind = 4},
                                                    {{.record = record}}));
        seg_.Build();
        tScreen* root = Open(seg_, 0);
        if (root == nullptr) return nullptr;
        auto* view = ChildAt<HtmlViewControl>(root, 0);
        EXPECT_EQ(view->Type, kCtlTypeHtmlView);
        // Painted once here, so that the tests can read pixels straight away.
        ScrRedraw(0);
        return view;
    }
    HtmlDocument* Doc(const HtmlViewControl* view) const {
        // The document is reached through the view's pane slot. A reload changes it in place, so a
        // pointer fetched once may be kept across reloads.
        return HtmlPaneDocument(view->PaneSlot);
    }
    // A reload as language code asks for it (CMD PaneReload): through the
    // pane manager, which reloads only a pane whose owner is bound to a
    // variable.
    static void Reload(const HtmlViewControl* view) {
        // A reload may lay the page out anew, and fonts are measured in a drawing context, so the
        // call is bracketed by one on the view's own window.
        CnvBeginDraw(view->Window);
        PaneReload(view->PaneSlot);
        CnvEndDraw();
    }

    scrtest::Segment seg_;
    std::vector<std::uint32_t> sources_;
};

TEST_F(HtmlViewScreen, ShortRecordsBuildNothing) {
    // One byte short of a full record, with the control's type in every byte, so that the length
    // alone can be the reason for refusing it.
    const ctltest::Bytes record(html_view_record::kLength - 1, kCtlTypeHtmlView);
    EXPECT_EQ(HtmlViewCreate(record, nullptr), 0);
    EXPECT_EQ(CtlLiveCount(), 0u);
}

TEST_F(HtmlViewScreen, PagesMatchTheirPictures) {
    const struct {
        std::string page;
        const char* picture;
        int line;
    } rows[] = {
        {kData + "/extensions.html", "html_extensions", 1},
        {kData + "/libxslttutorial.html", "html_tutorial", 1},
        {kData + "/tomllib.html", "html_tomllib", 30},
        {kDemoPages + "/orchard-1.html", "html_orchard", 1},
    };
    // One view serves all the rows. For the first of them the reload below meets the name already
    // shown; the others replace the page.
    HtmlViewControl* view = OpenView(rows[0].page);
    ASSERT_NE(view, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        // The next page through the view's source.
        SetCell(ctltest::kCellA, static_cast<int>(OneItem(row.page)));
        Reload(view);
        HtmlDocument* d = Doc(view);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->errors, 0);
        EXPECT_EQ(d->source, kHtmlFromFile);
        EXPECT_EQ(d->file_name, row.page);
        if (row.line != 1) HtmlViewScrollTo(view, row.line);
        pictest::ExpectPicture(cnvtest::PictureOf(0), row.picture);
    }
}

TEST_F(HtmlViewScreen, BodyColoursFillTheBackground) {
    const fs::path page = fs::temp_directory_path() /
                          ("html_red_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::ofstream(page.string()) << "<body bgcolor=ff0000 text=white>Red";
    HtmlViewControl* view = OpenView(page.string());
    // The page has been read by the time OpenView returns. Removing the file before the check for
    // null means that it goes even if the view couldn't be opened.
    fs::remove(page);
    ASSERT_NE(view, nullptr);
    const HtmlDocument* d = Doc(view);
    EXPECT_EQ(d->background, 0x0000FF);
    // A pixel of the pane below the text, and one of the border's inside.
    EXPECT_EQ(cnvtest::Pixel(0, kViewX + 200, kViewY + 200), 0xFF0000u);
    EXPECT_EQ(cnvtest::Pixel(0, kViewX + 2, kViewY + 2), 0xFF0000u) << "the 3-pixel margin too";
    // The text is white on it.
    bool white = false;
    // Where the strokes of the letters fall depends on the font, so the top left corner, 60 by 30
    // pixels, is searched for a single pure white pixel.
    for (int y = kViewY; y < kViewY + 30; ++y)
        for (int x = kViewX; x < kViewX + 60; ++x)
            white = white || cnvtest::Pixel(0, x, y) == 0xFFFFFFu;
    EXPECT_TRUE(white);
}

TEST_F(HtmlViewScreen, ScrollingShowsWhatAFreshPaintShows) {
    HtmlViewControl* view = OpenView(kData + "/extensions.html");
    ASSERT_NE(view, nullptr);
    HtmlDocument* d = Doc(view);
    ASSERT_GT(d->line_count, 60);
    // Small steps move what is shown; large ones repaint it.
    for (int line : {3, 4, 9, 5, 1, 60, 58, 2, d->line_count + 5}) {
        SCOPED_TRACE(line);
        HtmlViewScrollTo(view, line);
        // Taken before the redraw, so it still holds whatever the scroll moved or left behind; the
        // second picture is painted from scratch and serves as the measure.
        const host::Picture scrolled = cnvtest::PictureOf(0);
        ScrRedraw(0);
        const host::Picture painted = cnvtest::PictureOf(0);
        ASSERT_EQ(scrolled.pixels.size(), painted.pixels.size());
        // Differing pixels are counted, so that a bad scroll gives one failure with its extent and
        // not one for each pixel.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < painted.pixels.size(); ++i)
            differ += scrolled.pixels[i] != painted.pixels[i];
        EXPECT_EQ(differ, 0u);
    }
    // The last step asked for five lines beyond the end and must have stopped at the last line.
    EXPECT_EQ(d->first_line, d->line_count);
}

TEST_F(HtmlViewScreen, ReloadReadsTheNamesAgain) {
    HtmlViewControl* view = OpenView(kDemoPages + "/cider.html");
    ASSERT_NE(view, nullptr);
    HtmlDocument* d = Doc(view);
    const std::string cider = ShownText(*d);
    EXPECT_NE(cider.find("cider"), std::string::npos) << cider;
    // The same name: nothing is loaded again.
    const char* before = d->text.get();
    Reload(view);
    // The same address shows that the text in memory was kept, which comparing contents alone
    // couldn't tell from a second load.
    EXPECT_EQ(d->text.get(), before);
    // Another file.
    SetCell(ctltest::kCellA, static_cast<int>(OneItem(kDemoPages + "/tomatoes.html")));
    HtmlViewScrollTo(view, 2);
    Reload(view);
    EXPECT_NE(ShownText(*d), cider);
    // Leaves off the first letter, so that the word is found with a capital or without.
    EXPECT_NE(ShownText(*d).find("omato"), std::string::npos);
    EXPECT_EQ(d->first_line, 1);
    // A missing one leaves the background only.
    SetCell(ctltest::kCellA, static_cast<int>(OneItem(kDemoPages + "/absent.html")));
    Reload(view);
    // The failed load must also drop the previous page's text and segments, or the old page would
    // stay on the screen under the new name.
    EXPECT_EQ(d->text, nullptr);
    EXPECT_TRUE(d->segments.empty());
    EXPECT_EQ(cnvtest::Pixel(0, kViewX + 20, kViewY + 10), 0xC0C0C0u);
}

TEST_F(HtmlViewScreen, ModeTwoShowsTheBuiltInTextInTheRecordsColour) {
    constexpr int kRed = 10;
    // The file named here exists but must be ignored, since mode 2 shows the built-in text
    // whatever the cell says.
    HtmlViewControl* view = OpenView(kDemoPages + "/cider.html", 2, kRed);
    ASSERT_NE(view, nullptr);
    const HtmlDocument* d = Doc(view);
    EXPECT_EQ(d->source, kHtmlFromBuiltIn);
    EXPECT_EQ(d->mode, 0);
    COLORREF red = 0;
    // The record holds a colour number while the segments hold the colour itself, so the number is
    // translated before the two are compared.
    ASSERT_TRUE(CnvColour(kRed, &red));
    ASSERT_FALSE(d->segments.empty());
    for (const HtmlSegment& s : d->segments)
        EXPECT_EQ(s.colour, static_cast<int>(red));
    EXPECT_EQ((*view->ControlJump)[kJmpFocusQuery](view), 0) << "it has a pane";
}
}  // namespace
