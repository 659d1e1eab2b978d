// Output: field alignment, line breaking, typed values, and every
// destination a line reaches (the output window, the console, a file on
// disk, printer pages, the auxiliary stream and a collecting list).
#include "runtime/output/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "host/display/device_context.h"
#include "host/display/png_image.h"
#include "host/draw/gdi_objects.h"
#include "host/tests/picture_fixtures.h"
#include "platform/system/system_services.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

using rtasm::Bits;

// googletest takes ownership of the environment and deletes it itself, so nothing here may delete
// g_env. The constant exists so that registration happens during static initialization, before the
// tests start.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testpic::BuiltinFont);

// Each test runs on a fresh fixture object. Most tests fill the runtime's line buffer, emit it and
// then read the result back from the window, the console cursor, a file, printer pages or the
// list.
class OutputTest : public ::testing::Test {
  protected:
    // The doubles keep their state outside the fixture, so it is reset for each test. The window's
    // right and bottom are its last column and row, which makes it 80 columns by 25 rows.
    OutputTest() {
        rtdbl::Reset();
        window_.right = 79;
        window_.bottom = 24;
        rt_->out.window = &window_;
    }
    // list_ stays null unless a test calls Collect. A test that frees the list itself must set
    // list_ back to null, or it would be freed twice here.
    ~OutputTest() override {
        if (list_) RecListFreeInMemory(list_);
    }

    // Fills the line buffer directly, with none of the breaking that OutAppendText does; an empty
    // text resets the line between cases. The copy has no bounds check, so the text and its
    // closing zero must fit in the buffer.
    void Line(const std::string& text) {
        std::memcpy(rt_->line, text.data(), text.size());
        rt_->line_length = static_cast<int>(text.size());
        rt_->line[text.size()] = 0;
    }
    // The coordinates start at -1, a position no test expects, so a call that leaves them unset
    // fails the comparison.
    static void ExpectConsoleCursor(int column, int row) {
        int c = -1, r = -1;
        ConGetXY(&c, &r);
        EXPECT_EQ(c, column);
        EXPECT_EQ(r, row);
    }
    // Goes by line_length and not by the closing zero, so a wrong length shows up as a wrong text.
    std::string LineText() {
        return std::string(rt_->line, static_cast<std::size_t>(rt_->line_length));
    }

    // Lines go into an in-memory list from here on.
    void Collect() {
        // Replaces list_ without freeing the old one; a test that collects again must free the
        // earlier list first.
        list_ = RecListCreateInMemory(0);
        rt_->out.collect = list_;
    }
    // Copies the records out in order, front to back. A list that cannot be rewound gives no
    // lines, and each record's length comes from RecListGet, not from a terminator.
    std::vector<std::string> Collected() {
        std::vector<std::string> out;
        if (RecListRewind(list_) != 0) return out;
        do {
            int n = 0;
            const std::uint8_t* p = RecListGet(list_, &n, nullptr, 0);
            out.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        } while (RecListForward(list_, 1) == 0);
        return out;
    }

    rtasm::TestRuntime rt_;
    TwnWindow window_;
    RecList* list_ = nullptr;
};

// The field starts at offset 2, behind an "x:" that must stay untouched. A positive width aligns
// right, a negative one left, and 0 leaves the text alone. For the extreme widths the field is 510
// characters, which with the prefix makes a line of 512.
TEST_F(OutputTest, AlignField) {
    struct {
        const char* text;
        int width;
        std::string field;
    } const cases[] = {
        {"ab", -5, "ab   "},
        {"ab", 5, "   ab"},
        {"abcd", 2, "ab"},
        {"abcd", -2, "ab"},
        {"abc", 0, "abc"},
        {"abc", 3, "abc"},
        // Widths past the line: as wide as the line can be.
        {"ab", INT_MIN, std::string("ab") + std::string(510 - 2, ' ')},
        {"ab", INT_MAX, std::string(510 - 2, ' ') + "ab"},
    };
    for (const auto& c : cases) {
        Line(std::string("x:") + c.text);
        OutAlignField(2, c.width);
        EXPECT_EQ(LineText(), std::string("x:") + c.field) << c.text << " in " << c.width;
    }
}

