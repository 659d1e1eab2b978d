// EngCmd from language code: CMD lines typed into the real command loop,
// compiled by the engine's syntax string of the shipped description, run by
// the dispatcher and the interpreter, reach the host functions: the main
// window's title and size, an object store made, filled, searched and
// closed by handle, and the panes of controls of a screen defined in
// source. And IST lines: the messages of the list functions stay inside the
// String variable given them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/interface_defs_fixture.h"
#include "host/display/window_geometry.h"
#include "host/tests/temp_dir.h"
#include "interface/controls/control_types.h"
#include "interface/engines/eng_cmd.h"
#include "interface/images/bin_store.h"
#include "interface/lists/eng_ist.h"
#include "interface/lists/list_sources.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "interface/tests/pane_host.h"
#include "jobs/dispatch/stmt_run.h"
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

// A screen of the base interface library's controls, defined in source and
// opened, whose statics get panes; CMD lines then drive those panes by the
// controls' compound names.
class EngCmdPaneLines : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        ScrResetForTest();
        CtlInstallControlTypes();
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallTextKinds();
        InterfaceDefs::SetUp();
        CommandCalls.CmpStatement = CmpStatement;
        CommandCalls.StmtRun = StmtRun;
        CompilerCalls.DefSplitPath = DefSplitPath;
        InstallEngCmd();
        for (const char* file : {"tessa.tsf", "screens.tsf"}) {
            std::ifstream in(std::string(PEL_INTERFACE_LIBRARY) + "/" + file);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line.substr(0, line.find(";*")));
            ASSERT_EQ(Lines(lines), 0) << file << "\n" << Screen();
        }
    }
    void TearDown() override {
        ScrResetForTest();
        PaneResetForTest();
        InstallEngine(kEngCmd, nullptr);
        InterfaceDefs::TearDown();
        windows_.reset();
    }
    void Runs(const std::string& text) {
        ClearScreen();
        Typed(text);
        EXPECT_EQ(Screen().find("rror"), std::string::npos) << text << "\n" << Screen();
        EXPECT_EQ(Rt().error, 0) << text;
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

TEST_F(EngCmdPaneLines, TheStoreReloadAndListCommandOfPanesByName) {
    Var("a", -1);
    ASSERT_EQ(Lines({"define screen main", "coordinates [0 0 320 200]", "screenkind = 4",
                     "define checkbox entry", "coordinates [8 8 200 20]", "variable = a", "end",
                     "define static rows", "coordinates [8 40 200 100]", "end", "end"}),
              0)
        << Screen();
    tScreen* root = ScrOpen(SegFindName(kSelScreens, "main"), nullptr);
    ASSERT_NE(root, nullptr);
    Control* entry = root->Child;
    ASSERT_NE(entry, nullptr);
    Control* rows_control = entry->Next;
    ASSERT_NE(rows_control, nullptr);
    RecList* record = panetest::NumberedRows(1);
    const std::uint32_t record_source = panetest::OwnedRows(record);
    RecList* rows = panetest::NumberedRows(4, "1");
    const std::uint32_t rows_source = panetest::OwnedRows(rows);
    // The store (slot 19) is for a control bound to a variable.
    ASSERT_NE(entry->BoundVar, 0u);
    entry->PaneSlot = PaneCreateWithSource(entry->Left, entry->Top, entry->CurWidth,
                                           entry->CurHeight, 3, entry, {0, record_source});
    rows_control->PaneSlot =
        PaneCreateWithSource(rows_control->Left, rows_control->Top, rows_control->CurWidth,
                             rows_control->CurHeight, 5, rows_control, {0, rows_source});
    ASSERT_NE(PaneAt(entry->PaneSlot), nullptr);
    ASSERT_NE(PaneAt(rows_control->PaneSlot), nullptr);
    PaneSetMultiSelect(rows_control->PaneSlot, rows_source);

    ListSource* edited = LsrcFind(record_source);
    char* at = edited->Edit(1, 5);
    ASSERT_NE(at, nullptr);
    *at = '!';
    edited->MarkChanged();
    Runs("CMD PaneSlot19 \"main.entry\"");
    EXPECT_EQ(panetest::RowText(record, 1), "row 1!");

    PaneRecord* pane = PaneAt(rows_control->PaneSlot);
    ASSERT_EQ(RecListAppend(rows, "2row 5", 6, nullptr), 0);
    Runs("CMD PaneReload \"main.rows\"");
    ASSERT_EQ(pane->ItemCount, 5);
    EXPECT_EQ(pane->list.Marks->marks[4], '2');
    ASSERT_EQ(RecListGoto(rows, 1), 0);
    ASSERT_EQ(RecListReplace(rows, "2row 1", 6, nullptr), 0);
    Runs("CMD PaneCommand 2, \"main.rows\"");
    EXPECT_EQ(pane->list.Marks->marks[0], '2');
    Runs("CMD PanePaintRow 1, \"main.rows\"");
    Runs("CMD PaneSlot62 \"main.rows\"");
    LsrcFree(record_source);
    LsrcFree(rows_source);
}

// The open of a file list fails here (this program opens no files): its
// error's message goes to the short variable, cut to fit.
TEST_F(EngCmdLines, AListMessageStaysInsideItsVariable) {
    InstallEngIst();
    Var("rc", -1);
    const std::uint32_t shorter = Var("short", 8), after = Var("after", 8);
    SetText(shorter, "########");
    SetText(after, "UNTOUCHD");
    Typed("IST LsrcOpenFileList 0, \"list.dat\", 0 GIVING short, rc");
    Rt().error = 0;
    EXPECT_EQ(Text(shorter), "Error 53");
    EXPECT_EQ(Text(after), "UNTOUCHD");
    InstallEngine(kEngIst, nullptr);
}

}  // namespace
