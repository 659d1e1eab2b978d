// PLOT by the program's plot definition: descriptions built from the shipped
// text with the definition changed, the statement typed into the real
// command loop, and the chart it prepared drawn through the canvas and
// compared with a PNG fixture on the built-in font.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/compiler_test_support.h"
#include "jobs/charts/chart_draw.h"
#include "jobs/core/jobs_state.h"
#include "jobs/dispatch/executors.h"
#include "jobs/plot/plot.h"
#include "jobs/tests/chart_picture.h"
#include "jobs/tests/run_fixture.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

// Checks that PLOT takes its dash masks and device from the loaded language description. The
// fixture installs the two chart executors, types two five-row integer variables and remembers the
// shipped description. A test may then swap in a description with another plot section, run PLOT,
// and read the prepared chart from the job state or the error from the screen. The environment
// registered here puts the built-in font in place for the whole run, since the picture comparison
// depends on it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class PlotDefinitionTest : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = JobChartSetup;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = JobChartDraw;
        Type({"define set", "   rows(5)", "end", "define variable", "   first(rows), TYPE=Integer",
              "   second(rows), TYPE=Integer", "end"});
        const int first[] = {3, 7, 4, 9, 12}, second[] = {1, 2, 6, 5, 8};
        for (int i = 0; i < 5; ++i) {
            Cell(Find("first", 2), i) = first[i];
            Cell(Find("second", 2), i) = second[i];
        }
        shipped_ = LangLoaded();
        shipped_file_ = LangLoadedFile();
    }
    void TearDown() override {
        // The shipped description goes back first, because the loaded one may still refer to the
        // temporary file closed next and to description_, which dies with the fixture.
        LangSetLoaded(shipped_, shipped_file_);
        if (file_ != nullptr) std::fclose(file_);
        JobExecutors()[static_cast<std::size_t>(Executor::kChartSetup)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kChartDraw)] = nullptr;
        RunFixture::TearDown();
    }
    // Loads the shipped description with its [plot definition] section
    // (up to the next section) replaced by `definition`.
    void LoadWithDefinition(const std::string& definition) {
        std::string text = cmptest::ReadText(PEL_PAK_TEXT);
        const std::size_t at = text.find("[plot definition]\n");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = text.find("\n[", at + 1);
        // The newline before the next section's bracket is cut too, so a replacement must end with
        // its own newline. In "[plot definition]\nA\n[next]" end is 19 and 20 characters go,
        // leaving "[next]". An empty definition removes the section, header included; a section
        // that comes last is cut to the end of the text.
        text.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at, definition);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(PakBuild(text, &bytes, &error)) << error;
        // A second call in the same test finds the previous replacement loaded, so the shipped one
        // is put back before that file is closed and its description destroyed.
        LangSetLoaded(shipped_, shipped_file_);
        if (file_ != nullptr) std::fclose(file_);
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
        // The stream has just been written; it must be repositioned before it can be read from the
        // start.
        std::rewind(file_);
        description_ = std::make_unique<LangDescription>();
        ASSERT_EQ(LangLoadFile(file_, description_.get()), LangLoad::kOk);
        LangSetLoaded(description_.get(), file_);
    }
    const LangDescription* shipped_ = nullptr;
    std::FILE* shipped_file_ = nullptr;
    std::unique_ptr<LangDescription> description_;
    std::FILE* file_ = nullptr;
};

TEST_F(PlotDefinitionTest, TheShippedDefinitionNamesTheWindow) {
    Type({"plot (first, second)"});
    const ChartSpec& spec = Js().plot.spec;
    for (const int mask : spec.dashes)
        EXPECT_EQ(mask, 0xFFFF);
    EXPECT_EQ(spec.output_mode, 0);
}

TEST_F(PlotDefinitionTest, MissingDefinitionOrDevice) {
    const struct {
        const char* definition;
        const char* error;
    } cases[] = {
        {"", "Error 508"},
        {"[plot definition]\ndevice 9\ndashes ffff ffff ffff ffff ffff ffff ffff\n", "Error 507"},
    };
    for (const auto& c : cases) {
        LoadWithDefinition(c.definition);
        // Clears the previous case's message, so that only this statement can supply the expected
        // error number.
        ClearScreen();
        Enter("plot (first, second)");
        EXPECT_NE(Screen().find(c.error), std::string::npos) << c.definition << "\n" << Screen();
    }
}

// Pen 2 draws runs of four pixels and pen 3 runs of eight, on device 2,
// whose hatching is spread.
TEST_F(PlotDefinitionTest, DashesAndDeviceComeFromTheDefinition) {
    LoadWithDefinition("[plot definition]\ndevice 2\ndashes f0f0 ff00 ffff ffff ffff ffff ffff\n");
    Type({"plot (first, second)"});
    const ChartSpec& spec = Js().plot.spec;
    // The first mask belongs to pen 2: f0f0 is read as hexadecimal, four bits set and four clear,
    // twice over.
    EXPECT_EQ(spec.dashes[0], 0xF0F0);
    EXPECT_EQ(spec.dashes[1], 0xFF00);
    EXPECT_EQ(spec.output_mode, 2);
    const cnvtest::CanvasWindows windows;
    pictest::ExpectPicture(charttest::Drawn(spec), "charts/definition_dashes");
}

}  // namespace
