// NameTableFind: a counted table of names.
//
//   BYTE(S)   CONTENT
//   0         entry count; 0: the count is the 16-bit value at bytes 1-2
//   1 or 3..  entries: total length byte, the name, a NUL, the entry's data
#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/operands/operand.h"

std::size_t NameTableFind(const std::uint8_t* table, std::size_t size, const char* name,
                          int exact) {
    if (!table || !name || size == 0) return 0;
    std::size_t count = table[0];
    std::size_t at = 1;
    if (count == 0) {
        if (size < 3) return 0;
        count = le::Get16(table + 1);
        at = 3;
    }
    const std::size_t compared = std::strlen(name) + (exact ? 1 : 0);
    for (std::size_t i = 0; i < count && at < size; ++i) {
        const std::size_t length = table[at];
        if (length == 0 || at + length > size) return 0;
        const std::uint8_t* entry = table + at + 1;
        const std::size_t room = length - 1;
        const void* nul = std::memchr(entry, 0, room);
        if (nul && compared <= room && std::memcmp(entry, name, compared) == 0)
            return static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - table) + 1;
        at += length;
    }
    return 0;
}
