/*
 * Reads and writes single fields of a compiled record, with the width in the RecField choosing how
 * many bytes are touched. The range is checked by assert alone, which a build with NDEBUG drops,
 * so the caller's length check must come first.
 */
#include "interface/controls/control_records.h"

#include <cassert>

#include "host/base/byte_order.h"

std::uint32_t RecGet(std::span<const std::uint8_t> record, RecField field) {
    assert(field.offset + field.width <= record.size());
    const std::uint8_t* at = record.data() + field.offset;
    switch (field.width) {
        case 1:
            return *at;
        case 2:
            return le::Get16(at);
        default:
            return le::Get32(at);
    }
}

std::int32_t RecGetSigned(std::span<const std::uint8_t> record, RecField field) {
    // The raw value comes back zero-extended; the casts below then take the sign from the field's
    // own top bit.
    const std::uint32_t v = RecGet(record, field);
    switch (field.width) {
        case 1:
            return static_cast<std::int8_t>(v);
        case 2:
            return static_cast<std::int16_t>(v);
        default:
            return static_cast<std::int32_t>(v);
    }
}

void RecPut(std::span<std::uint8_t> record, RecField field, std::uint32_t value) {
    assert(field.offset + field.width <= record.size());
    std::uint8_t* at = record.data() + field.offset;
    switch (field.width) {
        case 1:
            *at = static_cast<std::uint8_t>(value);
            break;
        case 2:
            // Higher bits are dropped: -4 passed as a u32 is stored as FC FF.
            le::Put16(at, static_cast<std::uint16_t>(value));
            break;
        default:
            le::Put32(at, value);
            break;
    }
}
