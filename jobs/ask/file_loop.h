// DO FILES "pattern" [INTO variable] ... END: a loop over the names of the
// files that match a pattern.
//
//   [29][chain][exit][1][body][variable or 0][pattern text operand] body [50]
//
// Word 4 is the code index of the body's first statement. Each loop keeps
// the names it found when it began, so that loops nested in it (or any
// other search) do not disturb its own.
//
// Errors (error word):
//
//   ERROR  MEANING
//   529    a word outside the code buffer
//   532    the loop's variable does not hold text
//   542    the pattern does not fit the line buffer
#pragma once

// The runtime's file-loop step (ExecutorHooks::JobStepFileLoop), the
// statement pointer on the loop's header (entering it) or on its END
// (the next name). With a name, its full path goes to the variable and the
// body runs; with none left the loop is left. Gives 1 when the body runs,
// else 0.
int JobStepFileLoop();
