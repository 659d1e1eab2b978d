// Little-endian reads and writes of 16- and 32-bit words at a byte address.
// Every on-disk layout goes through these; nothing casts a struct over a
// buffer. REQUIRES: the caller has checked that the bytes lie inside its
// buffer.
#pragma once

#include <cstdint>

namespace le {

inline std::uint16_t Get16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t Get32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::int32_t GetS32(const void* p) {
    return static_cast<std::int32_t>(Get32(p));
}
inline std::int16_t GetS16(const void* p) {
    return static_cast<std::int16_t>(Get16(p));
}

inline void Put16(void* p, std::uint16_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(void* p, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
    b[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace le