TEST_F(OutputTest, BreakTable) {
    // All cases use a page width of 20. In the last two the indent is 4: breaking after "aaaa"
    // would leave 4 characters, not more than the indent, so the line is cut at 20 (5 + 15 b's);
    // "aaaaa" leaves 5, so the blank is used. Continuation lines then hold 4 blanks and up to 16
    // b's.
    struct {
        const char* text;
        int indent;
        std::vector<std::string> lines;
    } const cases[] = {
        // The last blank before the width; the blank is dropped.
        {"the quick brown fox jumps", 0, {"the quick brown fox", "jumps"}},
        // No break at the point of a number, nor after its sign.
        {"aaaaaaaaaaaaaaa 123.456", 0, {"aaaaaaaaaaaaaaa", "123.456"}},
        {"aaaaaaaaaaaaaaaaa -12345", 0, {"aaaaaaaaaaaaaaaaa ", "-12345"}},
        {"aaaaaaaaaaaaaaaaa, 12345", 0, {"aaaaaaaaaaaaaaaaa,", "12345"}},
        // After '*', before '('; a word longer than the line at the width.
        {"aaaaaaaaaaaaaaaaaa*bbbb", 0, {"aaaaaaaaaaaaaaaaaa*", "bbbb"}},
        {"aaaaaaaaaaaaaaaaaa(bbbb", 0, {"aaaaaaaaaaaaaaaaaa", "(bbbb"}},
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", 0, {"aaaaaaaaaaaaaaaaaaaa", "aaaaa"}},
        // Continuation lines start at the indent column.
        {"the quick brown fox jumps over it", 4, {"the quick brown fox", "    jumps over it"}},
        // A break that leaves nothing beyond the indent column cuts instead.
        {"aaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
         4,
         {"aaaa bbbbbbbbbbbbbbb", "    bbbbbbbbbbbbbbbb", "    bbbb"}},
        {"aaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
         4,
         {"aaaaa", "    bbbbbbbbbbbbbbbb", "    bbbbbbbbbbbbbbbb", "    bb"}},
    };
    for (const auto& c : cases) {
        Collect();
        rt_->out.page_width = 20;
        rt_->out.indent = c.indent;
        // Width 0 means running text, which is broken at the page width; a nonzero width makes a
        // field that is cut instead.
        OutAppendText(c.text, static_cast<int>(std::strlen(c.text)), 0);
        // Appending emits only the lines it had to break off; the rest stays in the buffer until
        // this call.
        OutEmitLine();
        EXPECT_EQ(Collected(), c.lines) << c.text;
        // Each case gets its own list, so this one is released before the next Collect, and the
        // null keeps the destructor from freeing it again.
        RecListFreeInMemory(list_);
        list_ = nullptr;
    }
}

TEST_F(OutputTest, AppendTextWithAWidthCutsAndAligns) {
    rt_->out.page_width = 10;
    OutAppendText("abcdefgh", 8, 4);
    EXPECT_EQ(LineText(), "abcd");
    Line("");
    OutAppendText("ab  ", 4, 6);  // trailing blanks trimmed, then right-aligned
    EXPECT_EQ(LineText(), "    ab");
    Line("");
    OutAppendText("ab", 2, -4);
    EXPECT_EQ(LineText(), "ab  ");
    // Six characters are in the line and the page width is 10, so four of the eight fit. "abcd" is
    // then right-aligned in its width of 8, which brings the line to 14 characters, past the page
    // width, and still no line is emitted.
    Line("123456");
    OutAppendText("abcdefgh", 8, 8);          // cut at the page width, not broken,
    EXPECT_EQ(LineText(), "123456    abcd");  // then aligned in its width
    EXPECT_EQ(rt_->out.line_count, 0);
    // A damaged width of -2^31 is as wide as the line, left-aligned.
    Line("");
    OutAppendText("ab", 2, INT_MIN);
    EXPECT_EQ(LineText(), "ab" + std::string(510, ' '));
}

