// CHOOSE MEMBERS set, SCREEN typed into the real command loop with the base
// interface library's screens: the selection-set screen opens around the
// sets screen, the statement waits for nothing, and the set's members stay
// as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/names/names.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "interface/actions/design_screens.h"
#include "interface/controls/control_types.h"
#include "interface/screens/screens.h"
#include "interface/tests/library_source.h"
#include "jobs/choosers/list_chooser.h"
#include "jobs/dispatch/stmt_run.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/interface_hooks.h"

namespace {

// Runs real statements through the command loop and checks which screens they open and what they
// leave in the set. SetUp prepares windows and control types, then the base fixture, then the
// hooks, and only then loads the two library sources, whose lines already run through those hooks.
// TearDown empties the hook table and closes the screens before the windows go.
class SelectSetLines : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        ScrResetForTest();
        CtlInstallControlTypes();
        InterfaceDefs::SetUp();
        CommandCalls.CmpStatement = CmpStatement;
        CommandCalls.StmtRun = StmtRun;
        InterfaceCalls.OpenSelectSetScreen = [](std::uint32_t set) { OpenSelectSetScreen(set); };
        ASSERT_EQ(Lines(libtest::SourceLines("tessa.tsf")), 0) << Screen();
        ASSERT_EQ(Lines(libtest::SourceLines("screens.tsf")), 0) << Screen();
    }
    void TearDown() override {
        InterfaceCalls = InterfaceHooks();
        ScrResetForTest();
        windows_.reset();
        InterfaceDefs::TearDown();
    }
    // The captions of the screens open now, by slot.
    static std::vector<std::string> OpenScreens() {
        std::vector<std::string> captions;
        // Free slots give no record and are skipped, so the result is in slot order but does not
        // show gaps.
        for (int slot = 0; slot < kScreenSlots; ++slot)
            if (const ScreenRecord* r = ScrRecord(slot)) captions.push_back(r->Caption);
        return captions;
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

TEST_F(SelectSetLines, TheScreenOptionOpensTheSelectionSetScreenAndGoesOn) {
    ASSERT_EQ(Lines({"define set", "s(5)", "end", "define screen main", "coordinates [0 0 320 200]",
                     "end main"}),
              0)
        << Screen();
    // The main screen has to be open before the statement runs; it has no caption and is the empty
    // first entry in the list below.
    ASSERT_NE(ScrOpen(SegFindName(kSelScreens, "main"), nullptr), nullptr);
    ASSERT_EQ(Lines({"select s (4, 2)", "choose members s, screen"}), 0) << Screen();
    // A suspended statement would leave this code behind, waiting for members to be typed.
    EXPECT_NE(Rt().suspend_code, kSuspendPickMembers) << "nothing is asked on the console";
    EXPECT_EQ(OpenScreens(), (std::vector<std::string>{"", "Select set members", "Sets"}));
    const std::uint32_t set = Find("s", kRefSet);
    const auto list = static_cast<std::uint32_t>(SymWord(set, symw::kSetMemberList));
    // Word 0 is the member count; the members follow in the order they were selected, 4 before 2.
    EXPECT_EQ(SymWord(list, 0), 2);
    EXPECT_EQ(SymWord(list, 1), 4);
    EXPECT_EQ(SymWord(list, 2), 2);
}

}  // namespace
