// A console of 80 x 25 cells without a display, for tests whose command
// loop writes its reports there; Screen() reads its text back, each row's
// trailing blanks cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"

namespace cmptest {

class TestConsole {
  public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    // Makes it the console of the current runtime's output.
    void Install() {
        ConResetForTest();
        ConSetNoDisplay(1);
        Clear();
        window_.right = kColumns - 1;
        window_.bottom = kRows - 1;
        Rt().out.window = &window_;
    }
    // Blank cells, the cursor at the top left.
    void Clear() {
        cells_.assign(kColumns * kRows * 2, 0);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        ConGotoXY(0, 0);
    }
    // The cells: character and attribute bytes, row by row.
    std::vector<std::uint8_t>& Cells() { return cells_; }
    std::string Screen() const {
        std::string s;
        for (int r = 0; r < kRows; ++r) {
            std::string row;
            for (int c = 0; c < kColumns; ++c)
                row += static_cast<char>(TwnCharAt(c, r));
            s += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        }
        return s;
    }

  private:
    std::vector<std::uint8_t> cells_;
    TwnWindow window_;
};

}  // namespace cmptest
