// Shared bits of the storage tests: a fresh temporary directory per test and
// small readers of on-disk words.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "host/tests/temp_dir.h"

using TempDir = testfs::TempDir;

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& b, std::size_t off,
                                        int n) {
    std::vector<std::uint32_t> w;
    for (int i = 0; i < n; ++i)
        w.push_back(le::Get32(b.data() + off + 4 * i));
    return w;
}

// Makes the store `path` with one record list of the one record "x", and
// gives the file's bytes (empty when the store cannot be made).
inline std::vector<std::uint8_t> OneRecordStore(const std::string& path, IfsConfig* cfg) {
    IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    RecList* l = RecListCreate(s, 0);
    EXPECT_EQ(RecListInsert(l, "x", 1, nullptr), 0);
    EXPECT_EQ(RecListClose(l, nullptr), 0);
    EXPECT_EQ(IfsClose(s, nullptr), 0);
    return ReadAll(path);
}
