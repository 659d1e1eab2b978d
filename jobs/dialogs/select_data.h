// SELECT DATA (statement code 37): asks the user which elements of sets
// and of variables' dimension sets a program works on.
//
// Statement: [37][n][item]...: an item 0 is passed over, -set asks for the
// members of that set, a variable (its alias chain followed to a record
// with data) asks for each of its dimension sets in turn.
//
// Each question is one output line, "Enter <name> (END to finish):"
// (language texts 112 and 113 round the set's name), and a wait for a typed
// line (suspend code 16). The answer: LIST writes the set's members (the
// pick list of jobs/choosers/list_chooser.h) and asks again; END ends the statement with error 1;
// anything else is compiled as a selection of the set's members ("*", "all", or elements and ranges
// in parentheses) and run. An answer that does not compile or run is reported nowhere: the question
// is written again.
//
// Errors (error word):
//
//   ERROR  MEANING
//   1      the answer END
//   514    a variable without a record with data in its alias chain
//   529    the statement runs past the code buffer
#pragma once

inline constexpr int kSuspendSelectData = 16;
inline constexpr int kErrSelectDataEnd = 1;

// The dispatcher's executor of code 37 and of resume code 16.
void JobSelectDataOrIndex(int argument);
