// A compiler test's console: the names fixture's runtime writing into a
// blank cell buffer without a display, through an output window over it,
// with the description's texts for error reports. The command loop's
// tests read what it reported from the cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lang/lang_texts.h"
#include "compiler/tests/names_fixture.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/hooks/compiler_hooks.h"

namespace cmptest {

class ConsoleFixture : public namestest::NamesFixture {
  protected:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    void SetUp() override {
        NamesFixture::SetUp();
        cells_.assign(kColumns * kRows * 2, 0);
        ConResetForTest();
        ConSetNoDisplay(1);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        window_.right = kColumns - 1;
        window_.bottom = kRows - 1;
        Rt().out.window = &window_;
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
    }

    // Blank cells, the cursor at the top left.
    void ClearScreen() {
        cells_.assign(cells_.size(), 0);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
        ConGotoXY(0, 0);
    }
    // The cells' characters, a line a row, trailing blanks cut.
    std::string Screen() {
        std::string s;
        for (int r = 0; r < kRows; ++r) {
            std::string row;
            for (int c = 0; c < kColumns; ++c)
                row += static_cast<char>(TwnCharAt(c, r));
            s += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        }
        return s;
    }

    std::vector<std::uint8_t> cells_;
    TwnWindow window_;
};

}  // namespace cmptest
