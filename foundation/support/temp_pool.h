// The per-thread temporary pool that holds the results of the string
// built-ins. Results are never freed: a caller uses one at once and forgets
// it. Each thread has its own 8192-byte area and cursor:
//
//   request of n characters -> n + 1 bytes (room for the NUL)
//   n + 1 > 8192             -> nullptr
//   cursor + n + 1 <= 8192   -> the bytes at the cursor; cursor += n + 1
//   otherwise                -> the area wraps: the bytes at 0; cursor = n + 1
//
// A result stays intact until the same thread's later requests wrap round
// over it; other threads never touch it.
#pragma once

#include <cstddef>

inline constexpr std::size_t kTempPoolSize = 8192;

// Room for n characters and a NUL in the calling thread's pool, or nullptr
// when n + 1 exceeds the pool (or n is negative).
char* TempAlloc(int n);
