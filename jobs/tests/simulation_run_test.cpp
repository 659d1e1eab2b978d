// TIME, RATE and LEVEL typed into the real command loop: a table read at
// the clock's time and a level table filled pass by pass, against values
// worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/simulation/simulation.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

constexpr int kTableChain = 3;  // DEFINE TABLE's symbols

class SimulationRun : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kSetTime)] = JobSetTime;
        JobExecutors()[static_cast<std::size_t>(Executor::kRateLevel)] = JobRateLevel;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        // Breakpoints 0, 1, 3; tbl(t, k) rows {10, 100}, {20, 200}, {40, 400}.
        Type({"define set",
              "t(3)",
              "k(2)",
              "end",
              "define variable",
              "when(t)",
              "target(k)",
              "v(k)",
              "end",
              "define relation",
              "TIME(t, when)",
              "end",
              "define table",
              "tbl(t, k), INITIAL=(10, 20, 40, 100, 200, 400)",
              "lvl(t, k)",
              "bare(k)",
              "end",
              "when(1) = 0",
              "when(2) = 1",
              "when(3) = 3"});
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kSetTime)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kRateLevel)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    float At(const char* name, int element, int kind = kRefVariable) {
        return Real(Find(name, kind), element);
    }
};

TEST_F(SimulationRun, RateReadsTheTableAtTheClocksTime) {
    const struct {
        const char* start;
        float a, b;
    } cases[] = {
        {"1", 20, 200},  // on a breakpoint
        {"2", 30, 300},  // between 1 and 3
        {"-1", 0, 0},    // before the first: the first two rows' line
        {"4", 50, 500},  // after the last
        {"0.5", 15, 150},
    };
    for (const auto& c : cases) {
        Type({std::string("time (1, ") + c.start + ", 9)", "rate (tbl, target)"});
        EXPECT_FLOAT_EQ(At("target", 0), c.a) << c.start;
        EXPECT_FLOAT_EQ(At("target", 1), c.b) << c.start;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(Js().data.clock.now), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(Js().data.clock.end), 9.0f);
}

TEST_F(SimulationRun, LevelFillsTheRowsPassByPassAndStopsAtTheEnd) {
    // Step 1 from 0 to 3: passes at 0, 1 and 2 advance the clock; at 3
    // (3 + 0.5 >= 3) the clock stays.
    Type({"time (1, 0, 3)"});
    const float want_now[] = {1, 2, 3, 3};
    for (int pass = 0; pass < 4; ++pass) {
        Type({"v(1) = " + std::to_string(pass + 1), "v(2) = " + std::to_string(10 * (pass + 1)),
              "level (lvl, v)"});
        EXPECT_FLOAT_EQ(static_cast<float>(Js().data.clock.now), want_now[pass]) << pass;
    }
    // Rows at breakpoints 0, 1, 3: filled by the passes at 0, 1 and 3 (the
    // pass at 2 lies within half a step of none).
    const float lvl[] = {1, 2, 4, 10, 20, 40};  // lvl(t, k), t fastest
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(At("lvl", i, kTableChain), lvl[i]) << i;
}

TEST_F(SimulationRun, LevelWithoutAForwardStepIsAnError) {
    for (const char* step : {"0", "-1"}) {
        ClearScreen();
        Type({std::string("time (") + step + ", 0, 3)"});
        Enter("level (lvl, v)");
        EXPECT_NE(Screen().find("517"), std::string::npos) << step << "\n" << Screen();
    }
    ClearScreen();
    Enter("rate (bare, target)");
    EXPECT_NE(Screen().find("527"), std::string::npos) << "k has no TIME relation\n" << Screen();
}

}  // namespace