TEST_F(OutputTest, PageWidthAboveTheLineBufferIsClamped) {
    Collect();
    rt_->out.page_width = 5000;
    // One run of 700 characters offers no place to break, so the first line is cut exactly at the
    // clamped width.
    const std::string text(700, 'x');
    OutAppendText(text.data(), static_cast<int>(text.size()), 0);
    OutEmitLine();
    const std::vector<std::string> lines = Collected();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), static_cast<std::size_t>(kMaxPageWidth));
    EXPECT_EQ(lines[1].size(), 700u - kMaxPageWidth);
}

TEST_F(OutputTest, WindowRouteOnly) {
    Line("hello");
    OutEmitLine();
    EXPECT_EQ(rtdbl::Row(0), "hello");
    EXPECT_EQ(window_.cursor_row, 1);
    ExpectConsoleCursor(5, 0);  // where the window's text left it: nothing else
    // Emitting empties the buffer, so the next line starts from nothing.
    EXPECT_EQ(rt_->line_length, 0);
    EXPECT_EQ(rt_->out.line_count, 1);
}

TEST_F(OutputTest, WindowAndConsoleWhenEchoingToStandardOutput) {
    rt_->out.echo = 1;
    OutSetTarget(OutTarget::kStdout, nullptr);
    Line("both");
    OutEmitLine();
    EXPECT_EQ(rtdbl::Row(0), "both");
    ExpectConsoleCursor(0, 1);  // the console wrote the line after it and ended it
}

// The same line is aligned once per destination: "abc" gets 7 blanks in the file's page width of
// 10 and 77 in the 80-column window.
TEST_F(OutputTest, FileRouteOnDiskThenTheWindow) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    OutSetTarget(OutTarget::kStream, f);
    rt_->out.echo = 1;
    rt_->out.page_width = 10;
    rt_->out.alignment = 1;  // right
    Line("abc");
    OutEmitLine();
    rt_->out.end_line_mode = 1;  // a new page first
    Line("de");
    OutEmitLine();
    // The stream was last written to, and C requires a repositioning call before it may be read.
    std::rewind(f);
    char text[64] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    EXPECT_EQ(std::string(text, n), "       abc\n\f        de\n");
    EXPECT_EQ(rtdbl::Row(0), std::string(77, ' ') + "abc") << "the window aligns in its own width";
    std::fclose(f);
}

// With this stream as the target, a line reaches neither the console nor the window, although a
// window is set and echo is on.
TEST_F(OutputTest, AuxiliaryStreamTakesNothing) {
    OutSetTarget(OutTarget::kNone, ConAuxStream());
    rt_->out.echo = 1;
    Line("lost");
    OutEmitLine();
    EXPECT_TRUE(rtdbl::ScreenBlank());
    ExpectConsoleCursor(0, 0);
    EXPECT_EQ(OutDestination(true), 0);
    EXPECT_EQ(OutDestination(false), 2);
}

