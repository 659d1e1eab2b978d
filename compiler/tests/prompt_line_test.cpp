// The prompt line on the real console's cells: centred, cut to the window,
// attributes switched at a NUL, the description's prompts and the prompt
// window variable; window variables and the main window layout.
#include "compiler/session/prompt_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/session/windows.h"
#include "compiler/tests/workspace_fixture.h"
#include "runtime/core/symbol_record.h"

namespace {

using wstest::WorkspaceTest;

TwnWindow Window(int left, int top, int right, int bottom) {
    TwnWindow w{};
    w.left = static_cast<std::uint8_t>(left);
    w.top = static_cast<std::uint8_t>(top);
    w.right = static_cast<std::uint8_t>(right);
    w.bottom = static_cast<std::uint8_t>(bottom);
    w.attribute = 0x17;
    w.highlight = 0x70;
    return w;
}

TEST_F(WorkspaceTest, PromptTextIsCentredCutAndHighlighted) {
    struct {
        std::string text;
        int left, right;
        std::string row;        // the window's bottom row
        std::string highlight;  // 'h' where the cell has the highlight attribute
    } const cases[] = {
        {"abcd", 10, 19, "   abcd   ", "          "},
        {"abc", 10, 19, "   abc    ", "          "},
        {"abcdefghijklmn", 10, 19, "abcdefghij", "          "},
        {std::string("ab\0cd\0ef", 8), 10, 19, "  abcdef  ", "    hh    "},
        {std::string("\0key\0 to go", 11), 10, 19, "key to go ", "hhh       "},
        {std::string("abcdefgh\0ijkl", 13), 10, 19, "abcdefghij", "        hh"},
    };
    for (const auto& c : cases) {
        Pattern();
        const TwnWindow w = Window(c.left, 3, c.right, 8);
        CpShowPromptText(w, c.text.data(), static_cast<int>(c.text.size()));
        const std::string row = Row(8);
        EXPECT_EQ(row.substr(c.left, c.right - c.left + 1), c.row) << c.text;
        std::string marks;
        for (int col = c.left; col <= c.right; ++col)
            marks += AttributeAt(col, 8) == 0x70 ? 'h' : AttributeAt(col, 8) == 0x17 ? ' ' : '?';
        EXPECT_EQ(marks, c.highlight) << c.text;
        // Only the bottom line of the window is written.
        EXPECT_EQ(AttributeAt(c.left - 1, 8), 7);
        EXPECT_EQ(AttributeAt(c.right + 1, 8), 7);
        EXPECT_EQ(AttributeAt(c.left, 7), 7);
    }
}

TEST_F(WorkspaceTest, PromptsOfTheDescription) {
    const TwnWindow w = Window(0, 0, 79, 24);
    CpShowPromptLine(w, 2);
    const std::string two = "Type the value and press Enter.";
    EXPECT_EQ(Row(24), std::string((80 - two.size()) / 2, ' ') + two +
                           std::string(80 - two.size() - (80 - two.size()) / 2, ' '));
    CpShowPromptLine(w, -1);
    EXPECT_NE(Row(24).find("Type a command and press Enter."), std::string::npos);
    CpShowPromptLine(w, 0);
    EXPECT_EQ(Row(24), std::string(80, ' '));
    CpShowPromptLine(w, 999);  // no such prompt: a blank line
    EXPECT_EQ(Row(24), std::string(80, ' '));
}

// A window variable at symbol 20: its record at word 50, its save area at 53.
void DefineWindowVar(const TwnWindow& w, bool with_save_area) {
    std::memcpy(Rt().arena.At(Rt().symbols.Offset(50, 3), 12), &w, 12);
    SetSymWord(20, 2, 50);
    SetSymWord(20, 3, with_save_area ? 53 : 0);
    Rt().symbols.used = 120;
}

TEST_F(WorkspaceTest, WindowVariableOpensAndPutsBackTheCellsUnderIt) {
    TwnWindow w = Window(30, 10, 39, 12);
    w.border = 1;
    w.border_attribute = 0x1F;
    DefineWindowVar(w, true);
    Pattern();
    const auto under = Cells();
    std::int32_t rect[3] = {};
    CpOpenWindowVar(20, rect);
    EXPECT_EQ(rt().error, 0);
    TwnWindow opened;
    std::memcpy(&opened, rect, sizeof opened);
    EXPECT_EQ(opened.left, 30);
    EXPECT_EQ(opened.bottom, 12);
    EXPECT_EQ(Row(11).substr(30, 10), std::string(10, ' '));
    EXPECT_EQ(AttributeAt(29, 11), 0x1F) << "its frame";
    EXPECT_EQ(SymWord(20, 4), 1) << "saved";
    // Opened again while open: the cells first saved stay the ones put back.
    CpOpenWindowVar(20, rect);
    CpCloseWindowVar(20);
    EXPECT_EQ(Cells(), under);
    EXPECT_EQ(SymWord(20, 4), 0);
    Pattern();
    CpCloseWindowVar(20);  // nothing saved: nothing drawn
    EXPECT_EQ(Cells(), under);
}

TEST_F(WorkspaceTest, WindowVariableOutsideTheSymbolTableIs529) {
    DefineWindowVar(Window(30, 10, 39, 12), true);
    SetSymWord(20, 3, 195);  // the save area would run past the table
    Pattern();
    const auto before = Cells();
    std::int32_t rect[3] = {};
    CpOpenWindowVar(20, rect);
    EXPECT_EQ(rt().error, kErrBadAddress);
    EXPECT_EQ(Cells(), before) << "nothing drawn";
}

TEST_F(WorkspaceTest, PromptWindowVariableTakesThePrompt) {
    DefineWindowVar(Window(20, 20, 59, 21), true);
    rt().vm.window_words[1] = 20;
    Pattern();
    const auto under = Cells();
    CpShowPromptLine(Window(0, 0, 79, 24), 3);
    EXPECT_EQ(Row(21).substr(20, 40), "       Arrows scroll, Esc leaves.       ");
    EXPECT_EQ(std::memcmp(Cells().data() + 24 * 160, under.data() + 24 * 160, 160), 0)
        << "the window's own bottom line untouched";
    CpShowPromptLine(Window(0, 0, 79, 24), 0);
    EXPECT_EQ(Cells(), under);
}

TEST_F(WorkspaceTest, LayoutLeavesRoomForTheStatusArea) {
    Cs().ws.status_lines = 1;
    CpLayoutWindows();
    EXPECT_EQ(Cs().ws.status_lines, 2);
    EXPECT_EQ(Cs().ws.main_window.bottom, 22);
    EXPECT_EQ(Cs().ws.status_window.top, 24);
    EXPECT_EQ(Cs().ws.status_window.border, 4);
    EXPECT_EQ(rt().out.window, &Cs().ws.main_window);
    EXPECT_NE(TwnCharAt(5, 23), ' ') << "the status area's frame";
    rt().out.window = nullptr;
}

}  // namespace
