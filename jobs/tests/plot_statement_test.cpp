// PLOT typed into the real command loop: its code words by kind, the series
// it reads from the variables, and its errors. Without a chart screen the
// statement draws nothing and goes on.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/plot/plot.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/vm/job_codes.h"

namespace {

// Checks what PLOT leaves in the job state for each chart word, and which operands it refuses. The
// fixture types one variable of each shape that matters: integer and real columns, a text column,
// a two-dimensional table and a single value. Each test enters a line through the command loop,
// then reads the prepared chart or the screen. The executor table outlives a test, so both entries
// are cleared before the base teardown.
class PlotStatement : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = JobChartSetup;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = JobChartDraw;
        Type({"define set", "   rows(4)", "   cols(2)", "end", "define variable",
              "   ki(rows), TYPE=Integer", "   kr(rows)", "   ks(rows), TYPE=String(6)",
              "   m(rows, cols), TYPE=Integer", "   one, TYPE=Integer", "end"});
        for (int i = 0; i < 4; ++i) {
            Cell(Find("ki", 2), i) = 10 * (i + 1);
            // A real is kept as its 32-bit float pattern in an integer cell. Row 3 holds the bits
            // of 1.5; steps of a half are exact in binary, so the series can be compared with
            // doubles for equality.
            Cell(Find("kr", 2), i) = std::bit_cast<std::int32_t>(0.5f * static_cast<float>(i));
        }
        Cell(Find("one", 2)) = 7;
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = nullptr;
        RunFixture::TearDown();
    }
};

TEST_F(PlotStatement, KindsAndSeries) {
    // Series follow the order in the statement, not that of definition, and carry upper-case
    // names; a single value gives a series of one.
    struct Case {
        const char* line;
        int kind;
        std::vector<std::string> names;
        std::vector<std::vector<double>> values;
    } cases[] = {
        {"plot (ki)", 0, {"KI"}, {{10, 20, 30, 40}}},
        {"plot line (ki, kr)", 0, {"KI", "KR"}, {{10, 20, 30, 40}, {0, 0.5, 1, 1.5}}},
        {"plot bar (kr, ki)", 3, {"KR", "KI"}, {{0, 0.5, 1, 1.5}, {10, 20, 30, 40}}},
        {"plot stack (ki)", 4, {"KI"}, {{10, 20, 30, 40}}},
        {"plot pie (one)", 7, {"ONE"}, {{7}}},
    };
    for (const Case& c : cases) {
        ClearScreen();
        Enter(c.line);
        EXPECT_EQ(Rt().error, 0) << c.line << "\n" << Screen();
        const PlotState& p = Js().plot;
        EXPECT_EQ(p.spec.kind, c.kind) << c.line;
        // Stops here on a wrong count, because the loop below indexes the series by the expected
        // names.
        ASSERT_EQ(p.spec.series.size(), c.names.size()) << c.line;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(p.spec.series[i].name, c.names[i]) << c.line;
            EXPECT_EQ(p.spec.series[i].values, c.values[i]) << c.line;
        }
        EXPECT_EQ(p.slot, -1) << "no chart screen: nothing to draw on";
    }
}

TEST_F(PlotStatement, TextsAndTablesAreRefused) {
    // A text, a table, one bad series among good ones, and no variable.
    for (const char* line : {"plot (ks)", "plot (m)", "plot bar (ki, ks)", "plot"}) {
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("536"), std::string::npos) << line << "\n" << Screen();
    }
}

}  // namespace
