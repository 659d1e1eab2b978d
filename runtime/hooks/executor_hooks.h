// The runtime's calls into the statement executors: the set labels and
// option operands of the operand access, the equation solver, the file
// loop, the interactive choices the interpreter waits on and the opening of
// a FILE definition's store. The program installs the executors' functions
// (runtime/hooks/hook.h); until then each of these gives error 533.
//
// An interactive choice sets the runtime's suspend code while it waits for
// the user; the interpreter returns then and re-enters the same call on
// resumption.
#pragma once

#include <cstdint>

#include "runtime/hooks/hook.h"

struct ExecutorHooks {
    // Appends to the line buffer the label of the set element that `value`
    // chooses, in a field of `width`; decimals is the type record's word 2
    // (the set's symbol index).
    Hook<void(std::int32_t decimals, double value, int width)> WriteSetElementLabel;
    // Points the operand pointer at `at`, fetches that operand into the
    // accumulator, clears errors below 5 and gives the code index after it.
    Hook<std::uint32_t(std::uint32_t at)> FetchOperandAt;
    // Runs the iterative equation solver of the current procedure.
    Hook<void()> SolveEquations;
    // Enters or advances a loop over the file names that match a pattern:
    // the loop statement is the one at the statement pointer.
    Hook<int()> JobStepFileLoop;

    // Typed value entry into a field list; the entered value word (suspend
    // code 27 while it waits).
    Hook<std::int32_t(std::int32_t layout, std::int32_t flags, std::int32_t fields,
                      std::int32_t none)>
        EntReadValues;
    // The choice of a symbol of `kind`; the operand bytes it consumed from
    // the stack at `sp` (an arena offset); suspend code 29 while it waits.
    Hook<int(std::uint32_t sp, int kind, std::uint32_t code_position)> EntPickSymbol;
    // The choice of a file by a name pattern: the name is left in the line
    // buffer (line_length characters); suspend code 34 while it waits;
    // errors 505 and 2.
    Hook<void(const char* pattern, int length)> EntPickFile;
    // The choice of a line of a text file, left in the line buffer; suspend
    // code 35 while it waits; errors 755 and 506.
    Hook<void(const char* name, int length)> EntPickFromFile;
    // The choice of members of a set; suspend code 36 while it waits.
    Hook<void(std::uint32_t set, int kind)> EntPickSetMembers;

    // Opens the store bound to a FILE definition (mode 1 create, else open;
    // the file's name is in the line buffer); errors 702 to 705 and 713.
    Hook<void(int mode, std::uint32_t file)> JobOpenDefinedFile;
};

extern ExecutorHooks ExecutorCalls;