// A white bitmap of a printer page in a memory context, made the canvas's
// current context; Close gives its picture and puts the canvas back.
class PageSurface {
  public:
    // SelectObject returns the bitmap it displaces, which Close needs to put back. A new bitmap's
    // contents are not defined, so it is painted white before anything is drawn.
    PageSurface(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(0);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        replaced_ = SelectObject(dc_, bitmap_);
        PatBlt(dc_, 0, 0, width, height, WHITENESS);
        before_ = CnvCurrentDC();
        CnvSetCurrentDC(dc_);
    }
    // Must be called once for each surface, as there is no destructor to release the handles. The
    // picture is taken before the bitmap goes, and the bitmap is deselected first because GDI does
    // not delete one that is selected in a context.
    host::Picture Close() {
        CnvSetCurrentDC(before_);
        host::Picture picture;
        host::BitmapPicture(bitmap_, &picture);
        SelectObject(dc_, replaced_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
        return picture;
    }
    int width() const { return width_; }

  private:
    int width_, height_;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ replaced_ = 0;
    HDC before_ = 0;
};

// The height of a line of the printer's font (the fixed-pitch face).
int PrinterLineHeight() {
    PageSurface p(8, 8);
    // Fonts are selected into the canvas's current context, so the surface has to exist first; its
    // size does not matter. PageOf must pass the same arguments, or the row count and the expected
    // pages would disagree.
    CnvSelectFont(2, 0, 1, 0);
    const int height = CnvLineHeight();
    p.Close();
    return height;
}

// A printer page with these lines one under the other from the top, as the
// canvas draws them.
host::Picture PageOf(int width, int height, const std::vector<std::string>& lines) {
    PageSurface p(width, height);
    CnvSelectFont(2, 0, 1, 0);
    const int line = CnvLineHeight();
    // Line i is drawn at i times the line height. An empty list leaves the page white, which
    // PrinterPages uses as its blank page.
    for (std::size_t i = 0; i < lines.size(); ++i)
        CnvTextOut(0, static_cast<int>(i) * line, width, line, lines[i].data(),
                   static_cast<int>(lines[i].size()), 0);
    return p.Close();
}

// Both ends are included: 3 to 5 gives three lines. A last below first gives none.
std::vector<std::string> Numbered(const char* stem, int first, int last) {
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i)
        lines.push_back(stem + std::to_string(i));
    return lines;
}

