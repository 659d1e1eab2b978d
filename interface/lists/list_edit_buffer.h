// The edit buffer of the list sources whose items are copies (record
// lists, array grids): an item's text being edited, at most `cap` bytes,
// with the flag that it differs from what is stored.
#pragma once

#include <cstddef>
#include <string>

struct LsrcEditBuffer {
    std::string text;
    bool loaded = false;
    bool changed = false;

    // The insert or delete of Edit on the loaded text; nullptr when it does
    // not fit 0..length or the buffer's bytes.
    char* Apply(int delta, int position, std::size_t cap) {
        if (position < 0 || static_cast<std::size_t>(position) > text.size()) return nullptr;
        const auto at = static_cast<std::size_t>(position);
        if (delta > 0) {
            if (text.size() + static_cast<std::size_t>(delta) > cap) return nullptr;
            text.insert(at, static_cast<std::size_t>(delta), ' ');
        } else if (delta < 0) {
            if (at + static_cast<std::size_t>(-delta) > text.size()) return nullptr;
            text.erase(at, static_cast<std::size_t>(-delta));
        }
        text.reserve(cap + 1);
        return text.data() + at;
    }
    void Drop() {
        text.clear();
        loaded = changed = false;
    }
};
