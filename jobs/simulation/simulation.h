// TIME, RATE and LEVEL: the simulation clock and its time-indexed tables
// (time_tables.h). Statements (words after the code word):
//
//   CODE  STATEMENT                           WORDS
//   48    TIME (step, start, end)             three operands, then two words
//                                             kept with the clock
//   46    RATE (table, target, ...)           pairs (table, variable), then a
//   47    LEVEL (table, values, ...)          0 word
//
// A table is a variable over a set whose TIME relation names the variable
// of its breakpoints; its first dimension is the time. RATE sets each target
// from its table at the current time; LEVEL stores each values variable into
// its table's rows at the current time, then ends the pass: at the end time
// (time + step / 2 >= end) a procedure returns, else the time grows by the
// step. The clock is the session's (jobs_state.h).
//
// Errors (error word):
//
//   ERROR  MEANING
//   517    LEVEL with a time step not above 0 (the clock would never end)
//   527    a table's set has no TIME relation with data, or a variable has
//          none
//   and the errors of the operands and of paging the data in
#pragma once

inline constexpr int kErrTimeStep = 517;

// The executors (jobs/dispatch/executors.h): SetTime for code 48; RateLevel
// with 0 RATE, 1 LEVEL, 2 a TIME procedure's next pass.
void JobSetTime(int argument);
void JobRateLevel(int mode);
