// A text-mode window and menu typed into the real command loop, the menu's
// first page shown in the window on the console, and SUBSYSTEM statements
// typed and run by the statement dispatcher changing its fields: the
// console's cells compared after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/defs/def_textmode.h"
#include "compiler/session/windows.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/key_console.h"
#include "jobs/textmode/menu_lines.h"
#include "jobs/textmode/subsystem.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"

namespace {

class TextMenuTest : public jobtest::KeyConsole {
  protected:
    void SetUp() override {
        KeyConsole::SetUp();
        CommandCalls.TwdCompile = TwdCompile;
        JobExecutors()[static_cast<std::size_t>(Executor::kTwdExecute)] = TwdExecute;
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kTwdExecute)] = nullptr;
        KeyConsole::TearDown();
    }
    // The bytes of the symbol table from word `at`.
    const std::uint8_t* Bytes(std::uint32_t at) {
        return Rt().arena.At(Rt().symbols.Offset(at), 4);
    }
    // Opens the window `window` and shows the first page of `menu` in it.
    void Show(const char* window, const char* menu) {
        const std::uint32_t w = Find(window, 10), m = Find(menu, 9);
        ASSERT_NE(w * m, 0u);
        TwnWindow rect;
        CpOpenWindowVar(w, reinterpret_cast<std::int32_t*>(&rect));
        const auto page = static_cast<std::uint32_t>(SymWord(m, 4));
        const auto words = static_cast<std::uint32_t>(SymWord(page, 0));
        const std::uint8_t* title = Bytes(page + 1);
        EntShowLines(rect, std::span<const std::uint8_t>(title + 1, words * 4 - 1), title[0]);
    }
    // Item `n`'s record {column, row, width, state} of the menu's first page.
    std::vector<int> Item(const char* menu, int n) {
        const auto page = static_cast<std::uint32_t>(SymWord(Find(menu, 9), 4));
        const std::uint8_t* layout = Bytes(page + 1 + static_cast<std::uint32_t>(SymWord(page, 0)));
        const std::uint8_t* i = layout + 1 + 4 * (n - 1);
        return {i[0], i[1], i[2], i[3]};
    }
};

TEST_F(TextMenuTest, AWindowAndMenuShowAndSubsystemChangesTheirFields) {
    Type({"define window w (2, 1, 40, 6, white/blue)", "define menu m variable", "  Files",
          " \\Open\\   \\Save\\   \\Quit\\", "end", "end"});
    const std::uint32_t label = Var("label", 10);
    SetText(label, "Close");

    ClearScreen();
    Show("w", "m");
    EXPECT_EQ(Row(1), "    Files");
    EXPECT_EQ(Row(2), "    Open     Save     Quit");
    // The window's attribute: white (7) on blue (3).
    EXPECT_EQ(console_.Cells()[(2 * 80 + 4) * 2], 'O');
    EXPECT_EQ(console_.Cells()[(2 * 80 + 4) * 2 + 1], 7 + 16 * 3);
    EXPECT_EQ(Item("m", 1), (std::vector<int>{2, 1, 4, 1}));

    // A new text for field 1, cut to its width; field 2 blanked and not to
    // be chosen.
    Type({"subsystem m field(1) text(label)", "subsystem m, field(2)"});
    ClearScreen();
    Show("w", "m");
    EXPECT_EQ(Row(2), "    Clos              Quit");
    EXPECT_EQ(Item("m", 1), (std::vector<int>{2, 1, 4, 1}));
    EXPECT_EQ(Item("m", 2), (std::vector<int>{11, 1, 4, 2}));
    EXPECT_EQ(Item("m", 3), (std::vector<int>{20, 1, 4, 1}));

    // No field of that number: 551, nothing changed.
    for (const char* line : {"subsystem m field(0) text(label)", "subsystem m field(4)"}) {
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("551"), std::string::npos) << line << "\n" << Screen();
    }
    ClearScreen();
    Show("w", "m");
    EXPECT_EQ(Row(2), "    Clos              Quit");
}

// WRITE MENU writes the menu's first page as lines of text, its field
// markers blanked, a page of 25 lines; the statement's empty field list
// puts nothing over it.
TEST_F(TextMenuTest, WriteMenuWritesTheFirstPage) {
    Type({"define menu m", "  Files", " \\Open\\  \\Quit\\", "  Last", "end", "end"});
    // Whatever the operand pointer was left on (here code word 0, which
    // holds the running program's name once a segment is loaded) is not the
    // statement's field list.
    AreaPut(Rt().code, 0, static_cast<std::int32_t>(PackedNameOf("outer")));
    Rt().operand_pointer = 0;
    ClearScreen();
    const std::uint32_t at = Rt().emit_index;
    Enter("write menu m");
    EXPECT_EQ(Rt().operand_pointer, at + 3) << "behind the statement's own empty field list";
    // The page's 25 lines and the line end behind them scroll its first
    // line off the 25-row console.
    EXPECT_EQ(Row(0), "  Open    Quit") << Screen();
    EXPECT_EQ(Row(1), "  Last") << Screen();
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
}

// A menu not defined VARIABLE keeps its lines coded: SUBSYSTEM refuses to
// write into them rather than overwrite the coded bytes.
TEST_F(TextMenuTest, SubsystemRefusesAMenuWhoseLinesAreCoded) {
    Type({"define window w (0, 0, 40, 4)", "define menu c", "  ---- \\One\\ ----  \\Two\\", "end",
          "end"});
    ClearScreen();
    Show("w", "c");
    EXPECT_EQ(Row(0), "  ----  One  ----   Two");
    ClearScreen();
    // Field 1's cells lie inside the coded body, over a run's bytes.
    Enter("subsystem c field(1)");
    EXPECT_NE(Screen().find("551"), std::string::npos) << Screen();
    ClearScreen();
    Show("w", "c");
    EXPECT_EQ(Row(0), "  ----  One  ----   Two");
    EXPECT_EQ(Item("c", 1)[3], 1);
}

}  // namespace
