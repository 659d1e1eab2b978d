// A chart drawn through the canvas on a window of its own, as the chart
// tests compare it with their PNG fixtures (the built-in font's face 4 at
// 12 pixels). The caller keeps the canvas windows open.
#pragma once

#include <gtest/gtest.h>

#include "jobs/charts/chart_draw.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"

namespace charttest {

inline constexpr int kWidth = 320, kHeight = 240;

inline host::Picture Drawn(const ChartSpec& spec) {
    const int slot = CnvOpenWindow(0, 0, kWidth, kHeight, 0, 0);
    EXPECT_GT(slot, 0);
    cnvtest::Drain();
    CnvBeginDraw(slot);
    CnvSelectFont(4, 12, 0, 0);
    ChartDraw(spec, kWidth, kHeight);
    CnvEndDraw();
    host::Picture p = cnvtest::PictureOf(slot);
    CnvCloseWindow(slot);
    return p;
}

}  // namespace charttest
