// The command loop's calls into what it dispatches to and does not contain:
// the statement dispatcher of the layer above (jobs/), and the compilers of
// statements, expressions and definitions. The program installs each one
// built (apps/pelinar/main.cpp); a class whose compiler or executor is not
// installed gives error 533 ("This statement is not available."), the
// Hook's answer without a stand-in (runtime/hooks/hook.h).
#pragma once

#include <cstdint>

#include "runtime/hooks/hook.h"

struct CommandHooks {
    // ---- The statement dispatcher ----

    // Runs the code buffer's statements from the statement after the
    // runtime's statement pointer; may suspend (SuspendCode) and is then
    // re-entered the same way.
    Hook<void()> StmtRun;

    // ---- Compilers ----

    // Compiles the rest of the statement by syntax number `syntax` (its
    // entry of the statement syntax table; 0: the empty entry) behind the
    // code word at the emit index.
    Hook<void(int syntax)> CompileStatementBySyntax;
    // Compiles the statement by syntax string `syntax`.
    Hook<void(int syntax)> CmpStatement;
    // Compiles an assignment or a condition from the scan position as a
    // byte-code record.
    Hook<void()> CmpAssignment;
    // Compiles the line as the body expression of the procedure defined last.
    Hook<void()> CompileBodyExpression;
    // Stores the definition just compiled (class 1).
    Hook<void()> StoreCompiledDefinition;
    // Compiles a DEFINE line of `kind` (the statement code, or code + 9 for
    // an array-database file); continues a DEFINE block on a resume.
    Hook<void(int kind)> DefCompile;
    // Compiles a text-mode menu or window definition line.
    Hook<void(int syntax)> TwdCompile;
    // 61440 when a loaded segment's operation template matches the line
    // from the scan position (the override syntax then set), else 0.
    // Stand-in: no template matches.
    Hook<std::int32_t(int* override_syntax)> CpMatchTemplateCommand{
        [](int*) -> std::int32_t { return 0; }};
};

extern CommandHooks CommandCalls;
