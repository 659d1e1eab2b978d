// Texts of a keyed text file (".Ifs") as the HTML utilities read them: each
// text's bytes appended to the store, and its offset and length under its
// name in the key set of root slot 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"

namespace htmltest {

inline void PutKeyedText(IfsStore* store, KeySet* set, const char* key, const std::string& text) {
    std::uint8_t prefix[8];
    const std::uint32_t at =
        text.empty() ? 0 : IfsAppendBytes(store, text.data(), static_cast<int>(text.size()));
    le::Put32(prefix, at);
    le::Put32(prefix + 4, static_cast<std::uint32_t>(text.size()));
    ASSERT_NE(KeySetAdd(set, key, static_cast<int>(std::strlen(key)), prefix), 0u);
}

}  // namespace htmltest
