// Control records written byte by byte as the constructors read them, until
// screens are compiled from source: a record of a type's length, zeroed,
// with the type byte and the given fields (by the type's record table).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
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

// A pulldown-menu definition: each entry a caption (its mnemonic position,
// 0 none), the start of its WHEN list, extra flags (2 separator, 4 check
// mark, 64 disabled), an accelerator text and its submenu. Entries without
// a submenu are command items; the bar's entries are flagged 16.
struct MenuEntry {
    std::string caption;
    int mnemonic = 0;
    int when = 0;
    int flags = 0;
    std::string accelerator = {};
    std::vector<MenuEntry> children = {};
};

inline int PutMenuList(Bytes* b, const std::vector<MenuEntry>& list, bool bar) {
    int first = 0;
    std::size_t next_at = 0;
    for (const MenuEntry& e : list) {
        const int at = static_cast<int>(b->size());
        if (first == 0)
            first = at;
        else
            le::Put16(&(*b)[next_at], static_cast<std::uint16_t>(at));
        const int flags = e.flags | (e.children.empty() ? 1 : 0) | (bar ? 16 : 0) |
                          (e.accelerator.empty() ? 0 : 8);
        b->push_back(static_cast<std::uint8_t>(flags));
        b->push_back(static_cast<std::uint8_t>(e.mnemonic));
        b->push_back(static_cast<std::uint8_t>(e.when));
        b->push_back(static_cast<std::uint8_t>(e.when >> 8));
        b->insert(b->end(), {0, 0, static_cast<std::uint8_t>(e.caption.size()), 0});
        b->insert(b->end(), e.caption.begin(), e.caption.end());
        if (!e.accelerator.empty()) {
            b->insert(b->end(), {static_cast<std::uint8_t>(e.accelerator.size()), 0});
            b->insert(b->end(), e.accelerator.begin(), e.accelerator.end());
        }
        next_at = static_cast<std::size_t>(at) + 4;
        if (!e.children.empty()) {
            const int child = PutMenuList(b, e.children, false);
            le::Put16(&(*b)[static_cast<std::size_t>(at) + 2], static_cast<std::uint16_t>(child));
        }
    }
    return first;
}

inline Bytes MenuDefinition(const std::vector<MenuEntry>& bar) {
    Bytes b{0, 0};
    PutMenuList(&b, bar, true);
    le::Put16(b.data(), static_cast<std::uint16_t>(b.size()));
    return b;
}

}  // namespace ctltest
