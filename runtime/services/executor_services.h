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
