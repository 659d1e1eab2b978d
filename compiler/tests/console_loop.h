// The command loop as a typed line reaches it, on a headless console whose
// cells a test reads back: what the loop's reports write is on its screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/suspend_code.h"
#include "compiler/lang/lang_texts.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"

namespace cmptest {

class ConsoleLoop {
  public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    // Makes the console the current runtime's output, blank, and installs
    // the description's texts that reports read.
    void Attach() {
        ConResetForTest();
        ConSetNoDisplay(1);
        Clear();
        window_.right = kColumns - 1;
        window_.bottom = kRows - 1;
        Rt().out.window = &window_;
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
    }

    // Blanks every cell.
    void Clear() {
        cells_.assign(kColumns * kRows * 2, 0);
        ConCells = TwnBlankBuffer(cells_.data(), kColumns, kRows, 7);
    }
    // The cells: a character and an attribute byte each, row by row.
    const std::vector<std::uint8_t>& cells() const { return cells_; }

    // Runs the loop on the runtime's line as the session step hands it one.
    static void Step() {
        Rt().suspend_code = kSuspendNextStatement;
        CpCommandLoop();
    }

    // The console's rows, trailing blanks cut, one a line.
    static std::string Screen() {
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
