// Pulldown menus typed into the real command loop: their objects against
// bytes written from the layout, read back as the menu control walks them
// (children through a cascade's field, levels through the next offsets),
// and every refusal with its error.
#include "compiler/defs/def_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tests/def_level_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class DefMenuTest : public deftest::DefLevelFixture {
  protected:
    // The menu as the control reads it: each level's entries by their next
    // offsets, a cascade's children in brackets, an item's flags and
    // accelerator after it, "&" before its mnemonic character.
    std::string Walk(const Bytes& o, std::uint32_t at, int guard = 0) {
        std::string out;
        while (at != 0 && guard++ < 100) {
            EXPECT_LT(at + 8u, o.size() + 1);
            if (at + 8 > o.size()) return out + "<past the end>";
            const std::uint8_t flags = o[at];
            std::string text(o.begin() + at + 8, o.begin() + at + 8 + o[at + 6]);
            if (o[at + 1] != 0) text.insert(o[at + 1] - 1u, "&");
            out += text;
            if (flags & menuflag::kAccelerator) {
                const std::uint32_t m = o[at + 8 + o[at + 6]];
                out += "<" +
                       std::string(o.begin() + at + 10 + o[at + 6],
                                   o.begin() + at + 10 + o[at + 6] + m) +
                       ">";
            }
            out += "/" + std::to_string(flags);
            if ((flags & menuflag::kItem) == 0)
                out += "[" + Walk(o, le::Get16(&o[at + 2]), guard) + "]";
            at = le::Get16(&o[at + 4]);
            if (at != 0) out += " ";
        }
        return out;
    }
};

TEST_F(DefMenuTest, MenusCompileToTheirExactBytes) {
    const struct {
        std::vector<std::string> lines;
        const char* name;
        Bytes object;
    } cases[] = {
        {{"define pulldown Main", "cascade \"&File\"", "  item \"&Open\\tCtrl+O\"",
          "  when clicked stop", "  separator = yes", "  item \"E&xit\"", "  Checkmark = Yes",
          "  ENABLED = no", "end", "item \"Help\"", "end Main"},
         "main",
         {58, 0,
          // 2: cascade "File", top level, mnemonic 1, child 14, next 46
          16, 1, 14, 0, 46, 0, 4, 0, 'F', 'i', 'l', 'e',
          // 14: item "Open", accelerator "Ctrl+O", separator; WHEN list at 2; next 34
          1 | 2 | 8, 1, 2, 0, 34, 0, 4, 0, 'O', 'p', 'e', 'n', 6, 0, 'C', 't', 'r', 'l', '+', 'O',
          // 34: item "Exit", mnemonic 2, check mark, disabled; last of its level
          1 | 4 | 64, 2, 0, 0, 0, 0, 4, 0, 'E', 'x', 'i', 't',
          // 46: top-level item "Help"
          1 | 16, 0, 0, 0, 0, 0, 4, 0, 'H', 'e', 'l', 'p'}},
        // A separator with no entry on its level goes on the cascade; the
        // opposite values change nothing.
        {{"define pulldown edit", "cascade \"Edit\"", "separator = yes", "end", "item \"Undo\"",
          "separator = no", "enabled = yes", "checkmark = no", "end"},
         "edit",
         {26,  0,  16 | 2, 0, 0, 0, 14, 0, 4, 0,   'E', 'd', 'i',
          't', 17, 0,      0, 0, 0, 0,  4, 0, 'U', 'n', 'd', 'o'}},
        // An empty menu; an accelerator with no text before it.
        {{"define pulldown none", "end"}, "none", {2, 0}},
        {{"define pulldown keys", "item \"\\tF1\"", "end"},
         "keys",
         {14, 0, 1 | 8 | 16, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'F', '1'}},
    };
    for (const auto& c : cases) {
        NewLevel();
        ASSERT_EQ(Typed(c.lines).find("rror"), std::string::npos) << c.name << "\n" << Screen();
        EXPECT_FALSE(DefBlockOpen());
        EXPECT_EQ(Object(kSelMenus, c.name), c.object) << c.name;
    }
    NewLevel();
    Typed(cases[0].lines);
    EXPECT_EQ(WhenList(2), (Bytes{defact::kClicked, defact::kStop}));
}

