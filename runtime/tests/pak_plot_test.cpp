// The plot definition's section lines, its image table, and the reader that
// finds the device it names, on damaged tables too.
#include "runtime/startup/pak_plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/byte_order.h"

namespace {

PlotDefinition Parsed(const std::vector<std::pair<std::string, std::string>>& lines) {
    PlotDefinition plot;
    std::string why;
    for (const auto& [section, line] : lines)
        EXPECT_TRUE(PakPlotLine(section, line, &plot, &why)) << line << ": " << why;
    return plot;
}

// A description whose image is the offset table and the plot table.
LangDescription WithTable(const PlotDefinition& plot) {
    LangDescription d;
    d.image.assign(2 * kLangWords, 0);
    std::size_t at = 0;
    std::string why;
    EXPECT_TRUE(PakPutPlot(plot, &d.image, &at, &why)) << why;
    le::Put16(&d.image[2 * kLwPlotDefinition], static_cast<std::uint16_t>(at));
    return d;
}

const std::vector<std::pair<std::string, std::string>> kLines = {
    {"plot definition", "device 7"},
    {"plot definition", "dashes ffff f0f0 FF00 1 0 8000 aaaa"},
    {"plot devices", "3 0 80 25 window"},
    {"plot devices", "7 2 132 66 plotter"},
};

TEST(PakPlot, TheNamedDeviceIsFoundAlongTheChain) {
    const LangDescription d = WithTable(Parsed(kLines));
    PlotDefinition read;
    ASSERT_EQ(LangPlotDefinition(d, &read), PlotRead::kOk);
    EXPECT_EQ(read.device, 7);
    const std::uint16_t want[] = {0xFFFF, 0xF0F0, 0xFF00, 1, 0, 0x8000, 0xAAAA};
    for (int i = 0; i < kPlotDashPens; ++i)
        EXPECT_EQ(read.dashes[i], want[i]) << i;
    ASSERT_EQ(read.devices.size(), 1u);
    EXPECT_EQ(read.devices[0].output_mode, 2);
    EXPECT_EQ(read.devices[0].columns, 132);
    EXPECT_EQ(read.devices[0].rows, 66);
    EXPECT_EQ(read.devices[0].name, "plotter");
}

TEST(PakPlot, AbsentOrDamagedTables) {
    PlotDefinition read;
    // No definition given: nothing is appended and the word stays 0.
    EXPECT_EQ(LangPlotDefinition(WithTable(PlotDefinition()), &read), PlotRead::kNoDefinition);
    // A device the chain lacks.
    std::vector<std::pair<std::string, std::string>> lines = kLines;
    lines[0].second = "device 9";
    EXPECT_EQ(LangPlotDefinition(WithTable(Parsed(lines)), &read), PlotRead::kNoDevice);
    // The definition cut short by the image's end.
    LangDescription d = WithTable(Parsed(kLines));
    const auto start = static_cast<std::size_t>(d.Word(kLwPlotDefinition));
    LangDescription cut = d;
    cut.image.resize(start + kPlotDefinitionBytes - 1);
    EXPECT_EQ(LangPlotDefinition(cut, &read), PlotRead::kNoDefinition);
    // A link that turns back to the first record, and one past the image:
    // the walk ends without the device.
    const std::size_t first = le::Get16(&d.image[start + 15]);
    LangDescription loop = d;
    le::Put16(&loop.image[start + first], static_cast<std::uint16_t>(first));
    EXPECT_EQ(LangPlotDefinition(loop, &read), PlotRead::kNoDevice);
    LangDescription past = d;
    le::Put16(&past.image[start + first], 0xFFF0);
    EXPECT_EQ(LangPlotDefinition(past, &read), PlotRead::kNoDevice);
}

TEST(PakPlot, LinesTheSectionsRefuse) {
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"plot definition", "device 0"},
        {"plot definition", "device 256"},
        {"plot definition", "device 1 2"},
        {"plot definition", "dashes ffff ffff ffff ffff ffff ffff"},
        {"plot definition", "dashes ffff ffff ffff ffff ffff ffff ffff ffff"},
        {"plot definition", "dashes 10000 ffff ffff ffff ffff ffff ffff"},
        {"plot definition", "pens 2"},
        {"plot devices", "0 0 80 25 window"},
        {"plot devices", "1 0 80 window"},
        {"plot devices", "1 0 80 70000 window"},
        {"plot devices", "1 0 0 25 window"},  // no columns: the cells could not be placed
        {"plot devices", "1 0 80 0 window"},
        {"plot devices", "1 0 -80 25 window"},
        {"plot devices", "3 0 80 25 again"},  // 3 is given in the table already
    };
    for (const auto& [section, line] : bad) {
        PlotDefinition plot = Parsed({{"plot devices", "3 0 80 25 window"}});
        std::string why;
        EXPECT_FALSE(PakPlotLine(section, line, &plot, &why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

}  // namespace
