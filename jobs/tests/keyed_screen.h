// A program typed into the real command loop on a console whose main text
// window stands above the prompt line, as the session lays them out; keys
// and typed lines handed in as the session step hands them, and the cells
// compared with those before a statement.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "jobs/tests/run_fixture.h"
#include "platform/text_windows/text_windows.h"

namespace jobtest {

class KeyedScreen : public RunFixture {
  protected:
    static constexpr int kHighlight = 0x70;
    static constexpr int kWindowRows = 24;  // the prompt line is row 24

    void SetUp() override {
        RunFixture::SetUp();
        Cs().ws.main_window = TwnWindow{0, 0, 79, kWindowRows - 1, 7, 0, 0, kHighlight, 0, 0, 0, 0};
        Screen0();
    }
    // A blank console with a line of text in the main window, kept to
    // compare with.
    void Screen0() {
        ClearScreen();
        Rt().out.window = &Cs().ws.main_window;
        TwnPutText("under the window", 16, 7, 30, 10);
        before_ = console_.Cells();
    }
    // A statement run by the session step, as a typed line is: what it
    // waits for next is set up (a line editor among them).
    void Run(const std::string& text) {
        Line(text);
        Rt().suspend_code = kSuspendNextStatement;
        Cs().command.pending_mode = kModeNone;
        CpSessionStep();
    }
    void Press(int key) { Event(key * 256); }
    void Event(std::int32_t event) {
        Rt().event_word = event;
        Cs().command.pending_mode = ModeOfSuspend(Rt().suspend_code);
        CpSessionStep();
    }
    // Characters typed, then Enter.
    void TypeKeys(const std::string& text) {
        for (char c : text)
            Event(256 + static_cast<unsigned char>(c));
        Press(16);
    }
    std::string Row(int r) {
        const std::string s = Screen();
        std::size_t at = 0;
        for (int i = 0; i < r; ++i)
            at = s.find('\n', at) + 1;
        return s.substr(at, s.find('\n', at) - at);
    }
    int Attribute(int column, int row) {
        return console_.Cells()[static_cast<std::size_t>((row * 80 + column) * 2 + 1)];
    }
    // The main window's cells as Screen0 left them (the prompt line under
    // it is the session's).
    bool Restored() {
        return std::equal(before_.begin(), before_.begin() + kWindowRows * 80 * 2,
                          console_.Cells().begin());
    }

    std::vector<std::uint8_t> before_;
};

}  // namespace jobtest
