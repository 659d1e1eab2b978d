// Lines typed into the real command loop with the definition store and the
// statement syntax walker installed beside the expression compiler: what a
// user types to define a program's sets, variables and procedures.
#pragma once

#include <gtest/gtest.h>

#include "compiler/command/command_hooks.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/statements/definition_store.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/typed_lines.h"

namespace deftest {

// The definition store, the body lines of EQUATIONS procedures and the
// syntax walker as the command loop's hooks.
inline void InstallDefinitionCompilers() {
    CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
    CommandCalls.StoreCompiledDefinition = StoreCompiledDefinition;
    CommandCalls.CompileBodyExpression = CompileBodyExpression;
    Rt().suspend_code = kSuspendNextStatement;
}

class DefinitionFixture : public exprtest::TypedLines {
  protected:
    void SetUp() override {
        TypedLines::SetUp();
        ASSERT_TRUE(MakeWordArea(Rt().arena, 2048, &Rt().code));
        Rt().emit_index = 20;
        InstallDefinitionCompilers();
        // The statement dispatcher lies in the layer above: a test that runs
        // statements installs it; here what the loop runs at top level is
        // the empty statement a definition leaves.
        CommandCalls.StmtRun = [] {};
    }
};

}  // namespace deftest
