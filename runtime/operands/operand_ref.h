// The parsed form of one operand, shared by the operand access, value
// formatting and procedure calls.
#pragma once

#include <cstdint>

struct OperandRef {
    std::int32_t kind = 0;
    std::int32_t type = 0;  // type code (operand.h)
    std::int32_t size = 8;  // element size in bytes (a display width)
    std::int32_t decimals = 0;
    bool in_place = false;      // a literal or a computed value, not storage
    std::int32_t storage = 0;   // var_storage.h numbering
    std::int64_t base = 0;      // word of the data in its storage
    std::int64_t offset = 0;    // element offset in words
    std::int64_t limit = -1;    // value-area data ends before this word; -1 none
    std::uint32_t symbol = 0;   // a variable's record that holds its data
    std::uint32_t literal = 0;  // code index of a literal's value words
    std::int32_t computed = 0;  // the value of kinds 6 and 7
    std::uint32_t next = 0;     // code index after the operand
};

// Reads the operand at code index `at`. With `resolve` its data is found
// (paged in when it can be) and its element offset computed from the
// odometer. false with the error word set; ref->next is then the index to
// go on at.
bool ParseOperand(std::uint32_t at, bool resolve, OperandRef* ref);

// True for operands that name storage a value can be stored into.
inline bool IsStorable(const OperandRef& r) {
    return !r.in_place;
}
