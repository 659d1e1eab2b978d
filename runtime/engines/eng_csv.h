// EngCsv: the network engine (slot 3, opcode 200): conversations, host-name
// lookups, dial-up, CGI input, the URL form encoding, fetch-to-file, and the
// string scrambler for short secrets kept in files or the registry.
//
// Operands in reading order (the first one listed lies at the stack
// pointer); ->p is an address operand that receives a word (the result, last
// unless listed first), ->buf the address of a language buffer (every write
// is cut to its room), "text" a StringOperand:
//
//   OP  OPERATION              OPERANDS (reading order)
//   0   CsvBeginConv           ->conversation (in/out), configuration, ->p
//   1   CsvConfSocket          ->configuration, port, address text, party
//                              text, name text, ->p
//   2   UnscrambleString       ->buf, scrambled text
//   3   CsvEndConv             ->size (in/out), ->buf, conversation, ->p
//   4   ScrambleString         ->buf (129 bytes), text
//   5   SockHostToDotted       ->p, host name text, ->buf
//   6   ReadCgiInput           size, ->buf, ->p
//   7   SockDottedToHost       ->p, dotted text, ->buf
//   8   RasNameCheck           mode, name text, ->p
//   9   RasDialEntry           mode, password text, user text, entry text,
//                              ->p (the connection)
//   10  RasHangUpWait          connection, ->p
//   11  RasEntryList           ->buf, ->p (the count)
//   12  RasConnState           connection, ->p
//   13  RasStateText           size, ->buf, state
//   14  LoadRasApi             ->p (the module's handle or 0)
//   15  UnloadRasApi           -
//   16  CsvRecvConvData        mode, ->size (in/out), ->buf, conversation, ->p
//   17  ConManReadConfig       ->configuration, name text, ->p
//   18  SockCleanup            ->p (0)
//   19  -                      - (consumes nothing)
//   20  ConManSetTimeOuts      retries, send, receive, listen time-out (s),
//                              configuration
//   21  CsvSendConvData        ->size (in/out), ->buf, conversation, ->p
//   22  ConManWriteConfig      name text, ->p
//   23  UrlDecode              ->buf (decoded in place)
//   24  UrlEncode              ->buf, ->target buf (0: in place), limit
//   25  FetchUrlToFile         ->p, file name text, method, URL text
//
// An operation above 25 consumes nothing. Conversations are the network
// client's handles, passed as they are (a stale one is refused with 9); a
// size is cut to its buffer's room before anything moves. A text that must
// be edited in place (23, 24) is a buffer, not a StringOperand, and must end
// within it (else error 532).
//
// Scrambled form (ScrambleString): 128 bytes and a NUL. The text (n bytes,
// n < 128) and 127 - n filler bytes from 48-126 are XORed, position by
// position, with a built-in 127-character key whose bytes all have their
// top bit set; bytes 0-62 are the first 63 results, byte 63 is n, bytes
// 64-127 the other 64. The filler comes from a generator seeded once from
// the system's source of randomness, so two scramblings of a text differ.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of ScrambleString and UnscrambleString.
enum ScrambleResult : int {
    kScrambleOk = 0,
    kScrambleTooLong = 1,       // 128 characters or more: the target is " "
    kScrambleHoldsNul = 2,      // empty, or a byte would scramble to NUL: the target is ""
    kScrambleNotScrambled = 3,  // not 128 bytes: the target is ""
};

inline constexpr std::size_t kScrambledBytes = 128;

// Scrambles the text's `length` bytes (up to a NUL among them) into target
// (kScrambledBytes + 1 bytes).
int ScrambleString(const char* text, std::size_t length, char* target);
// Unscrambles a scrambled text of `length` bytes into target (128 bytes):
// the text, its length clamped to 127.
int UnscrambleString(const char* scrambled, std::size_t length, char* target);

// The conversation operations (0, 1, 3, 5, 7, 16, 17, 18, 20, 21, 22) on an
// operand area; any other code consumes nothing.
std::uint32_t ConvLibraryCall(std::uint32_t code, std::uint32_t sp);

std::uint32_t EngCsv(std::uint32_t operation, std::uint32_t sp);
// Stores EngCsv in its engine slot.
void InstallEngCsv();