// The PNG files of a folder, by name.
std::vector<std::string> PagesIn(const std::string& dir) {
    // The iterator's order is unspecified, hence the sort. Every entry of the folder counts as a
    // page, so the folder must hold nothing else.
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

TEST_F(OutputTest, PrinterPages) {
    // The system engine's printer: its pages become PNG files of a folder.
    const std::string dir = ::testing::TempDir() + "output_test_pages";
    // Pages left by an earlier run would upset the file counts below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("PELINAR_PRINT_DIR", dir.c_str(), 1);
    ASSERT_NE(SysDefaultPrinter(), 0u);
    int width = 0, height = 0;
    SysPrinterSize(&width, &height);
    const int line_height = PrinterLineHeight();
    ASSERT_GT(line_height, 0);
    // Whole lines only: the division drops a remainder too small for another line.
    const int rows = height / line_height;
    ASSERT_GT(rows, 1);

    OutSetTarget(OutTarget::kPrinter, nullptr);
    rt_->out.print_mode = 1;
    // With 60 rows, for example, this is 125 lines: two full pages, and five lines on a third that
    // is still open and so has no file yet.
    for (const std::string& line : Numbered("line ", 1, 2 * rows + 5)) {
        Line(line);
        OutEmitLine();
    }
    ASSERT_EQ(PagesIn(dir).size(), 2u) << "two full pages ended";
    EXPECT_TRUE(rt_->out.printer.page_open);
    OutFlush(true);  // a form feed ends the page
    EXPECT_FALSE(rt_->out.printer.page_open);
    EXPECT_EQ(PagesIn(dir).size(), 3u);
    Line("after");
    OutEmitLine();
    OutSetTarget(OutTarget::kNone, nullptr);  // ends the document
    // The last emitted line stands on row 23, with the cursor below it on the bottom row, 24.
    EXPECT_EQ(rtdbl::Row(22), "line " + std::to_string(2 * rows + 5))
        << "the window shows them too, scrolled";
    EXPECT_EQ(rtdbl::Row(23), "after");

    // The form feed closed the third page after five lines, so "after" stands alone on the fourth.
    const std::vector<std::vector<std::string>> want = {
        Numbered("line ", 1, rows),
        Numbered("line ", rows + 1, 2 * rows),
        Numbered("line ", 2 * rows + 1, 2 * rows + 5),
        {"after"}};
    const host::Picture blank = PageOf(width, height, {});
    const std::vector<std::string> pages = PagesIn(dir);
    ASSERT_EQ(pages.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        host::Picture png;
        ASSERT_EQ(host::ReadPng(pages[i], &png), host::PngError::kNone) << pages[i];
        const host::Picture expected = PageOf(width, height, want[i]);
        // Guards the comparison below: if the canvas drew nothing, two blank pages would match and
        // prove nothing.
        EXPECT_NE(expected.pixels, blank.pixels) << "page " << i + 1 << " shows text";
        EXPECT_EQ(png.width, width);
        EXPECT_EQ(png.height, height);
        // Compared inside EXPECT_TRUE so that a mismatch names the page instead of printing both
        // sets of pixels.
        EXPECT_TRUE(png.pixels == expected.pixels) << "page " << i + 1 << " as drawn";
    }
    SysDeletePrinterDC();
    unsetenv("PELINAR_PRINT_DIR");
    std::filesystem::remove_all(dir);
}

TEST_F(OutputTest, QuotingAndCollectingAlignment) {
    // With kHalfDown set, a line is shown in double quotes. The test leaves the flag set, yet the
    // collected lines further down carry none.
    rt_->fmt.flags = fmtf::kHalfDown;
    Line("q");
    OutEmitLine();
    Line("");
    OutEmitLine();
    EXPECT_EQ(rtdbl::Row(0), "\"q\"");
    EXPECT_EQ(rtdbl::Row(1), "") << "an empty line is not quoted";

    Collect();
    rt_->out.page_width = 10;
    rt_->out.fill = '.';
    // In a width of 10, "ab" leaves 8 columns. Alignment 0 centres it with 4 fill characters in
    // front and none behind, 1 puts all 8 in front, and -1 adds nothing.
    for (int alignment : {0, 1, -1}) {
        rt_->out.alignment = alignment;
        Line("ab");
        OutEmitLine();
    }
    EXPECT_EQ(Collected(), (std::vector<std::string>{"....ab", "........ab", "ab"}));
}

TEST_F(OutputTest, FlushClearsTheWindow) {
    Line("x");
    OutEmitLine();
    EXPECT_EQ(window_.cursor_row, 1);
    OutFlush(false);
    EXPECT_TRUE(rtdbl::ScreenBlank());
    EXPECT_EQ(window_.cursor_row, 0) << "the window was opened anew";
    // This does not keep lines from the window, since the "x" emitted next still appears there; it
    // only stops OutFlush from clearing it.
    rt_->out.window_output = false;
    Line("x");
    OutEmitLine();
    OutFlush(false);
    EXPECT_EQ(rtdbl::Row(0), "x") << "kept";
}

// Values are raw 32-bit words, and the kind says how to read them: 0 and up is a real with that
// many decimals, -1 an integer, -2 a name, -3 exponent form. The word 3 shows as the missing name
// "na" when missing_display is on, and otherwise as a tiny real, "0.00". In exponent form,
// dropping the sign frees a column for one more digit.
TEST_F(OutputTest, FieldValues) {
    rt_->out.missing_names[2] = rtasm::Name("NA");
    rt_->fmt.flags = fmtf::kCommas;
    struct {
        std::int32_t value;
        int width;
        int kind;
        bool missing_display;
        bool commas;
        const char* text;
    } const cases[] = {
        {Bits(3.14159f), 8, 2, false, true, "    3.14"},
        {Bits(1234.5f), -10, 1, false, true, "1,234.5   "},
        {Bits(1234.5f), 0, 1, false, false, "1234.5"},
        {1234567, 0, -1, false, true, "1,234,567"},
        {1234567, 10, -1, false, false, "   1234567"},
        {3, 4, 0, true, true, "  na"},
        {3, 6, 2, false, true, "  0.00"},
        {rtasm::Name("ABC"), -5, -2, false, true, "abc  "},
        {Bits(1234.5f), 9, -3, false, true, "+1.2345E3"},
        {Bits(1234.5f), -9, -3, false, true, "1.23450E3"},  // no sign character
    };
    rt_->lower_case_names = true;
    for (const auto& c : cases) {
        Line("");
        rt_->out.missing_display = c.missing_display;
        // Commas need both the kCommas flag and this permission; without it 1234.5 stays "1234.5"
        // though the flag is set.
        rt_->out.comma_permission = c.commas;
        // Differs from the decimals several kinds ask for, so the check after the call shows that
        // OutFieldValue restores it.
        rt_->fmt.decimals = 2;
        OutFieldValue(c.value, c.width, c.kind);
        EXPECT_EQ(LineText(), c.text) << c.kind;
        EXPECT_TRUE(rt_->out.comma_permission) << "on again after each item";
        EXPECT_EQ(rt_->fmt.decimals, 2) << "the format is as it was";
    }
}

// Type -3 counts hundredths, so -5 prints as -0.05. In blank-zero mode 2 the dashes stand where
// the whole digits would: width 10 with two decimals leaves 3 blanks behind them for the point and
// decimals. Type 5 keeps five characters of "abcdefgh" and then pads to 7.
TEST_F(OutputTest, FormatTyped) {
    struct {
        std::int32_t type;
        int width;
        int kind;
        std::vector<std::int32_t> accum;
        int flags;
        int blank_zero;
        int date_order;
        const char* text;
    } const cases[] = {
        {-2, 6, 0, {rtasm::Name("KEY")}, 0, 0, 0, "   KEY"},
        {-1, 0, 1, {20011231}, 0, 0, 2, "31/12/01"},
        {-4, 0, 0, {991231}, 0, 0, 3, "31/12/1999"},
        {-1, 0, 2, {-123456789}, fmtf::kCommas | fmtf::kParentheses, 0, 0, "(1,234,567.89)"},
        {-3, 9, 0, {-5}, 0, 0, 0, "    -0.05"},
        {-1, 0, 0, {1234567}, fmtf::kCommas, 0, 0, "1234567"},
        {0, 8, 2, {Bits(2.5f)}, 0, 0, 0, "    2.50"},
        {0, 8, 10, {Bits(2.5f)}, 0, 0, 0, "+2.500E0"},
        {0, 0, 10, {Bits(2.5f)}, 0, 0, 0, "3E0"},
        {0, 0, -1, {Bits(1234.5f)}, fmtf::kCommas, 0, 0, "1235"},
        {0, 4, 2, {0}, 0, 1, 0, "    "},
        {0, 10, 2, {0}, 0, 2, 0, "     --   "},
        {-1, 4, 0, {0}, 0, 2, 0, "  --"},
        {-2, -3, 0, {0}, 0, 2, 0, "-- "},
        {5, 7, 0, rtasm::TextWords("ab"), 0, 0, 0, "     ab"},
        {5, -7, 0, rtasm::TextWords("abcdefgh"), 0, 0, 0, "abcde  "},
    };
    for (const auto& c : cases) {
        Line("");
        for (std::size_t i = 0; i < c.accum.size(); ++i)
            rt_->accum_area[i] = c.accum[i];
        // Zeroes the two words behind the value, so that nothing left by an earlier case follows
        // it.
        rt_->accum_area[c.accum.size()] = 0;
        rt_->accum_area[c.accum.size() + 1] = 0;
        rt_->fmt.flags = c.flags;
        rt_->out.blank_zero_mode = c.blank_zero;
        rt_->date_order = c.date_order;
        OutFormatTyped(c.type, c.width, c.kind);
        EXPECT_EQ(LineText(), c.text) << "type " << c.type << " kind " << c.kind;
    }
    Line("");
    rt_->out.blank_zero_mode = 0;
    // The ten columns hold the sign, "1.2500" and "E-4" exactly, so four digits follow the point.
    SetAccumReal(-0.000125);
    OutFormatAccum(10, 10);
    EXPECT_EQ(LineText(), "-1.2500E-4") << "the double, its mantissa filling the width";
}

// The text is fetched by number and then aligned like any other field: "Total" in 8 columns gets 3
// blanks in front. A number without a text still takes up its width.
TEST_F(OutputTest, LanguageTextInAField) {
    rtdbl::g.messages[7] = "Total";
    OutAppendLangText(7, 8);
    EXPECT_EQ(LineText(), "   Total");
    Line("");
    OutAppendLangText(8, -3);  // absent: an empty field
    EXPECT_EQ(LineText(), "   ");
}

}  // namespace
