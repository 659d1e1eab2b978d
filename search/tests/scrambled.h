// Text in the scrambled engine file form ("engine2.dat"), for the tests
// that write one.
#pragma once

#include <cstddef>
#include <string>

#include "search/spec/engine_defs.h"

namespace spectest {

// Every line encoded, each ended by "\n".
inline std::string Scrambled(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        search::EngineLineEncode(line.data(), line.size());
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace spectest
