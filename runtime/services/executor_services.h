// Services of the statement executors that the runtime core calls. They are
// defined by the executors; until they are built, a program that links a
// caller supplies them itself (the tests give small doubles for exactly the
// calls they need).
#pragma once

#include <cstdint>

// Appends to the line buffer the label of the set element that `value`
// chooses, in a field of `width`; decimals is the type record's word 2 (the
// set's symbol index).
void WriteSetElementLabel(std::int32_t decimals, double value, int width);

// Points the operand pointer at `at`, fetches that operand into the
// accumulator, clears errors below 5 and gives the code index after it.
std::uint32_t FetchOperandAt(std::uint32_t at);

// Runs the iterative equation solver of the current procedure.
void SolveEquations();

// Enters or advances a loop over the file names that match a pattern: the
// loop statement is the one at the statement pointer.
int JobStepFileLoop();

// ---- Interactive choices the interpreter waits on (runtime/vm/vm.h) ----
// Each sets the runtime's suspend code while it waits for the user; the
// interpreter returns then and re-enters the same call on resumption.

// Typed value entry into a field list; the entered value word (suspend code
// 27 while it waits).
std::int32_t EntReadValues(std::int32_t layout, std::int32_t flags, std::int32_t fields,
                           std::int32_t none);
// The choice of a symbol of `kind`; the operand bytes it consumed from the
// stack at `sp` (an arena offset); suspend code 29 while it waits.
int EntPickSymbol(std::uint32_t sp, int kind, std::uint32_t code_position);
// The choice of a file by a name pattern: the name is left in the line
// buffer (line_length characters); suspend code 34 while it waits; errors
// 505 and 2.
void EntPickFile(const char* pattern, int length);
// The choice of a line of a text file, left in the line buffer; suspend code
// 35 while it waits; errors 755 and 506.
void EntPickFromFile(const char* name, int length);
// The choice of members of a set; suspend code 36 while it waits.
void EntPickSetMembers(std::uint32_t set, int kind);

// Opens the store bound to a FILE definition (mode 1 create, else open; the
// file's name is in the line buffer); errors 702 to 705 and 713.
void JobOpenDefinedFile(int mode, std::uint32_t file);
