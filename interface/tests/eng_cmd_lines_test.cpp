// EngCmd from language code: CMD lines typed into the real command loop,
// compiled by the engine's syntax string of the shipped description, run by
// the dispatcher and the interpreter, reach the host functions: the main
// window's title and size, and an object store made, filled, searched and
// closed by handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/display/window_geometry.h"
#include "host/tests/temp_dir.h"
#include "interface/engines/eng_cmd.h"
#include "interface/images/bin_store.h"
#include "jobs/tests/typed_program.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/engines/engine_table.h"

namespace {

class EngCmdLines : public jobtest::TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        InstallEngCmd();
    }
    void TearDown() override {
        EngCmdCloseStores();
        InstallEngine(kEngCmd, nullptr);
        TypedProgram::TearDown();
    }
    // Types the line and expects it to run without a report.
    void Runs(const std::string& text) {
        const std::string before = Screen();
        Typed(text);
        EXPECT_EQ(Screen(), before) << text;
        EXPECT_EQ(Rt().error, 0) << text;
    }

    testfs::WorkDir work_{"engcmdlines"};
};

TEST_F(EngCmdLines, TheMainWindowsTitleAndSize) {
    cnvtest::CanvasWindows windows;
    Runs("CMD TitleRestore \"Ledger\"");
    char title[32] = {};
    GetWindowText(windows.main(), title, sizeof title);
    EXPECT_STREQ(title, "Ledger");
    Runs("CMD MaximizeMain");
    EXPECT_TRUE(IsZoomed(windows.main()));
    Runs("CMD TitleMinimize \"ab\"");
    GetWindowText(windows.main(), title, sizeof title);
    EXPECT_STREQ(title, "Ledger");
    EXPECT_TRUE(IsIconic(windows.main()));
}

TEST_F(EngCmdLines, AnObjectStoreThroughItsHandle) {
    std::FILE* f = std::fopen("logo.gif", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("GIF89a", f);
    std::fclose(f);
    const std::uint32_t store = Var("store", -1), rc = Var("rc", -1), size = Var("objsize", -1);
    Runs("CMD BinStoreCreate \"images\" GIVING store");
    ASSERT_NE(Cell(store), 0);
    Runs("CMD BinStoreImport \"logo.gif\", store GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    Runs("CMD BinStoreFind \"logo.gif\", store GIVING objsize, rc");
    EXPECT_EQ(Cell(rc), static_cast<std::int32_t>(kBinFirstObject));
    EXPECT_EQ(Cell(size), 6);
    Runs("CMD BinStoreClose store GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    BinStorePtr written(BinStoreOpen("images.bin"));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(BinStoreCount(written.get()), 1u);
}

}  // namespace
