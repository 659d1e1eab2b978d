// Reply lines of an input file as session events, and replies to a prompt.
// Every function works on the current Runtime (REQUIRES: one is).
//
// A reply line's first two characters c1 c2 (events are kind x 256 +
// character; the kinds are the runtime's key kinds):
//
//   REPLY         EVENT
//   (empty)       4096 (Enter)
//   n, nn         (n + 30) x 256 for n 1..20 (session commands), else 0
//   a letter      256 x its entry of the letter table (s: the console window
//                 is cleared and the event is 0); a digit d after it: the
//                 key d times in all
//   !             4096
//   #c            c + 256 (the character c typed)
//   @ letter      256 x its entry of the second table
//   ?             0, the notation (texts 66 to 88) written to the output
//   other         0
//   end of input  4608
#pragma once

#include <cstdint>

inline constexpr std::int32_t kEventEnter = 4096;
inline constexpr std::int32_t kEventEndOfInput = 4608;
inline constexpr int kReplyBytes = 118;  // a longer reply is cut

// The event of a reply line beginning with c1, c2 (c2 0 for a reply of one
// character). A letter with a digit sets the repeat count.
std::int32_t PpKeyCode(int c1, int c2);

// One reply as an event, into the event word: the last event again while
// the repeat count lasts; else the next line of the input file (echoed to
// the output while echoing is on), or, without one, the prompt written to
// the output and a line of the reply stream (standard input unless one was
// set). At the end of the input file, input-file mode ends.
void PpPromptReply(const char* prompt, int length);
