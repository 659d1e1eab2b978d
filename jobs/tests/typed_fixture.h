// A runtime with the shipped description, a console without a display, and
// the real command loop, expression compiler and statement dispatcher
// installed: what typed statements need to compile and run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compiler/command/command_hooks.h"
#include "compiler/expr/expression.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/expr_fixture.h"
#include "compiler/tests/test_console.h"
#include "jobs/dispatch/stmt_run.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace jobstest {

class TypedFixture : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        ASSERT_TRUE(MakeWordArea(Rt().arena, 1024, &Rt().code));
        console_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        CommandCalls.CmpAssignment = CmpAssignment;
        CommandCalls.StmtRun = StmtRun;
        SessSetInterfaceMode(0);
    }
    void TearDown() override {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        ExprFixture::TearDown();
    }
    std::string Screen() const { return console_.Screen(); }

    cmptest::TestConsole console_;
};

}  // namespace jobstest