// Nested cascades as the menu control walks them: END closes the innermost
// cascade, not the menu; a second WHEN extends the item's list.
TEST_F(DefMenuTest, NestedCascadesReadBackAsTheMenuControlWalksThem) {
    ASSERT_EQ(Typed({"define pulldown tree", "cascade \"&View\"", "item \"Zoom\"",
                     "cascade \"Panes\"", "item \"Left\"", "when clicked stop",
                     "when help close screen", "item \"Right\"", "end", "item \"Status\"", "end",
                     "cascade \"Window\"", "end", "item \"About\"", "end"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    const Bytes o = Object(kSelMenus, "tree");
    ASSERT_GE(o.size(), 2u);
    EXPECT_EQ(le::Get16(o.data()), o.size());
    EXPECT_EQ(Walk(o, 2), "&View/16[Zoom/1 Panes/0[Left/1 Right/1] Status/1] Window/16[] About/17");
    // "Left"'s WHEN list holds both pairs.
    std::uint32_t left = 0;
    for (std::uint32_t at = 2; at + 12 <= o.size(); ++at)
        if (std::string(o.begin() + at + 8, o.begin() + at + 12) == "Left") left = at;
    ASSERT_NE(left, 0u);
    EXPECT_EQ(WhenList(le::Get16(&o[left + 2])),
              (Bytes{defact::kClicked, defact::kStop, defact::kHelp, defact::kCloseScreen}));
}

TEST_F(DefMenuTest, RefusalsGiveTheirErrorAndAbandonTheBlock) {
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define pulldown"}, "Compile error 149"},
        {{"define pulldown p q"}, "Compile error 234"},
        {{"define pulldown p", "separator = yes"}, "Compile error 236"},
        {{"define pulldown p", "when clicked stop"}, "Compile error 236"},
        {{"define pulldown p", "cascade \"c\"", "end", "when clicked stop"}, "Compile error 236"},
        {{"define pulldown p", "cascade \"c\"", "checkmark = yes"}, "Compile error 236"},
        {{"define pulldown p", "item \"a\"", "checkmark = maybe"}, "Compile error 223"},
        {{"define pulldown p", "item \"a\"", "checkmark yes"}, "Compile error 141"},
        {{"define pulldown p", "item \"a\"", "when pressed stop"}, "Compile error 235"},
        {{"define pulldown p", "frobnicate"}, "Compile error 228"},
        {{"define pulldown p", "item a"}, "Compile error 167"},
        {{"define pulldown p", "item \"a\" more"}, "Compile error 234"},
        {{"define pulldown p", "end p more"}, "Compile error 234"},
        {{"define pulldown p", "end", "define pulldown P"}, "Compile error 150"},
    };
    for (const auto& c : cases) {
        ExpectRefused(c.lines, c.heading);
        if (c.lines.back() != "define pulldown P") {
            EXPECT_TRUE(Object(kSelMenus, "p").empty()) << c.lines.back();
        }
    }
}

// A menu that would pass the u16 offsets is refused, not cut.
TEST_F(DefMenuTest, AMenuPastItsSixteenBitOffsetsIsRefused) {
    Typed({"define pulldown big"});
    // 264 entries of 248 bytes fit below 65535; the 265th does not.
    int entries = 0;
    while (DefBlockOpen() && entries < 300) {
        ClearScreen();
        Enter("item \"" + std::string(240, 'x') + "\"");
        ++entries;
    }
    EXPECT_EQ(entries, 265);
    EXPECT_NE(Screen().find("Error 553"), std::string::npos) << Screen();
    EXPECT_TRUE(Object(kSelMenus, "big").empty());
    EXPECT_FALSE(DefBlockOpen());
}

}  // namespace
