// Key n of a key set as text: the one way search code reads a set's keys by
// number (the storage module has no such call yet).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/storage/key_set.h"

namespace search {

// Copies the key bytes of record n (1-based) into *text, as stored; false,
// *text left alone, when set is null or n is out of range.
inline bool KeySetKeyText(KeySet* set, std::uint32_t n, std::string* text) {
    int length = 0;
    const std::uint8_t* key = KeySetGet(set, n, &length);
    if (key == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(key),
                 length > 0 ? static_cast<std::size_t>(length) : 0);
    return true;
}

// The same as a value: empty when set is null or n is out of range.
inline std::string KeySetKeyText(KeySet* set, std::uint32_t n) {
    std::string text;
    KeySetKeyText(set, n, &text);
    return text;
}

}  // namespace search
