// PLOT (statement code 24): a chart of language variables in a window of
// its own, the chart screen "scrnvornatechart" opened inside the current
// screen.
//
// STATEMENT: [24][kind][n][variable]... (n variable symbols, each a series;
// kind 0 lines, 3 bars side by side, 4 stacked bars, 7 sectors; the chart
// types of jobs/charts/chart_scale.h). A series' values are its variable's
// elements for the members of its set (one dimension), in the order of the
// set's member list, or its one value; its name is the variable's.
//
// JobChartSetup reads the program's plot definition (the language
// description's, runtime/startup/pak_plot.h), the statement and the data,
// and opens the chart screen; JobChartDraw draws on it, off the window,
// and leaves the picture to the screen, which paints it again whenever its
// window is painted and frees it when it closes. Series without a
// pattern of their own draw pens 2 to 8 with the definition's dash masks;
// the device it names gives the output mode (2: hatching spread by 4/3).
// Without the chart screen, or without the interface system, nothing is
// drawn and the statement goes on.
//
//   ERROR  MEANING
//   507    the definition names a device the chain of devices lacks
//   508    the description has no plot definition
//   536    a variable that holds text or has more than one dimension, or
//          no variable
#pragma once

inline constexpr int kErrNoPlotDevice = 507;
inline constexpr int kErrNoPlotDefinition = 508;
inline constexpr int kErrPlotData = 536;

void JobChartSetup(int argument);
void JobChartDraw(int argument);
