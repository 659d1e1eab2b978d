// The timing of the runtime's benchmarks: a span of wall-clock and CPU
// seconds (the machine may be shared, so both are reported).
#pragma once

#include <chrono>
#include <ctime>

struct Span {
    double wall;
    double cpu;
};

// Wall and CPU seconds from its start.
class Stopwatch {
  public:
    Span Stop() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                static_cast<double>(std::clock() - cpu_) / CLOCKS_PER_SEC};
    }

  private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    std::clock_t cpu_ = std::clock();
};
