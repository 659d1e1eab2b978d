// Unpacks fuzz input into an exact page-size buffer: the decoder must stay
// inside it and report damage. What unpacks must pack and unpack again to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/storage/record_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const int capacity = 1024;
    std::vector<std::uint8_t> out(capacity);
    int n = 0;
    int rc = LzwDecode(data, static_cast<int>(size), out.data(), capacity, &n);
    if (rc != kPackOk) return 0;
    if (n < 0 || n > capacity) std::abort();
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(n) * 2 + 16);
    int m = 0;
    if (LzwEncode(out.data(), n, packed.data(), static_cast<int>(packed.size()), &m) != kPackOk)
        std::abort();
    std::vector<std::uint8_t> back(static_cast<std::size_t>(n));
    int k = 0;
    if (LzwDecode(packed.data(), m, back.data(), n, &k) != kPackOk || k != n ||
        (n && std::memcmp(back.data(), out.data(), n) != 0))
        std::abort();
    return 0;
}
