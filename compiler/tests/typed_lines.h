// Lines typed into the real command loop, as the session step hands them,
// compiled by the expression compiler, with reports on a blank console.
// Tests of the layers above add the dispatcher and the other compilers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/expr_fixture.h"
#include "compiler/tests/test_console.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace exprtest {

class TypedLines : public ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        Rt().emit_index = 20;
        console_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        CommandCalls.CmpAssignment = CmpAssignment;
        SessSetInterfaceMode(0);
    }
    void TearDown() override {
        CommandCalls = CommandHooks();
        CompilerCalls = CompilerHooks();
        ExprFixture::TearDown();
    }

    // One line handed to the loop.
    void Typed(const std::string& text) {
        Line(text);
        Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }
    std::string Screen() const { return console_.Screen(); }

    cmptest::TestConsole console_;
};

}  // namespace exprtest
