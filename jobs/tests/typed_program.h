// Lines typed into the real command loop, as the session step hands them:
// compiled by the expression compiler and the statement parser, run by the
// statement dispatcher and the interpreter, with reports on a blank console.
#pragma once

#include <gtest/gtest.h>

#include "compiler/defs/def_segment.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/typed_lines.h"
#include "jobs/dispatch/stmt_run.h"

namespace jobtest {

class TypedProgram : public exprtest::TypedLines {
  protected:
    void SetUp() override {
        TypedLines::SetUp();
        ASSERT_TRUE(MakeWordArea(Rt().arena, 1024, &Rt().code));
        Rt().emit_index = 20;
        CommandCalls.CmpStatement = CmpStatement;
        CommandCalls.StmtRun = StmtRun;
        CompilerCalls.DefSplitPath = DefSplitPath;
    }
};

}  // namespace jobtest
