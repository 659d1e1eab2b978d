// RtReportError on a test language description: the lines of compile,
// run and file errors, the words it clears, the error window and the
// answer that takes it down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/operands/operand.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

// Sets up the message texts, an output window and a line buffer for RtReportError. Tests put an
// error into the runtime, call it, and compare the traced lines, the screen rows and the state it
// leaves.
class ReportTest : public ::testing::Test {
  protected:
    ReportTest() {
        // The doubles are global and shared by the tests, so they are reset before this test's
        // records go in.
        rtdbl::Reset();
        // The last number of a key counts from 0 within the error's hundred: 106 gives 5, 303
        // gives 2 and 511 gives 10. File status 23 likewise gives 22.
        rtdbl::g.records[{false, 4, 5}] = "Undefined name";     // 106
        rtdbl::g.records[{true, 1, 2}] = "File of commands";    // 303
        rtdbl::g.records[{false, 1, 10}] = "Bad subscript";     // 511
        rtdbl::g.records[{true, 4, 0}] = "Cannot write";        // 601
        rtdbl::g.records[{false, 2, 2}] = "Cannot open";        // 703
        rtdbl::g.records[{false, 3, 22}] = "Not a block file";  // status 23
        const char* const messages[] = {"HELP text",    "Compile error", "Error",   "Line",
                                        "column",       "(no column)",   "Source:", "Statement",
                                        "in procedure", "Message:",      "Detail:", "File:",
                                        "is the symbol"};
        // The 13 texts take message numbers 46 to 58 in array order, so a text added or moved
        // shifts the numbers after it.
        for (int i = 0; i < 13; ++i)
            rtdbl::g.messages[46 + i] = messages[i];
        // The right and bottom edges are inclusive, so 79 and 24 are the last column and row.
        window_.right = 79;
        window_.bottom = 24;
        rt_->out.window = &window_;
    }

    // Loads the runtime's line buffer. The length leaves out the NUL, and the text must be short
    // enough for both to fit, as nothing here checks it.
    void Line(const std::string& t) {
        std::memcpy(rt_->line, t.data(), t.size());
        rt_->line_length = static_cast<int>(t.size());
        rt_->line[t.size()] = 0;
    }
    // The output window's rows (blank lines write nothing).
    std::vector<std::string> Screen(int rows) {
        std::vector<std::string> out;
        for (int r = 0; r < rows; ++r)
            out.push_back(rtdbl::Row(r));
        return out;
    }

    rtasm::TestRuntime rt_;
    rtasm::Symbols syms_;
    TwnWindow window_;
};

TEST_F(ReportTest, CompileError) {
    Line("LET X = FOO + 1");
    rt_->error = 106;
    // The token is the half-open range 8 to 11 counted from 0, which picks out FOO. The report
    // counts columns from 1 and so prints column 9.
    rt_->token_start = 8;
    rt_->scan_position = 11;
    rt_->source_line = 12;
    rt_->emit_index = 321;
    EXPECT_EQ(RtReportError(0), 0);
    const std::vector<std::string> lines = {"Compile error 106",
                                            "Line 12 column 9",
                                            "Source: LET X = FOO + 1",
                                            "",
                                            "Message: Undefined name",
                                            "Detail: FOO",
                                            ""};
    EXPECT_EQ(rtdbl::Traces(), lines);
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(rt_->emit_index, 321u);
    EXPECT_EQ(std::string(rt_->line, static_cast<std::size_t>(rt_->line_length)), "LET X = FOO + 1")
        << "the line buffer is put back";
    // The count includes the two blank lines.
    EXPECT_EQ(rt_->out.line_count, 7);
    EXPECT_EQ(rt_->suspend_code, 0);
}

TEST_F(ReportTest, CompileErrorsWithoutTokenOrColumn) {
    rt_->error = 115;  // keeps no token text
    rtdbl::g.records[{false, 4, 14}] = "Missing";
    Line("");
    rt_->source_line = 3;
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces()[1], "Line 3 (no column)");
    // Two lines fewer than in CompileError: an empty line and an error that keeps no token have
    // nothing to show for them.
    EXPECT_EQ(rtdbl::Traces().size(), 5u);
    // The traces pile up across reports, so they are cleared for the indices below to refer to the
    // second one.
    rtdbl::Traces().clear();
    rt_->error = 303;
    Line("cmds.txt");
    rt_->token_start = 0;
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces()[2], "Source: cmds.txt");
    EXPECT_EQ(rtdbl::Traces()[4], "Message: File of commands");
    EXPECT_EQ(rtdbl::Traces()[5], "File: cmds.txt");
}

