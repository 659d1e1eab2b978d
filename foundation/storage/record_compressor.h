// Record compressor: a Lempel-Ziv-Welch coder for page images.
//
// Packed stream: codes written least significant bit first into bytes (the
// first code's bit 0 is bit 0 of byte 0; the last byte is zero-padded).
//
//   CODE     MEANING
//   0..255   the single byte of that value
//   256      clear: the decoder empties its dictionary and reads 9-bit codes
//   257      end: the decoder stops (never written)
//   258      never used
//   259+k    the k-th dictionary string since the start or the last clear
//
// Width starts at 9 bits with limit 511; after the m-th code (m from 1, since
// the start or the last clear), when m + 258 exceeds the limit, the width
// grows by one and the limit becomes limit * 2 + 1. So the first 254 codes
// are 9 bits, the next 512 are 10 bits, and so on.
//
// Encoder and decoder share one limit: at most kLzwMaxStrings strings between
// clears. The decoder refuses a stream that defines more; the encoder, once
// its dictionary holds that many, writes one more code and then a clear, and
// starts a fresh dictionary. Inputs that never reach the limit (every page of
// 8 KB or less) pack without a clear, code for code as the original coder.
#pragma once

#include <cstdint>

// Result codes of the coder.
inline constexpr int kPackOk = 0;
inline constexpr int kPackNoRoom = 1;   // the output would not fit the buffer
inline constexpr int kPackDamaged = 2;  // the packed stream is not a valid stream

// Strings a dictionary holds between clears, in the encoder and the decoder.
inline constexpr int kLzwMaxStrings = 8192;

// Packs n bytes into `out` (capacity bytes). Gives kPackOk and the packed
// length, or kPackNoRoom (nothing useful in `out`): a caller that keeps only
// what packs smaller passes its input length less one. Twice the input length
// is always enough for inputs up to 32767 bytes.
[[nodiscard]] int LzwEncode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity,
                            int* out_length);

// Unpacks n bytes into `out` (capacity bytes), never writing past it. Gives
// kPackOk and the unpacked length, kPackNoRoom when the output would exceed
// the capacity, or kPackDamaged for an undefined code, code 258, or more than
// kLzwMaxStrings strings.
[[nodiscard]] int LzwDecode(const std::uint8_t* in, int n, std::uint8_t* out, int capacity,
                            int* out_length);

// Method 1 packs, every other method unpacks. Gives the coder's result code.
[[nodiscard]] int IfsPack(int method, const std::uint8_t* in, int n, std::uint8_t* out,
                          int capacity, int* out_length);
