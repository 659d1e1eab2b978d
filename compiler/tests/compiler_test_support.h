// What the compiler's tests share: a runtime made current for a test, a
// file's whole text, and counted words read back as text.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/runtime_state.h"

namespace cmptest {

// A runtime that is current while it lives.
class CurrentRuntime {
  public:
    CurrentRuntime() : previous_(RtSetCurrent(&rt_)) {}
    ~CurrentRuntime() { RtSetCurrent(previous_); }
    CurrentRuntime(const CurrentRuntime&) = delete;
    CurrentRuntime& operator=(const CurrentRuntime&) = delete;
    Runtime& rt() { return rt_; }

  private:
    Runtime rt_{1 << 16};
    Runtime* previous_;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of `count` counted words (word 0 the byte length); "<none>" when
// fewer than two were given.
inline std::string Unpack(const std::int32_t* words, int count) {
    if (count < 2) return "<none>";
    std::string s;
    for (int i = 0; i < words[0]; ++i)
        s += static_cast<char>(static_cast<std::uint32_t>(words[1 + i / 4]) >> (8 * (i % 4)));
    return s;
}

}  // namespace cmptest
