// The debugger output: each text one whole line on the standard error
// stream, whatever threads write at once; or kept for the test.
#include "host/files/debug_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/tests/temp_dir.h"

namespace {

TEST(DebugOutput, EachTextIsOneWholeLine) {
    testfs::TempDir dir;
    const std::string file = dir / "stderr";
    // Empties the stream's buffer while descriptor 2 still leads to the old target.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Redirects descriptor 2 for the whole process, so the output of all the threads lands in the
    // file.
    dup2(fileno(f), STDERR_FILENO);
    std::vector<std::thread> threads;
    // Each thread writes a letter of its own, 100 times and then a bar, so a mixed line gives
    // itself away.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                OutputDebugString((std::string(100, static_cast<char>('a' + t)) + "|").c_str());
        });
    for (auto& t : threads)
        t.join();
    OutputDebugString(nullptr);
    // Put back before the checks, so that a failing one does not leave the stream redirected.
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(f);

    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        if (line.empty()) continue;  // the null text
        ASSERT_EQ(line.size(), 101u) << line;
        // The first character unlike the line's first must be the bar at index 100; a foreign
        // letter would turn up earlier.
        EXPECT_EQ(line.find_first_not_of(line[0]), 100u) << "lines mixed: " << line;
    }
    // 4 threads times 50 texts, plus the empty line for the null text.
    EXPECT_EQ(lines, 201);
}

TEST(DebugOutput, ATestTakesTheTextsInOrder) {
    host::CaptureDebugOutputForTest(true);
    OutputDebugString("one");
    OutputDebugStringA("two");
    EXPECT_EQ(host::TakeDebugOutput(), (std::vector<std::string>{"one", "two"}));
    // Taking the texts also empties the store, so a second call finds nothing.
    EXPECT_TRUE(host::TakeDebugOutput().empty());
    host::CaptureDebugOutputForTest(false);
    OutputDebugString("written, not kept");
    EXPECT_TRUE(host::TakeDebugOutput().empty());
}

}  // namespace
