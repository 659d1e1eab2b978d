// Lines typed into the real command loop, as the session step hands them,
// compiled by the expression compiler, with reports on a blank console.
// Tests of the layers above add the dispatcher and the other compilers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/names/names.h"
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
    // One line as the session step hands it: the loop is re-entered by the
    // suspend code it left (5 the next statement, 47 a DEFINE block's line).
    void Enter(const std::string& text) {
        Line(text);
        if (Rt().suspend_code == 0) Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }
    // Lines entered so, none of which may be reported.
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

}  // namespace exprtest
