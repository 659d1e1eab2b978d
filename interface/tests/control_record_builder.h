// Control records written byte by byte as the constructors read them, until
// screens are compiled from source: a record of a type's length, zeroed,
// with the type byte and the given fields (by the type's record table).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "host/base/byte_order.h"
#include "interface/controls/control_records.h"

namespace ctltest {

using Bytes = std::vector<std::uint8_t>;

struct Set {
    RecField field;
    std::int64_t value;
};

inline Bytes Record(int type, int length, std::initializer_list<Set> fields) {
    Bytes b(static_cast<std::size_t>(length), 0);
    b[0] = static_cast<std::uint8_t>(type);
    for (const Set& s : fields)
        RecPut(b, s.field, static_cast<std::uint32_t>(s.value));
    return b;
}

// A folders record with its tab block: each tab a caption (its mnemonic
// position first, 0 none) and the start of its WHEN list.
struct Tab {
    int mnemonic = 0;
    const char* text = "";
    int when = 0;
};
inline Bytes FoldersRecord(std::initializer_list<Set> fields, std::initializer_list<Tab> tabs) {
    Bytes block{0, static_cast<std::uint8_t>(tabs.size())};
    for (const Tab& t : tabs) {
        const std::size_t n = std::char_traits<char>::length(t.text);
        block.push_back(static_cast<std::uint8_t>(n + 1));
        block.push_back(static_cast<std::uint8_t>(t.mnemonic));
        block.insert(block.end(), t.text, t.text + n);
        block.push_back(static_cast<std::uint8_t>(t.when));
        block.push_back(static_cast<std::uint8_t>(t.when >> 8));
    }
    block[0] = static_cast<std::uint8_t>(block.size());
    Bytes b = Record(9, folders_record::kBlockLength.offset, fields);
    b.insert(b.end(), block.begin(), block.end());
    b.push_back(0);  // the padding byte behind the block
    return b;
}

}  // namespace ctltest
