// Lines typed into the real command loop with the definition store, the
// statement syntax walker and the expression compiler installed: what a user
// types to define a program's sets, variables and procedures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/statements/definition_store.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/expr_fixture.h"
#include "compiler/tests/test_console.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace deftest {

class DefinitionFixture : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        ASSERT_TRUE(MakeWordArea(Rt().arena, 2048, &Rt().code));
        Rt().emit_index = 20;
        console_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        CommandCalls.CmpAssignment = CmpAssignment;
        CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
        CommandCalls.StoreCompiledDefinition = StoreCompiledDefinition;
        // The statement dispatcher lies in the layer above: a test that runs
        // statements installs it; here what the loop runs at top level is
        // the empty statement a definition leaves.
        CommandCalls.StmtRun = [] {};
        SessSetInterfaceMode(0);
        Rt().suspend_code = kSuspendNextStatement;
    }
    void TearDown() override {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        ExprFixture::TearDown();
    }
    // One line as the session step hands it: the loop is re-entered by the
    // suspend code it left (5 the next statement, 47 a DEFINE block's line).
    void Enter(const std::string& text) {
        Line(text);
        if (Rt().suspend_code == 0) Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }
    // Lines none of which may be reported.
    void Type(const std::vector<std::string>& lines) {
        for (const std::string& text : lines) {
            Enter(text);
            ASSERT_EQ(Screen().find("rror"), std::string::npos) << text << "\n" << Screen();
        }
    }
    std::string Screen() const { return console_.Screen(); }
    void ClearScreen() { console_.Install(); }

    // The symbol of chain `kind` named `name`, 0 when none.
    std::uint32_t Find(const char* name, int kind) {
        return CmpLookupName(namestest::Pn(name), kind);
    }

    cmptest::TestConsole console_;
};

}  // namespace deftest
