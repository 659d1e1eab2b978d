#pragma once

#include <cstdint>

inline constexpr int kMaxMarks = 11;

// A mark: its name and the workspace's extents when it was set.
struct SegMark {
    std::uint32_t name = 0;     // PackedName
    std::uint32_t code = 0;     // code emit position
    std::uint32_t symbols = 0;  // symbol-table used words
    std::uint32_t values = 0;   // value-area used words
};
struct SegMarks {
    int count = 0;
    SegMark mark[kMaxMarks];
};
