// What the engine fuzz targets share: the input read as bytes, and operand
// blocks made of it, each operand a word from a pool of live values (handles
// made so far, addresses of result cells, buffers and refs), a small number,
// four raw bytes, or a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/base/byte_order.h"

namespace enginefuzz {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    std::uint32_t Raw() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

inline std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> ws) {
    std::vector<std::uint8_t> b(ws.size() * 4);
    std::size_t i = 0;
    for (std::uint32_t w : ws)
        le::Put32(b.data() + 4 * i++, w);
    return b;
}

// `count` operands from the input; texts are empty when `no_texts` (an
// operation that would take one as a file name).
inline std::vector<std::uint8_t> Operands(Input& in, int count,
                                          const std::vector<std::uint32_t>& pool, bool no_texts) {
    std::vector<std::uint8_t> block;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t tag = in.Byte();
        std::uint32_t w = 0;
        switch (tag % 4) {
            case 0:
                w = pool[in.Byte() % pool.size()];
                break;
            case 1:
                w = static_cast<std::uint32_t>(static_cast<std::int32_t>(in.Byte()) - 16);
                break;
            case 2:
                w = in.Raw();
                break;
            default: {
                const std::uint32_t n = no_texts ? 0 : in.Byte() % 32;
                std::uint8_t head[4];
                le::Put32(head, n);
                block.insert(block.end(), head, head + 4);
                for (std::uint32_t k = 0; k < n; ++k)
                    block.push_back(static_cast<std::uint8_t>(in.Byte() | 1));
                block.push_back(0);
                continue;
            }
        }
        std::uint8_t b[4];
        le::Put32(b, w);
        block.insert(block.end(), b, b + 4);
    }
    return block;
}

}  // namespace enginefuzz
