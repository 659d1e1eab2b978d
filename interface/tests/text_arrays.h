// One-dimensional text array variables of the current runtime, as the list
// functions read and write them: `n` elements of `width` characters at value
// word `at`, each element (width - 1) / 4 + 1 words padded with NULs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/core/runtime_state.h"
#include "runtime/tests/assembler.h"

namespace itest {

class TextArrays {
  public:
    // The array's symbol index.
    std::uint32_t Array(const char* name, int n, int width, std::int32_t at) {
        return syms_.Variable(name,
                              {.size = n * Words(width), .data = at, .type = width, .dims = {-n}});
    }
    void SetElement(std::int32_t at, int width, int i, const std::string& text) {
        std::uint8_t* p = ElementAt(at, width, i);
        std::memset(p, 0, static_cast<std::size_t>(Words(width) * 4));
        std::memcpy(p, text.data(),
                    std::min<std::size_t>(text.size(), static_cast<std::size_t>(width)));
    }
    std::string Element(std::int32_t at, int width, int i) {
        const char* p = reinterpret_cast<const char*>(ElementAt(at, width, i));
        return std::string(p, strnlen(p, static_cast<std::size_t>(width)));
    }

  protected:
    rtasm::Symbols syms_;

  private:
    static int Words(int width) { return (width - 1) / 4 + 1; }
    static std::uint8_t* ElementAt(std::int32_t at, int width, int i) {
        Runtime& rt = Rt();
        return rt.arena.At(rt.values.Offset(static_cast<std::uint32_t>(at + i * Words(width))),
                           static_cast<std::uint32_t>(Words(width) * 4));
    }
};

}  // namespace itest
