// The console's cells for a test, with an output window over them, and what
// they show as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"

namespace jobstest {

class TestScreen {
  public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    // Makes the cells the console's, blank, and the window over them the
    // current runtime's output window.
    void Install() {
        cells_.assign(kColumns * kRows * 2, 0);
        ConResetForTest();
        ConSetNoDisplay(1);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        window_ = TwnWindow{};
        window_.right = kColumns - 1;
        window_.bottom = kRows - 1;
        Rt().out.window = &window_;
    }
    // The rows, trailing blanks cut, each ended by a new line.
    std::string Text() const {
        std::string text;
        for (int r = 0; r < kRows; ++r) {
            std::string row;
            for (int c = 0; c < kColumns; ++c)
                row += static_cast<char>(TwnCharAt(c, r));
            text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        }
        return text;
    }

  private:
    std::vector<std::uint8_t> cells_;
    TwnWindow window_;
};

}  // namespace jobstest
