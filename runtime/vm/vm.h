// The bytecode interpreter: VmRun evaluates the byte-coded expression of the
// statement at the statement pointer (code word 0 the statement code, the
// bytes from word 1 on) on its own operand stack, up to the end opcode 120.
//
// Operand stack: 1000 bytes of the value area just above its used words (the
// base is kept in Runtime::vm), the stack pointer starting at the top and
// growing down. Every push and pop is checked against both ends (error 530).
//
//   OPERAND          BYTES  CONTENT
//   word             4      integer, flag, symbol, arena address, storage
//   real             8      a double
//   text             n + 5  u32 length n, the characters, a NUL (the
//                           engines' StringOperand)
//   reference        12     from the top: element index, base word, storage
//                           (0 value area, 1-62 file unit, 63 symbol table)
//
// Binary operations take the second from the top as their left operand and
// the top as their right one; a store takes its value from the top and the
// value-area index below it. Every address language code sees (opcodes 58
// and 101 with n = 0, 129, 151, 174, 176) is an arena offset, checked on use.
//
// Code: after the opcode byte, each opcode reads the operand its row in
// runtime/vm/opcodes.h names ("word" is 4 bytes little-endian, "byte" one
// byte). Opcode 99's word is the distance back from after that word to the
// first byte of the loop body. Opcode 209 steps past its word. An operation
// reads its code operand before it can fail, so that the error exit starts
// at the next opcode.
//
// Error exit: an operation that sets the error word (other than 555) skips
// the rest of the expression by an opcode-length table (Runtime's
// opcode_lengths, the language description's, else kVmOpcodeLengths), never
// past the code buffer's end. The statement pointer then names the word
// after the end opcode. A start (153) or a key delivery (154) after which
// another session is current leaves the same way, without an error: the
// rest of the expression belongs to the session that ran it.
//
// Error word values set here:
//
//   ERROR  MEANING
//   169    subscript frames nested deeper than kVmMaxFrames
//   527    a symbol's alias chain ends without storage
//   529    an address outside its memory, or code that runs off the buffer
//   530    the operand stack over- or underruns (or has no room)
//   538    a math domain error while the math-error option is on
//   555    an invalid opcode (210, or above 226)
//   558    a subscript out of range (with a message line each)
//   578    a text that is not an element of the set (opcode 156)
//
// The session opcodes leave the sessions' errors: 576 and 577 from a start
// (153), 579 from keys to a session not in the table (154); a symbol word of
// another slot (159) outside that slot's symbol table gives 529.
#pragma once

#include <cstdint>

#include "runtime/vm/opcodes.h"

inline constexpr std::uint32_t kVmStackBytes = 1000;

inline constexpr int kErrSubscriptRange = 558;
inline constexpr int kErrBadOpcode = 555;
inline constexpr int kErrNotElement = 578;

// Resume codes (Runtime::suspend_code) of the waiting operations.
inline constexpr int kResumeValues = 27;
inline constexpr int kResumeSymbol = 29;
inline constexpr int kResumeFile = 34;
inline constexpr int kResumeLine = 35;
inline constexpr int kResumeMembers = 36;

// Runs (suspend code 0) or resumes the expression of the current statement;
// gives the stack pointer (an arena offset) where it stopped.
std::uint32_t VmRun();

// x to the power y by the language's rules: x < 0 needs an integral y, and
// 0 needs y > 0; otherwise a domain error (538 while the math-error option is
// on) and 0.
double VmPower(double x, double y);

// Checks the subscripts of `symbol` lying at `subscripts` (an arena offset:
// the last dimension's first) against its dimensions; each one out of range
// writes a message line, then error 558 is set.
void VmSubscriptCheck(std::uint32_t symbol, std::uint32_t subscripts);
