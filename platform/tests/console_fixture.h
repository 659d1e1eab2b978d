// A console on a real canvas window (headless, built-in font): the session
// window that ConCalls.SessWindow names, an 80 x 25 cell buffer of 8 x 16 cells at
// an origin inside the window, and a margin round the grid painted in a
// colour the console never uses, so a draw outside the grid shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/png_image.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/tests/canvas_windows.h"
#include "platform/text_windows/text_windows.h"

namespace contest {

// The session's window, as the runtime's SessWindow would give it.
inline int g_session = 0;

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellW = 8;
inline constexpr int kCellH = 16;
inline constexpr int kOriginX = 4;
inline constexpr int kOriginY = 6;
inline constexpr int kWidth = kColumns * kCellW + 2 * kOriginX;
inline constexpr int kHeight = kRows * kCellH + 2 * kOriginY;
inline constexpr int kMarginColour = 10;  // silver: no console colour maps to it

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        TakeShownMessageBoxes();
        g_session = CnvOpenWindow(0, 0, kWidth, kHeight, 0, 0);
        ASSERT_GT(g_session, 0);
        cnvtest::Drain();
        ConResetForTest();
        ConCalls.SessWindow = [] { return g_session; };
        ConSetCellSize(kCellW, kCellH);
        ConSetOrigin(kOriginX, kOriginY);
        cells_.assign(static_cast<std::size_t>(kColumns * kRows * 2), 0);
        for (std::size_t i = 0; i < cells_.size(); i += 2) {
            cells_[i] = ' ';
            cells_[i + 1] = 112;
        }
        ConCells = ConCellBuffer{};
        ConCells.stride = kColumns * 2;
        ConCells.columns = kColumns;
        ConCells.rows = kRows;
        ConCells.alternate_columns = kColumns;
        ConCells.alternate_rows = kRows - 1;
        ConCells.cells = cells_.data();
        TwnLineMode = 0;
        CnvBeginDraw(g_session);
        CnvFillRect(0, 0, kWidth, kHeight, kMarginColour);
        CnvEndDraw();
    }
    void TearDown() override {
        ConResetForTest();
        ConCalls = ConHooks{};
        ConCells = ConCellBuffer{};
        TwnLineMode = 0;
        windows_.reset();
    }
    static host::Picture Picture() { return cnvtest::PictureOf(g_session); }
    static void ExpectCursor(int column, int row) {
        int c = -1, r = -1;
        ConGetXY(&c, &r);
        EXPECT_EQ(c, column);
        EXPECT_EQ(r, row);
    }
    // The pixels of cell rows [first, first + n) of a picture, grid columns
    // only.
    static std::vector<std::uint32_t> CellRows(const host::Picture& p, int first, int n) {
        std::vector<std::uint32_t> out;
        for (int y = kOriginY + first * kCellH; y < kOriginY + (first + n) * kCellH; ++y)
            for (int x = kOriginX; x < kOriginX + kColumns * kCellW; ++x)
                out.push_back(p.pixels[static_cast<std::size_t>(y) * p.width + x]);
        return out;
    }
    // Every pixel of the margin round the grid has the margin's colour.
    static bool MarginIntact(const host::Picture& p) {
        COLORREF rgb = 0;
        CnvColour(kMarginColour, &rgb);
        const std::uint32_t want = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool grid = x >= kOriginX && x < kOriginX + kColumns * kCellW &&
                                  y >= kOriginY && y < kOriginY + kRows * kCellH;
                if (!grid && p.pixels[static_cast<std::size_t>(y) * p.width + x] != want)
                    return false;
            }
        return true;
    }
    // 0x00RRGGBB of a colour number.
    static std::uint32_t Rgb(int colour) {
        COLORREF c = 0;
        EXPECT_TRUE(CnvColour(colour, &c));
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    static std::uint32_t PixelAt(const host::Picture& p, int x, int y) {
        return p.pixels[static_cast<std::size_t>(y) * p.width + x];
    }
    // The colours found in a cell of the grid.
    static std::vector<std::uint32_t> CellColours(const host::Picture& p, int column, int row) {
        std::vector<std::uint32_t> seen;
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x) {
                const std::uint32_t c =
                    PixelAt(p, kOriginX + column * kCellW + x, kOriginY + row * kCellH + y);
                bool known = false;
                for (std::uint32_t s : seen)
                    known = known || s == c;
                if (!known) seen.push_back(c);
            }
        return seen;
    }

    std::vector<std::uint8_t> cells_;

  private:
    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

}  // namespace contest
