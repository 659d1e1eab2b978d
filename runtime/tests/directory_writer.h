// Writes name lists, raw bytes and object records into a session's
// definition directory, as the definition compiler lays them out
// (runtime/segments/segment_slots.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/session/session.h"

namespace segdir {

struct Entry {
    std::string name;
    std::uint16_t field = 0;
    std::uint8_t byte = 0;
    std::uint16_t text = 0;
};

// Writes into a session's definition directory.
class DirectoryWriter {
  public:
    explicit DirectoryWriter(SessionRecord* s) : t_(s->tables) {}
    explicit DirectoryWriter(SegTables& t) : t_(t) {}

    std::uint8_t* Bytes() { return t_.rt->arena.At(t_.directory, t_.directory_capacity); }

    // Appends a name list for `selector`; `long_count` writes 0 and a 16-bit
    // count. Gives the list's directory offset.
    std::uint32_t List(int selector, const std::vector<Entry>& entries, bool long_count = false) {
        const std::uint32_t at = t_.directory_used;
        std::vector<std::uint8_t> b;
        if (long_count || entries.size() > 255) {
            b.push_back(0);
            b.push_back(static_cast<std::uint8_t>(entries.size()));
            b.push_back(static_cast<std::uint8_t>(entries.size() >> 8));
        } else {
            b.push_back(static_cast<std::uint8_t>(entries.size()));
        }
        for (const Entry& e : entries) {
            b.push_back(static_cast<std::uint8_t>(1 + e.name.size() + 1 + 5));
            b.insert(b.end(), e.name.begin(), e.name.end());
            b.push_back(0);
            b.push_back(static_cast<std::uint8_t>(e.field));
            b.push_back(static_cast<std::uint8_t>(e.field >> 8));
            b.push_back(e.byte);
            b.push_back(static_cast<std::uint8_t>(e.text));
            b.push_back(static_cast<std::uint8_t>(e.text >> 8));
        }
        Raw(b);
        le::Put32(Bytes() + selector, at);
        return at;
    }

    // Appends raw bytes; gives their offset.
    std::uint32_t Raw(const std::vector<std::uint8_t>& b) {
        const std::uint32_t at = t_.directory_used;
        std::memcpy(Bytes() + at, b.data(), b.size());
        t_.directory_used += static_cast<std::uint32_t>(b.size());
        return at;
    }

    // An object record and the object slot that points at it; gives the
    // slot's offset.
    std::uint16_t Object(const std::vector<std::uint8_t>& record) {
        const std::uint32_t object = Raw(record);
        std::vector<std::uint8_t> slot(4);
        le::Put32(slot.data(), object);
        return static_cast<std::uint16_t>(Raw(slot));
    }

  private:
    SegTables& t_;
};

}  // namespace segdir
