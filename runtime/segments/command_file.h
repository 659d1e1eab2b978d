// Two statement routines beside the segment store: running a command file
// with its output redirected, and writing a page of text from a layout.
#pragma once

#include <cstdint>

inline constexpr int kErrCommandInput = 746;
inline constexpr int kErrCommandOutput = 747;

// Executor of the command-file statement. Operands at the operand pointer:
//
//   WORD(S)     OPERAND
//   1           keep-program flag (0: the program is reset first)
//   text        the input file name, a text operand (runtime/vm/job_codes.h):
//               n > 0 and n bytes in the words after it, or 0 and a text
//               variable's symbol index; then its closing zero word
//   1 or text   the output: 0 the auxiliary stream (none), -2 standard
//               output continuing the current line, another negative
//               standard output on a new line, or a file name operand
//               (created afresh)
//
// The input is opened for reading only (error 746), an output file "w+"
// (error 747). The command processor reads the file's lines to its end;
// afterwards the output goes where it went before, an output file is
// closed, and the operand pointer lies after the operands; without the keep
// flag it lies on an end-of-block word (50) at the emit index instead, with
// the statement pointer before it, so that the run ends there.
void RunCommandFile();
