// PLOT typed into the real command loop with the base interface library
// compiled and the screens installed: the chart opens on the library's
// chart screen and shows the variables' values.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/interface_defs_fixture.h"
#include "interface/actions/design_screens.h"
#include "interface/controls/control_types.h"
#include "interface/screens/screens.h"
#include "interface/sessions/session_objects.h"
#include "interface/tests/library_source.h"
#include "jobs/charts/chart_draw.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/dispatch/stmt_run.h"
#include "jobs/plot/plot.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"
#include "runtime/hooks/interface_hooks.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class PlotChart : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        ScrResetForTest();
        CtlInstallControlTypes();
        InterfaceDefs::SetUp();
        CommandCalls.StmtRun = StmtRun;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = JobChartSetup;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = JobChartDraw;
        InterfaceCalls.ScrOpen = ScrOpenScreen;
        InterfaceCalls.ScrClientArea = ScrClientAreaOf;
        InterfaceCalls.ScrKeepPicture = ScrKeepPicture;
        ASSERT_EQ(Lines(libtest::SourceLines("tessa.tsf")), 0) << Screen();
        ASSERT_EQ(Lines(libtest::SourceLines("screens.tsf")), 0) << Screen();
        ASSERT_EQ(Lines({"define set", "   months(6)", "end", "define variable",
                         "   sales(months), TYPE=Integer", "   costs(months)", "end"}),
                  0)
            << Screen();
        const int sales[] = {12, 18, 9, 22, 30, 26};
        const float costs[] = {10.5f, 11, 12.5f, 14, 15, 19.5f};
        for (int i = 0; i < 6; ++i) {
            Cell(Find("sales", 2), i) = sales[i];
            Cell(Find("costs", 2), i) = std::bit_cast<std::int32_t>(costs[i]);
        }
    }
    void TearDown() override {
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = nullptr;
        InterfaceCalls = InterfaceHooks();
        ScrResetForTest();
        windows_.reset();
        InterfaceDefs::TearDown();
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

TEST_F(PlotChart, BarsOnTheChartScreen) {
    ASSERT_EQ(Lines({"plot bar (sales, costs)"}), 0) << Screen();
    const PlotState& p = Js().plot;
    ASSERT_GE(p.slot, 0) << "the chart screen opened";
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    // The shipped window device's cells, spread over the window.
    EXPECT_EQ(p.spec.column_map, ChartCellMap(80, 640));
    EXPECT_EQ(p.spec.row_map, ChartCellMap(30, 480));
    cnvtest::Drain();
    pictest::ExpectPicture(cnvtest::PictureOf(p.slot), "charts/plot_bars");
}

TEST_F(PlotChart, LinesOnTheChartScreen) {
    ASSERT_EQ(Lines({"plot (sales, costs)"}), 0) << Screen();
    const PlotState& p = Js().plot;
    ASSERT_GE(p.slot, 0);
    cnvtest::Drain();
    pictest::ExpectPicture(cnvtest::PictureOf(p.slot), "charts/plot_lines");
}

// The chart stays on its screen: the window painted again shows it again
// over the screen's own objects.
TEST_F(PlotChart, TheChartIsDrawnAgainWhenItsWindowIsPainted) {
    ASSERT_EQ(Lines({"plot bar (sales, costs)"}), 0) << Screen();
    const int slot = Js().plot.slot;
    ASSERT_GE(slot, 0);
    cnvtest::Drain();
    ScrRedraw(slot);
    cnvtest::Drain();
    pictest::ExpectPicture(cnvtest::PictureOf(slot), "charts/plot_bars");
}

// A series is the values of its set's members, in the order of the member
// list: those a program chose, as it ordered them.
TEST_F(PlotChart, ASeriesFollowsTheMembersOfItsSetInTheirOrder) {
    ASSERT_EQ(Lines({"select months (5, 2, 6)", "plot bar (sales)"}), 0) << Screen();
    ASSERT_EQ(Js().plot.spec.series.size(), 1u);
    EXPECT_EQ(Js().plot.spec.series[0].values, (std::vector<double>{30, 18, 26}));
}

}  // namespace