TEST_F(ReportTest, RunErrorInAProcedure) {
    const std::uint32_t x = syms_.Variable("XVAL", {.size = 1});
    const std::uint32_t proc = syms_.Record("PROC", 8);
    rt_->error = 511;
    // For this error io_status carries a symbol's offset rather than a file status, and the report
    // turns it back into the name XVAL.
    rt_->io_status = static_cast<std::int32_t>(x);
    rt_->current_procedure = proc;
    rt_->current_record = 90;
    rt_->statement_pointer = 40;
    RtReportError(0);
    const std::vector<std::string> lines = {"Error 511",
                                            "Statement 40 in procedure PROC",
                                            "",
                                            "Message: Bad subscript",
                                            "XVAL is the symbol",
                                            ""};
    EXPECT_EQ(rtdbl::Traces(), lines);
    EXPECT_EQ(Screen(6), lines) << "the lines reach the output window";
    EXPECT_EQ(rt_->current_procedure, 0u) << "run errors leave the procedure";
    EXPECT_EQ(rt_->current_record, 0);
    EXPECT_EQ(rt_->io_status, 0);
    EXPECT_EQ(rt_->statement_pointer, 0);
}

// An error below 501 that a running procedure raised (a date's month) ends
// the procedure as well: left standing, the next statement's END would
// return from it.
TEST_F(ReportTest, AnyErrorOfARunningProcedureLeavesIt) {
    // No record is set up for 112, since the test looks at the state left behind and not at the
    // printed lines.
    rt_->error = 112;
    rt_->current_procedure = syms_.Record("PROC", 8);
    rt_->current_record = 90;
    RtReportError(0);
    EXPECT_EQ(rt_->current_procedure, 0u);
    EXPECT_EQ(rt_->current_record, 0);
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(ReportTest, FileErrorWithDetailAndLineText) {
    Line("data.ifs");
    rt_->error = 703;
    rt_->io_status = 23;
    // Keep 1 leaves error and io_status standing for the caller, where the reports with 0 clear
    // them.
    RtReportError(1);
    const std::vector<std::string> lines = {
        "Error 703", "", "Message: Cannot open", "Detail: Not a block file", "File: data.ifs", ""};
    EXPECT_EQ(rtdbl::Traces(), lines);
    EXPECT_EQ(rt_->error, 703) << "keep 1 keeps the error";
    EXPECT_EQ(rt_->io_status, 23);
}

TEST_F(ReportTest, RunErrorWithAFileName) {
    Line("out.txt");
    rt_->error = 601;
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces(), (std::vector<std::string>{"Error 601", "", "Message: Cannot write",
                                                         "File: out.txt", ""}));
}

TEST_F(ReportTest, MessagesThatAreMissingLeaveTheirLinesOut) {
    rt_->error = 799;
    rt_->io_status = 500;  // no such detail record
    // The top of the symbol area must be the same afterwards, so a report may not leave anything
    // allocated there, even when its texts are not found.
    const std::uint32_t symbols_top = rt_->symbols.used;
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces(), (std::vector<std::string>{"Error 799", "", ""}));
    EXPECT_EQ(rt_->symbols.used, symbols_top);
    rtdbl::Traces().clear();
    rt_->error = 512;
    // An offset that names no symbol must just drop the symbol line, not be followed into memory.
    rt_->io_status = 1 << 30;  // names no symbol
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces(), (std::vector<std::string>{"Error 512", "", ""}));
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(ReportTest, NoErrorNoReport) {
    EXPECT_EQ(RtReportError(0), 0);
    EXPECT_TRUE(rtdbl::Traces().empty());
    EXPECT_EQ(rt_->out.line_count, 0);
}

TEST_F(ReportTest, HelpPrintsItsMessageAlone) {
    rt_->error = 31;
    RtReportError(0);
    EXPECT_EQ(rtdbl::Traces(), std::vector<std::string>{"HELP text"});
}

