// Unpacks fuzz input into an exact page-size buffer: the decoder must stay
// inside it and report damage. The first two bytes pick the page size, 1 to
// 32767 (every inner page size a packed level can have); the rest is the
// packed record. What unpacks must pack and unpack again to the same bytes,
// and a page packed the way the packed level packs it (only when shorter)
// must unpack to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/storage/record_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1 << 17)) return 0;
    const int capacity = 1 + ((data[0] | (data[1] << 8)) & 0x7FFF) % 32767;
    data += 2;
    size -= 2;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity));
    int n = 0;
    int rc = LzwDecode(data, static_cast<int>(size), out.data(), capacity, &n);
    if (rc == kPackOk) {
        if (n < 0 || n > capacity) std::abort();
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(n) * 2 + 16);
        int m = 0;
        if (LzwEncode(out.data(), n, packed.data(), static_cast<int>(packed.size()), &m) != kPackOk)
            std::abort();
        std::vector<std::uint8_t> back(static_cast<std::size_t>(n));
        int k = 0;
        if (LzwDecode(packed.data(), m, back.data(), n, &k) != kPackOk || k != n ||
            (n && std::memcmp(back.data(), out.data(), static_cast<std::size_t>(n)) != 0))
            std::abort();
    }
    // The input's bytes as a page of `capacity` bytes (repeated to fill it).
    if (size == 0) return 0;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = data[i % size];
    std::vector<std::uint8_t> packed(page.size());
    int m = 0;
    if (LzwEncode(page.data(), capacity, packed.data(), capacity - 1, &m) != kPackOk) return 0;
    if (m >= capacity) std::abort();
    std::vector<std::uint8_t> back(page.size());
    int k = 0;
    if (LzwDecode(packed.data(), m, back.data(), capacity, &k) != kPackOk || k != capacity ||
        std::memcmp(back.data(), page.data(), page.size()) != 0)
        std::abort();
    return 0;
}
