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

// The solver of an EQUATIONS procedure (runtime/hooks/executor_hooks.h),
// called with the procedure current: its unknowns (symbol word 1) start
// from their values, and each equation of its chain is evaluated at trial
// values until the system is solved (jobs/simulation/solver.h). The
// unknowns keep the last values; the statement pointer is left on the
// chain's last link word, so that the END behind it returns. With SELECT
// SOLVER ON each evaluation writes a trace line (messages 107-109 head it).
// Math domain errors give 0 while it solves.
//
//   ERROR  MEANING
//   501    the session workspace has no room for the elimination's tables
//   515    not solved within 25 iterations
//   516    a pivot derivative is 0
//   527    the procedure names no unknowns of single reals
//   529    the chain does not hold one equation per unknown
//   and the errors of the equations, which end the solving
void SolveEquations();