TEST_F(ReportTest, ErrorWindowWaitsForTheAnswer) {
    // The inside spans columns 10 to 29 and rows 5 to 12. The frame lies outside it, so the window
    // covers columns 9 to 30 and rows 4 to 13.
    rt_->error_window.left = 10;
    rt_->error_window.top = 5;
    rt_->error_window.right = 29;  // 20 columns
    rt_->error_window.bottom = 12;
    rtdbl::g.records[{false, 1, 10}] = "A message much longer than the error window is wide";
    // The output's own width differs from the window's 20 columns, which shows both that the
    // report breaks at the window and that the old width comes back.
    rt_->out.page_width = 80;
    // What the screen showed before: the report's window covers it.
    for (int r = 0; r < rtdbl::kScreenRows; ++r)
        TwnPutText("under the window", 16, 7, 0, r);
    // The 32 characters reach column 31, one past the right frame, so the final 2 must stay
    // visible beside the open window.
    TwnPutText("12345678901234567890123456789012", 32, 7, 0, 5);
    const std::vector<std::string> before = Screen(rtdbl::kScreenRows);
    rt_->error = 511;
    // The first call draws the window and returns 0 with suspend_code set; the answer is collected
    // by a second call once event_word holds a key.
    EXPECT_EQ(RtReportError(0), 0);
    EXPECT_EQ(rt_->error_window.border, 1) << "the default frame";
    EXPECT_EQ(rtdbl::Row(4).substr(9, 22), "\xDA" + std::string(20, '\xC4') + "\xBF")
        << "its frame lies round it";
    EXPECT_EQ(rt_->suspend_code, 32);
    EXPECT_EQ(rt_->out.window, &rt_->error_window);
    EXPECT_EQ(rt_->out.page_width, 80) << "restored after the report";
    // The nine characters of the heading and 11 blanks fill the 20 columns. The literals are split
    // because a hex escape would swallow the following E or 2 as further digits.
    EXPECT_EQ(rtdbl::Row(5).substr(9),
              "\xB3"
              "Error 511" +
                  std::string(11, ' ') +
                  "\xB3"
                  "2")
        << "the window's inside was cleared";
    // The text so far is 18 characters, and a space and "much" would make 23, so the word moves to
    // the next row.
    EXPECT_EQ(rtdbl::Row(7).substr(10, 20), "Message: A message  ")
        << "broken at the window's width";
    EXPECT_EQ(rtdbl::Row(8).substr(10, 20), "much longer than    ");
    // The user answers with Escape: the window goes, the answer is 2.
    rt_->event_word = 18 * 256;
    EXPECT_EQ(RtReportError(0), 2);
    EXPECT_EQ(Screen(rtdbl::kScreenRows), before) << "the cells under it are back";
    EXPECT_EQ(rt_->suspend_code, 0);
    EXPECT_EQ(rt_->out.window, &window_);
    // Another key: stop the input file.
    rt_->error = 511;
    RtReportError(0);
    rt_->event_word = 256 + 'y';
    EXPECT_EQ(RtReportError(0), 1);
}

TEST_F(ReportTest, NoWindowWhenTheCompilersSaveAreaIsSmallerThanItsCells) {
    rt_->error_window.left = 10;
    rt_->error_window.top = 5;
    rt_->error_window.right = 29;
    rt_->error_window.bottom = 12;
    // The frame adds a column and a row on either side of 20 x 8, so 22 x 10 x 2 = 440 bytes are
    // needed and 100 are too few.
    rtdbl::g.save_area_bytes = 100;  // the framed window has 22 x 10 cells of 2 bytes
    rt_->error = 511;
    RtReportError(0);
    // Without a window there is no answer to wait for, so the report finishes in this one call.
    EXPECT_EQ(rt_->suspend_code, 0);
    EXPECT_EQ(rt_->out.window, &window_) << "reported in the output window";
    EXPECT_EQ(rtdbl::Row(0), "Error 511");
}

TEST_F(ReportTest, NoWindowWhenItsCellsDoNotFit) {
    rt_->error_window.right = 40;
    rt_->error_window.bottom = 20;
    // Here it is the symbol area that is nearly full: with 10 bytes left, the cells under the
    // window cannot be saved, and the report must fall back in the same way.
    rt_->symbols.used = rt_->symbols.capacity - 10;
    rt_->error = 511;
    RtReportError(0);
    EXPECT_EQ(rt_->suspend_code, 0);
    EXPECT_EQ(rt_->out.window, &window_);
    EXPECT_EQ(rtdbl::Row(0), "Error 511") << "reported in the output window";
}

}  // namespace
