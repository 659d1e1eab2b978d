// The base interface library's source files (interface/library/) as line
// input hands their lines on, for tests that type them into the command
// loop.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace libtest {

// The lines of the library file `name`, each with its comment (";*") cut
// off.
inline std::vector<std::string> SourceLines(const std::string& name) {
    std::ifstream in(std::string(PEL_INTERFACE_LIBRARY) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t comment = line.find(";*");
        if (comment != std::string::npos) line.erase(comment);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace libtest
