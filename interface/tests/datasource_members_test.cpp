// A datasource's procedure and method typed into the real command loop
// between the datasource's lines, then reached as the interface reaches
// procedures: an item's WHEN list "do name" (action code 3) types the name
// into the command session, whose loop compiles it as a call that the
// statement dispatcher runs. A procedure the datasource owns is called and
// runs nothing (the interpreter leaves owned procedures to the classes
// built from them); the same instruction on a plain procedure runs its
// body, and the session goes on with its next line.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "compiler/names/names.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "interface/actions/action_step.h"
#include "interface/screens/when_list.h"
#include "interface/tests/menu_source.h"
#include "jobs/dispatch/stmt_run.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace {

class DatasourceMembersTest : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        InterfaceDefs::SetUp();
        CommandCalls.CmpStatement = CmpStatement;
        CommandCalls.StmtRun = StmtRun;
        CompilerCalls.DefSplitPath = DefSplitPath;
        self_ = this;
        keys_.clear();
        // The session's step: keys gather into a line, which the command
        // loop takes at its end; the session then waits for the next key.
        CompilerCalls.CpSessionStep = [] {
            const std::int32_t e = Rt().event_word;
            if (e == kEventEndLine) {
                self_->lines_.push_back(keys_);
                self_->Typed(keys_);
                keys_.clear();
            } else {
                keys_ += static_cast<char>(e - kEventChar);
            }
            Rt().suspend_code = kSuspendNextStatement;
        };
    }
    void TearDown() override {
        self_ = nullptr;
        InterfaceDefs::TearDown();
    }
    // Runs the WHEN list of the menu item captioned `caption`, event 1.
    static void Choose(const char* caption) {
        const std::uint32_t at = ActionFind(menusrc::ItemWhen("calls", caption), 0, kWhenClicked);
        ASSERT_NE(at, 0u) << caption;
        ActionStep(static_cast<int>(at), 0);
    }
    // The value of the integer variable `name`.
    std::int32_t Value(const char* name) {
        const std::uint32_t v = Find(name, kRefVariable);
        std::int32_t w = 0;
        EXPECT_TRUE(AreaGet(Rt().values,
                            static_cast<std::uint32_t>(SymWord(v, symw::kVarDataAddress)), &w));
        return w;
    }

    static inline DatasourceMembersTest* self_ = nullptr;
    static inline std::string keys_;
    std::vector<std::string> lines_;
};

TEST_F(DatasourceMembersTest, AWhenListsCallReachesTheMemberWhichRunsNothing) {
    ASSERT_EQ(Lines({"define variable hits, type=integer",
                     "define procedure plain",
                     "hits = hits + 100",
                     "end",
                     "define datasource counter",
                     "define procedure bump",
                     "hits = hits + 1",
                     "end",
                     "define method reset",
                     "hits = 0",
                     "end",
                     "end",
                     "define pulldown calls",
                     "item \"Plain\"",
                     "when clicked do plain",
                     "item \"Bump\"",
                     "when clicked do bump",
                     "item \"Reset\"",
                     "when clicked do reset",
                     "end"}),
              0)
        << Screen();
    const std::uint32_t bump = Find("bump", kRefProcedure);
    ASSERT_NE(bump, 0u);
    // The instruction names the member's symbol.
    const std::span<const std::uint8_t> a = ActionString(0);
    const std::uint32_t at = ActionFind(menusrc::ItemWhen("calls", "Bump"), 0, kWhenClicked);
    ASSERT_LT(at + 4, a.size());
    EXPECT_EQ(a[at], 3);
    EXPECT_EQ(le::Get32(&a[at + 1]), bump);

    ClearScreen();
    Choose("Plain");
    EXPECT_EQ(Value("hits"), 100) << Screen();
    Choose("Bump");
    Choose("Reset");
    EXPECT_EQ(lines_, (std::vector<std::string>{"PLAIN", "BUMP", "RESET"}));
    EXPECT_EQ(Value("hits"), 100) << "an owned procedure's body does not run";
    EXPECT_EQ(Screen().find("rror"), std::string::npos) << Screen();
    // The session goes on: the next line and the plain procedure run.
    Typed("hits = hits + 5");
    Choose("Plain");
    EXPECT_EQ(Value("hits"), 205) << Screen();
}

}  // namespace
