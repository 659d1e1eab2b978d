// A session for the benchmarks that type programs into the real command
// loop: a runtime of its own with its areas, the shipped description (built
// from PEL_PAK_TEXT), a console without a display for the loop's reports,
// and the compilers of statements and definitions in the loop's hooks. The
// layers above add their own (the statement dispatcher, executors).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/command/command_hooks.h"
#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/fuzz/fuzz_description.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/statements/definition_store.h"
#include "compiler/statements/statement_syntax.h"
#include "compiler/tests/test_console.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/session/session.h"

namespace cmptest {

class TypedSession {
  public:
    // The areas' sizes in words; the arena holds them all.
    TypedSession(std::size_t arena_bytes, std::uint32_t symbol_words, std::uint32_t value_words,
                 std::uint32_t code_words)
        : rt_(arena_bytes) {
        previous_ = RtSetCurrent(&rt_);
        if (!MakeWordArea(rt_.arena, symbol_words, &rt_.symbols) ||
            !MakeWordArea(rt_.arena, value_words, &rt_.values) ||
            !MakeWordArea(rt_.arena, code_words, &rt_.code)) {
            std::fprintf(stderr, "typed session: no room for the areas\n");
            std::exit(1);
        }
        rt_.symbols.used = 24;  // the reserved header words
        rt_.values.used = 11;
        rt_.emit_index = 20;
        FuzzDescription();
        console_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        CommandCalls.CmpAssignment = CmpAssignment;
        CommandCalls.CompileStatementBySyntax = CompileStatementBySyntax;
        CommandCalls.StoreCompiledDefinition = StoreCompiledDefinition;
        SessSetInterfaceMode(0);
    }
    ~TypedSession() { RtSetCurrent(previous_); }
    TypedSession(const TypedSession&) = delete;
    TypedSession& operator=(const TypedSession&) = delete;

    Runtime& rt() { return rt_; }

  protected:
    Runtime rt_;
    Runtime* previous_ = nullptr;
    TestConsole console_;
};

}  // namespace cmptest
