// Text-mode windows and menus typed into the real command loop: their
// symbols, window records and menu pages against words written from the
// layouts, and every refusal with its error.
#include "compiler/defs/def_textmode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/session/windows.h"
#include "compiler/tests/def_level_fixture.h"
#include "runtime/core/symbol_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::int32_t>;

// Bytes packed four a word, the first in the low byte, the last word
// padded with zeros.
Words Pack(const Bytes& b) {
    // The division rounds up, so a byte string of 33 gives 9 words, the last one holding a single
    // byte.
    Words w((b.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < b.size(); ++i)
        w[i / 4] = static_cast<std::int32_t>(static_cast<std::uint32_t>(w[i / 4]) |
                                             (std::uint32_t{b[i]} << (8 * (i % 4))));
    return w;
}

// Lines go through the command loop as typed, and the tests then read the symbol area word by
// word. Symbols are looked up by name and type number, 10 for windows and 9 for menus.
class DefTextModeTest : public deftest::DefLevelFixture {
  protected:
    void SetUp() override {
        DefLevelFixture::SetUp();
        // The command loop reaches the window and menu compiler through this entry, so it must be
        // set before a line is typed.
        CommandCalls.TwdCompile = TwdCompile;
        ASSERT_TRUE(MakeWordArea(Rt().arena, 2048, &Rt().symbols));
        // The first symbol then lies at word 20, and 0 remains free as the answer for a name that
        // was not found.
        Rt().symbols.used = 20;
    }
    Words SymWords(std::uint32_t at, std::size_t n) {
        Words w;
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t v = 0;
            AreaGet(Rt().symbols, at + i, &v);
            w.push_back(v);
        }
        return w;
    }
    // The window record's 12 bytes of the window `name`.
    Bytes WindowRecord(const char* name) {
        const std::uint32_t sym = Find(name, 10);
        if (sym == 0) return {};
        // Word 2 of the symbol is the position of the record. Its three words are taken apart low
        // byte first, the reverse of Pack.
        const Words w = SymWords(static_cast<std::uint32_t>(SymWord(sym, 2)), 3);
        Bytes b;
        for (std::int32_t x : w)
            for (int k = 0; k < 4; ++k)
                b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * k)));
        return b;
    }
};

