/*
 * Hands out consecutive pieces of a thread-local area, advancing a cursor and starting again at
 * offset 0 when a request does not fit.
 */
#include "foundation/support/temp_pool.h"

#include <cstdint>

namespace {

struct TempPool {
    char area[kTempPoolSize];
    std::uint32_t cursor = 0;  // bytes handed out since the area last restarted
};

thread_local TempPool t_pool;

}  // namespace

char* TempAlloc(int n) {
    // Widening n before adding 1 avoids overflow for INT_MAX.
    if (n < 0 || static_cast<std::size_t>(n) + 1 > kTempPoolSize) return nullptr;
    const std::uint32_t need = static_cast<std::uint32_t>(n) + 1;
    TempPool& pool = t_pool;
    if (pool.cursor + need > kTempPoolSize) pool.cursor = 0;
    char* p = pool.area + pool.cursor;
    pool.cursor += need;
    return p;
}
