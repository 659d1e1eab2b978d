// Printing into a folder: no printer without one; the default printer and
// the print dialogs (scripted); documents and pages in their order, each
// page a PNG of what was drawn; the abort procedure; deleting the context.
#include "host/dialogs/printing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "host/display/device_context.h"
#include "host/display/png_image.h"
#include "host/draw/gdi_objects.h"
#include "host/tests/temp_dir.h"

namespace {

// Full paths of the files in the folder, sorted because a directory is listed in no fixed order.
// The page test relies on the order of names being the order of printing.
std::vector<std::string> Pages(const std::string& folder) {
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

class Printing : public ::testing::Test {
  protected:
    void SetUp() override { setenv("PELINAR_PRINT_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv("PELINAR_PRINT_DIR"); }
    // Asks for the default printer's context without showing a dialog; 0 when there is no printer.
    // The caller releases it with DeletePrinterContext.
    static HDC Default() {
        PRINTDLG pd{};
        pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
        return PrintDlg(&pd) ? pd.hDC : 0;
    }
    testfs::TempDir dir_;
};

TEST_F(Printing, EachPageBecomesAPngOfWhatWasDrawn) {
    const HDC dc = Default();
    ASSERT_NE(dc, 0u);
    int w = 0, h = 0;
    ASSERT_TRUE(host::PrinterPageSize(dc, &w, &h));
    EXPECT_EQ(w, 816);
    EXPECT_EQ(h, 1056);

    EXPECT_EQ(StartPage(dc), 0) << "no document";
    DOCINFO info{sizeof(DOCINFO), "doc", nullptr, nullptr, 0};
    EXPECT_GT(StartDoc(dc, &info), 0);
    // The refused call leaves the open document alone, as the pages below still belong to it.
    EXPECT_EQ(StartDoc(dc, &info), 0) << "one document at a time";
    EXPECT_EQ(EndPage(dc), 0) << "no page";
    for (COLORREF colour : {0x0000FFu, 0x00FF00u}) {
        EXPECT_EQ(StartPage(dc), 1);
        // FillRect leaves out the right and bottom edges, so this covers columns 10 to 29 and rows
        // 20 to 39.
        const RECT r{10, 20, 30, 40};
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EXPECT_EQ(EndPage(dc), 1);
    }
    EXPECT_EQ(EndDoc(dc), 1);
    EXPECT_EQ(EndDoc(dc), 0);

    const auto pages = Pages(dir_.path());
    ASSERT_EQ(pages.size(), 2u);
    // The same colours as drawn above, with the bytes turned round: COLORREF 0x0000FF is red,
    // which is 0xFF0000 in a picture. Green is alike in both.
    const std::uint32_t expected[2] = {0xFF0000, 0x00FF00};  // 0x00RRGGBB
    for (int i = 0; i < 2; ++i) {
        host::Picture p;
        ASSERT_EQ(host::ReadPng(pages[i], &p), host::PngError::kNone);
        ASSERT_EQ(p.width, 816);
        ASSERT_EQ(p.height, 1056);
        // Rows follow one another, so column 15 of row 25 is at 25 * 816 + 15 = 20415, inside the
        // rectangle; column 500 of row 500 is far outside it.
        EXPECT_EQ(p.pixels[25 * 816 + 15] & 0xFFFFFF, expected[i]) << i;
        EXPECT_EQ(p.pixels[500 * 816 + 500] & 0xFFFFFF, 0xFFFFFFu) << "a white page";
    }
    // From here on the handle is dead, for asking the page size as well as for starting a
    // document.
    EXPECT_TRUE(host::DeletePrinterContext(dc));
    EXPECT_FALSE(host::PrinterPageSize(dc, &w, &h));
    EXPECT_EQ(StartDoc(dc, &info), 0);
}

// An abort procedure that returns FALSE asks for the printing to stop.
BOOL Refuse(HDC, int) {
    return FALSE;
}

TEST_F(Printing, TheAbortProcedureAndTheDialogs) {
    const HDC dc = Default();
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(SetAbortProc(dc, Refuse), 1);
    DOCINFO info{sizeof(DOCINFO), "doc", nullptr, nullptr, 0};
    StartDoc(dc, &info);
    StartPage(dc);
    // EndPage consults the procedure, gets FALSE and drops both the page and the document.
    EXPECT_EQ(EndPage(dc), 0);
    EXPECT_TRUE(Pages(dir_.path()).empty()) << "an aborted page is not written";
    EXPECT_EQ(EndDoc(dc), 0) << "the document ended with the abort";
    host::DeletePrinterContext(dc);

    // Throws away dialogs recorded earlier, so that the count below covers just the two shown
    // here.
    host::TakeShownDialogs();
    // The answers are used in order: Escape cancels the setup dialog, so PrintDlg gives FALSE, and
    // Return accepts the print dialog, which then yields a context.
    host::ScriptDialogAnswers({{"", VK_ESCAPE}, {"", VK_RETURN}});
    PRINTDLG pd{};
    pd.Flags = PD_RETURNDC | PD_PRINTSETUP;
    EXPECT_FALSE(PrintDlg(&pd));
    pd.Flags = PD_RETURNDC;
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_NE(pd.hDC, 0u);
    host::DeletePrinterContext(pd.hDC);
    const auto shown = host::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Print Setup");
    EXPECT_EQ(shown[1].caption, "Print");

    unsetenv("PELINAR_PRINT_DIR");
    EXPECT_EQ(Default(), 0u) << "no printer";
    EXPECT_FALSE(PrintDlg(nullptr));
}

}  // namespace