TEST_F(DefTextModeTest, WindowSpecificationsGiveTheirRecords) {
    // Bytes 0 to 3 are the coordinates, 4 the window's colour, 5 the frame, 6 the frame's colour,
    // and 7, 10 and 11 further colours. A colour is the first name's number plus 16 times the
    // second's, plus 8 for bright and 128 for blink. Red/white/bright is 4 + 7 * 16 + 8. In window
    // d the frame is "none", so no frame colour is read and "blue" goes to byte 7.
    const struct {
        const char* line;
        Bytes record;
    } cases[] = {
        {"define window a (0, 0, 39, 9)", {0, 0, 39, 9, 0x70, 0, 0x07, 0x17, 0, 0, 0x02, 0x04}},
        {"define window b (2, 3, 40, 10, red/white/bright)",
         {2, 3, 40, 10, 4 + 7 * 16 + 8, 0, 0x07, 0x17, 2, 3, 0x02, 0x04}},
        {"define window c (0 0 10 5 yellow/blue top/double/cyan white/red/bright green "
         "black/white/blink/bright)",
         {0, 0, 10, 5, 6 + 3 * 16, 5, 3, 7 + 4 * 16 + 8, 0, 0, 2, 7 * 16 + 128 + 8}},
        {"define window d (1, 1, 5, 5, navy, none, blue)",
         {1, 1, 5, 5, 1, 0, 0x07, 3, 1, 1, 0x02, 0x04}},
        {"define window e (1, 1, 5, 5, navy, full/heavy)",
         {1, 1, 5, 5, 1, 3, 0x07, 0x17, 1, 1, 0x02, 0x04}},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(c.line);
    // Typed in one go, because the chain checked at the end needs the five windows together.
    Typed(lines);
    // "rror" matches the word with a capital or a small first letter.
    ASSERT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    for (const auto& c : cases) {
        // "define window " is 14 characters long, so the one-letter name stands at index 14.
        const std::string name(1, c.line[14]);
        EXPECT_EQ(WindowRecord(name.c_str()), c.record) << c.line;
        const std::uint32_t sym = Find(name.c_str(), 10);
        // Word 1 is 0 for a window that is no popup, word 2 points just behind the symbol's five
        // words, and word 3 is 0 as there is no save area.
        EXPECT_EQ(SymWords(sym + 1, 4), (Words{0, static_cast<std::int32_t>(sym + 5), 0, 0}))
            << c.line;
    }
    // Chained in definition order from code word 19.
    std::int32_t first = 0;
    AreaGet(Rt().code, 19, &first);
    EXPECT_EQ(static_cast<std::uint32_t>(first), Find("a", 10));
    // Word 0 of a symbol links to the window defined after it, and 0 ends the chain.
    EXPECT_EQ(static_cast<std::uint32_t>(SymWord(Find("a", 10), 0)), Find("b", 10));
    EXPECT_EQ(SymWord(Find("e", 10), 0), 0);
}

TEST_F(DefTextModeTest, APopupWindowReservesItsSaveArea) {
    Typed({"define window p (1, 1, 10, 4, white, full/single) popup"});
    ASSERT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    const std::uint32_t sym = Find("p", 10);
    ASSERT_NE(sym, 0u);
    EXPECT_EQ(SymWord(sym, 1), 1);
    // Five words of symbol and three of record come first, so the save area starts at word 8. Its
    // 144 bytes take 36 words, and the used count must end right behind them.
    EXPECT_EQ(SymWord(sym, 3), static_cast<std::int32_t>(sym + 8));
    // 10 x 4 cells and a frame: 12 x 6 cells of 2 bytes.
    EXPECT_EQ(Rt().symbols.used, sym + 8 + 12 * 6 * 2 / 4);
    TwnWindow w{1, 1, 10, 4, 7, 1, 7, 0x17, 1, 1, 2, 4};
    EXPECT_EQ(CpSaveAreaBytes(&w), 12 * 6 * 2);
}

// A page is the word count of its title, the title's words and the layout's words. Title and
// layout are packed separately, so each starts on a word of its own.
TEST_F(DefTextModeTest, MenusCompileToTheirPages) {
    Type({"define menu Main prompt = off, justify = right", "  Main menu", "  ----------",
          "  \\Open\\  \\Quit\\", "end", "field 1 select = o help = 7 action = 3", "  Opens a file",
          "field 2 action = sub", "menu sub", "@Yes@ @No@", "END", "end"});
    // After the last "end" the loop must be back at ordinary statements and no longer wait for
    // menu lines.
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    const std::uint32_t sym = Find("main", 9);
    ASSERT_NE(sym, 0u);
    // Page 1: "Main menu" indented 2; ten dashes as one run; the fields'
    // line with its four blanks as a run.
    const Bytes title1 = {3,   9,   2,   'M', 'a', 'i', 'n', ' ', 'm', 'e', 'n',
                          'u', 9,   3,   2,   9,   10,  '-', 3,   11,  3,   'O',
                          'p', 'e', 'n', 9,   4,   ' ', 'Q', 'u', 'i', 't', 11};
    const Bytes layout1 = {2, 3, 2, 4, 1, 11, 2, 4, 1, 0, 0, 0, 0, 0, 0, 0,
                           // field 1: key O, help 7, value 3; one description line
                           1, 'O', 7, 0, 3, 1, 12, 2, 'O', 'p', 'e', 'n', 's', ' ', 'a', ' ', 'f',
                           'i', 'l', 'e', 12,
                           // field 2: the page "sub", number 2
                           2, 0, 0, 1, 2, 0, 0};
    const Bytes title2 = {1, 8, 1, 'Y', 'e', 's', 9, 3, ' ', 'N', 'o', 8};
    const Bytes layout2 = {2, 1, 0, 3, 1, 7, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // The symbol's five words: no next menu, prompt off as 1, no run state, justify right as 1,
    // and the position of the first page.
    Words want = {0, 1, 0, 1, static_cast<std::int32_t>(sym + 5)};
    for (const auto& [title, layout] : {std::pair{title1, layout1}, std::pair{title2, layout2}}) {
        const Words t = Pack(title), l = Pack(layout);
        want.push_back(static_cast<std::int32_t>(t.size()));
        want.insert(want.end(), t.begin(), t.end());
        want.insert(want.end(), l.begin(), l.end());
    }
    EXPECT_EQ(SymWords(sym, want.size()), want);
    // The used count must end exactly behind the second page, with nothing left over from
    // compiling.
    EXPECT_EQ(Rt().symbols.used, sym + want.size());
    std::int32_t first = 0;
    // Code word 18 heads the chain of menus, as word 19 does for windows.
    AreaGet(Rt().code, 18, &first);
    EXPECT_EQ(static_cast<std::uint32_t>(first), sym);
}

// A variable menu also needs a run state of six words between the symbol and its pages, which
// moves the pages from word 5 to word 11.
TEST_F(DefTextModeTest, VariableAndPopupMenus) {
    Type({"define window w1 (0, 0, 20, 5)", "define window w2 (0, 6, 20, 9)",
          "define menu v variable, popup = w1, w2", "\\Name\\ here", "  x", "end", "end"});
    const std::uint32_t sym = Find("v", 9);
    ASSERT_NE(sym, 0u);
    const std::int32_t w1 = static_cast<std::int32_t>(Find("w1", 10)),
                       w2 = static_cast<std::int32_t>(Find("w2", 10));
    // Prompt mode 2; the run state: the windows, menu and item 0, one page
    // starting at 0.
    EXPECT_EQ(SymWords(sym, 5), (Words{0, 2, static_cast<std::int32_t>(sym + 5), 0,
                                       static_cast<std::int32_t>(sym + 11)}));
    EXPECT_EQ(SymWords(sym + 5, 6), (Words{w1, w2, 0, 0, 1, 0}));
    // The lines whole: the markers blank, leading blanks kept.
    const Bytes title = {2,   11,  0,   ' ', 'N', 'a', 'm', 'e', ' ', ' ', 'h',
                         'e', 'r', 'e', 11,  3,   0,   ' ', ' ', 'x', 3};
    const Words t = Pack(title);
    EXPECT_EQ(SymWords(sym + 11, 1 + t.size()), [&] {
        Words w = {static_cast<std::int32_t>(t.size())};
        w.insert(w.end(), t.begin(), t.end());
        return w;
    }());
}

TEST_F(DefTextModeTest, RefusalsGiveTheirError) {
    // The last line of a case is the one that must be refused. An unknown page named by a field's
    // action is only noticed at the closing "end", since that page could still follow.
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define window"}, "Compile error 149"},
        {{"define window w 0, 0, 1, 1"}, "Compile error 186"},
        {{"define window w (0, 0, x, 1)"}, "Compile error 187"},
        {{"define window w (5, 0, 1, 1)"}, "Compile error 187"},
        {{"define window w (0, 0, 1, 300)"}, "Compile error 187"},
        {{"define window w (0, 0, 1, 1, 5)"}, "Compile error 188"},
        {{"define window w (0, 0, 1, 1, pink)"}, "Compile error 178"},
        {{"define window w (0, 0, 1, 1, red/5)"}, "Compile error 179"},
        {{"define window w (0, 0, 1, 1, red/pink)"}, "Compile error 180"},
        {{"define window w (0, 0, 1, 1, red/blue/5)"}, "Compile error 181"},
        {{"define window w (0, 0, 1, 1, red/blue/dim)"}, "Compile error 182"},
        {{"define window w (0, 0, 1, 1, red 5)"}, "Compile error 189"},
        {{"define window w (0, 0, 1, 1, red, oval)"}, "Compile error 183"},
        {{"define window w (0, 0, 1, 1, red, top)"}, "Compile error 184"},
        {{"define window w (0, 0, 1, 1, red, top/thin)"}, "Compile error 185"},
        {{"define window w (0, 0, 1, 1, red, top/single, blue"}, "Compile error 146"},
        {{"define window w (0, 0, 1, 1) popup extra"}, "Compile error 234"},
        {{"define window w (0, 0, 1, 1)", "define window w (0, 0, 1, 1)"}, "Compile error 150"},
        {{"define menu m prompt = maybe"}, "Compile error 207"},
        {{"define menu m justify = up"}, "Compile error 209"},
        {{"define menu m prompt on"}, "Compile error 141"},
        {{"define menu m popup = nowin, other"}, "Compile error 232"},
        {{"define menu m colour = 1"}, "Compile error 228"},
        {{"define menu m", "text", "end", "bogus"}, "Compile error 191"},
        {{"define menu m", "end", "field x"}, "Compile error 192"},
        {{"define menu m", "end", "field 1 colour = 3"}, "Compile error 193"},
        {{"define menu m", "end", "field 1 help = x"}, "Compile error 195"},
        {{"define menu m", "end", "field 1 action = -"}, "Compile error 223"},
        {{"define menu m", "end", "field 1 action = nowhere", "end"}, "Compile error 196"},
        {{"define menu m", "end", "menu 5"}, "Compile error 197"},
        {{"define menu m", "end", "menu m"}, "Compile error 197"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty program and symbol area. Otherwise a window "w" kept from
        // one case would give the next one error 150 instead of its own.
        CpResetProgram();
        Rt().symbols.used = 20;
        ExpectRefused(c.lines, c.heading);
        // A refusal must also end the reading of menu lines, or the next line typed would be taken
        // as menu text.
        EXPECT_NE(Rt().suspend_code, kSuspendTextMenuLine) << c.lines.back();
        // A menu refused halfway must leave no symbol behind. For the window cases this holds from
        // the start.
        EXPECT_EQ(Find("m", 9), 0u) << c.lines.back();
    }
}

}  // namespace
